// The two kernels of a tier of 16-byte vectors (SSSE3, NEON), over the
// pieces of tier_16.hpp: packing from tier_16_pack.hpp, and unpacking.
// Included by the tier's own file alone, after its vector header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/tier_16_pack.hpp"

namespace rast::kernels {
namespace {

inline void copy64(uint8_t* out, const uint8_t* in) {
    for (int k = 0; k < 64; k += 16)
        store(out + k, load(in + k));
}
inline void fill64(uint8_t* out, uint8_t value) {
    const auto v = splat(value);
    for (int k = 0; k < 64; k += 16)
        store(out + k, v);
}

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, uint8_t* out) {
    // Chunks of 64 that start at a packet; a copy may read 64 bytes on from
    // the last literal.
    while (stop - in >= 64 && readable - in >= 128) {
        RAST_VECTOR_PATH("unpack chunk");
        const uint64_t high =
            high16(in) | high16(in + 16) << 16 | high16(in + 32) << 32 | high16(in + 48) << 48;
        uint64_t counts = count_bytes(high);
        // A count byte in the last lane has its value in the next chunk.
        const size_t take = 64 - static_cast<size_t>(counts >> 63);
        counts &= ~(uint64_t{1} << 63);
        size_t pos = 0;
        for (; counts != 0; counts &= counts - 1) {
            const auto i = static_cast<size_t>(__builtin_ctzll(counts));
            copy64(out, in + pos);
            out += i - pos;
            fill64(out, in[i + 1]);
            out += in[i] & 0x3F;
            pos = i + 2;
        }
        copy64(out, in + pos);
        out += take - pos;
        in += take;
    }
    return unpack_packets(in, stop, out);
}

}  // namespace
}  // namespace rast::kernels
