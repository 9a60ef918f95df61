// Pieces that every tier shares. Each tier's file includes this header and
// so compiles its own copy for its own instruction set: the functions sit in
// an unnamed namespace, so the linker can never hand one tier another's
// copy (a copy built for AVX2 would fault on a processor without it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/pcx_packets.hpp"
#include "kernels/kernels.hpp"

// Marks a vector path of a tier, by name. In the library it stands for
// nothing; the tests build each tier's source once more with a counter
// behind it (tests/support/counted_tiers.hpp), to show that the vector paths
// run, since they give the same bytes as the byte-at-a-time ones.
#ifndef RAST_VECTOR_PATH
#define RAST_VECTOR_PATH(path) static_cast<void>(0)
#endif

namespace rast::kernels {
namespace {

using pcx::put_run;

// The count bytes among 64 that start at a packet: in each stretch of bytes
// from C0 up, the first is a count byte, the next its value, and so on. So
// the count bytes are the even lanes of a stretch that starts at an even
// lane and the odd lanes of one that starts at an odd lane; adding a
// stretch's first bit carries through the whole stretch and clears it,
// which marks the stretches that start at an even lane. In 8 lanes (lane 0
// is bit 0, written rightmost), bytes 10 C9 C2 C7 20 C5 C1 41 from lane 7
// down to lane 0:
//
//   high                     0111 0110   lanes 1-2 and 4-6 are C0 or more
//   starts                   0001 0010   each stretch's first lane: 1 and 4
//   high + (starts & kEven)  1000 0110   the carry runs through lanes 4-6
//   from_even                0111 0000   high without that: the stretch at 4
//   result                   0101 0010   lanes 4 and 6 of it, lane 1 of the other
//
// C1 at lane 1 repeats C5; C7 at lane 4 repeats C2; C9 at lane 6 repeats 10.
inline uint64_t count_bytes(uint64_t high) {
    constexpr uint64_t kEven = 0x5555555555555555ULL;
    const uint64_t starts = high & ~(high << 1);
    // Adding a stretch's first bit clears the whole stretch.
    const uint64_t from_even = high & ~(high + (starts & kEven));
    return (from_even & kEven) | (high & ~from_even & ~kEven);
}

// Decodes the packets (pcx_packets.hpp) from `in` up to `stop` one at a
// time: the statement of the grammar that every tier ends its work with.
inline UnpackResult unpack_packets(const uint8_t* in, const uint8_t* stop, uint8_t* out) {
    while (in < stop) {
        const uint8_t first = in[0];
        if (!pcx::is_count_byte(first)) {
            *out++ = first;
            ++in;
        } else {
            const size_t count = first & pcx::kCountMask;
            std::memset(out, in[1], count);
            out += count;
            in += 2;
        }
    }
    return {in, out};
}

}  // namespace
}  // namespace rast::kernels
