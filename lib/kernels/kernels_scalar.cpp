// The portable tier: both algorithms in plain C++, the packets one at a
// time (runs are followed a word at a time). Every other tier must give
// exactly these bytes.
#include <bit>
#include <cstring>

#include "kernels/tier_common.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

// The eight bytes at p as one word, the first byte lowest.
static_assert(std::endian::native == std::endian::little);
inline uint64_t word_at(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The last byte of the run that starts at `start`, looking no further than
// `last`: the byte before the first that differs from *start. A run of one
// (noise) is told by one comparison; a longer one is followed eight bytes
// at a time against eight copies of its byte (a little-endian word holds
// the first byte lowest), and its last few bytes one at a time.
inline const uint8_t* run_end(const uint8_t* start, const uint8_t* last) {
    if (start == last || start[1] != start[0])
        return start;
    const uint64_t copies = 0x0101010101010101ULL * start[0];
    const uint8_t* p = start + 2;  // the next byte to compare
    for (; last - p >= 7; p += 8) {
        const uint64_t differ = word_at(p) ^ copies;
        if (differ != 0)
            return p + std::countr_zero(differ) / 8 - 1;
    }
    while (p <= last && *p == start[0])
        ++p;
    return p - 1;
}

PackResult pack_runs(const uint8_t* first, const uint8_t* last, uint8_t* out) {
    const uint8_t* start = first;
    for (;;) {
        const uint8_t* const end = run_end(start, last);
        if (end == last)
            return {out, start};
        out = put_run(out, *start, static_cast<size_t>(end - start) + 1);
        start = end + 1;
    }
}

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* /*readable*/,
                    uint8_t* out) {
    return unpack_packets(in, stop, out);
}

}  // namespace

const Tier kScalar{"scalar", pack_runs, unpack};

}  // namespace rast::kernels
