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
// `last`. A run of one (noise) is told by one comparison; a longer one is
// followed eight bytes at a time against the eight after them, where the
// first byte that differs from its successor ends it (a little-endian word
// holds the first byte lowest), and its last few bytes one at a time.
inline const uint8_t* run_end(const uint8_t* start, const uint8_t* last) {
    const uint8_t* end = start;
    if (end == last || end[0] != end[1])
        return end;
    for (++end; last - end >= 8; end += 8) {
        const uint64_t differ = word_at(end) ^ word_at(end + 1);
        if (differ != 0)
            return end + std::countr_zero(differ) / 8;
    }
    while (end < last && end[0] == end[1])
        ++end;
    return end;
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
