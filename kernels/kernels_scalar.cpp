// The portable tier: both algorithms said one byte at a time. Every other
// tier must give exactly these bytes.
#include <cstring>

#include "tiers.hpp"

namespace rast::kernels {

namespace {

// Appends the packets of `length` (1 or more) copies of `value`: packets of
// 63, then one for the rest; a run of one below C0 is the byte itself.
uint8_t* put_run(uint8_t* out, uint8_t value, size_t length) {
    while (length > 0) {
        const size_t n = length < 63 ? length : 63;
        if (n == 1 && value < 0xC0) {
            *out++ = value;
        } else {
            *out++ = static_cast<uint8_t>(0xC0 | n);
            *out++ = value;
        }
        length -= n;
    }
    return out;
}

PackResult pack_runs(const uint8_t* first, const uint8_t* last, uint8_t* out) {
    const uint8_t* start = first;
    for (;;) {
        const uint8_t* end = start;  // the last byte of the run
        while (end < last && end[0] == end[1])
            ++end;
        if (end == last)
            return {out, start};
        out = put_run(out, *start, static_cast<size_t>(end - start) + 1);
        start = end + 1;
    }
}

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* /*readable*/,
                    uint8_t* out) {
    while (in < stop) {
        const uint8_t first = in[0];
        if (first < 0xC0) {
            *out++ = first;
            ++in;
        } else {
            const size_t count = first & 0x3F;
            std::memset(out, in[1], count);
            out += count;
            in += 2;
        }
    }
    return {in, out};
}

}  // namespace

const Tier kScalar{"scalar", pack_runs, unpack};

}  // namespace rast::kernels
