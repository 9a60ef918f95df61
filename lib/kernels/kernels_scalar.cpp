// The portable tier: both algorithms said one byte at a time. Every other
// tier must give exactly these bytes.
#include "kernels/tier_common.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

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
    return unpack_packets(in, stop, out);
}

}  // namespace

const Tier kScalar{"scalar", pack_runs, unpack};

}  // namespace rast::kernels
