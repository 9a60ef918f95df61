// Pieces that every tier shares. Each tier's file includes this header and
// so compiles its own copy for its own instruction set: the functions sit in
// an unnamed namespace, so the linker can never hand one tier another's
// copy (a copy built for AVX2 would fault on a processor without it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels.hpp"

namespace rast::kernels {
namespace {

// Appends the packets of `length` (1 or more) copies of `value`: packets of
// 63, then one for the rest; a run of one below C0 is the byte itself.
inline uint8_t* put_run(uint8_t* out, uint8_t value, size_t length) {
    while (length >= 63) {
        out[0] = 0xFF;
        out[1] = value;
        out += 2;
        length -= 63;
    }
    if (length == 1 && value < 0xC0) {
        *out++ = value;
    } else if (length > 0) {
        out[0] = static_cast<uint8_t>(0xC0 | length);
        out[1] = value;
        out += 2;
    }
    return out;
}

// The count bytes among 64 that start at a packet: in each stretch of bytes
// from C0 up, the first is a count byte, the next its value, and so on.
inline uint64_t count_bytes(uint64_t high) {
    constexpr uint64_t kEven = 0x5555555555555555ULL;
    const uint64_t starts = high & ~(high << 1);
    // Adding a stretch's first bit clears the whole stretch.
    const uint64_t from_even = high & ~(high + (starts & kEven));
    return (from_even & kEven) | (high & ~from_even & ~kEven);
}

// Decodes the packets from `in` up to `stop` one at a time: a byte below C0
// is itself once; a count byte repeats the byte after it (count & 3F) times.
inline UnpackResult unpack_packets(const uint8_t* in, const uint8_t* stop, uint8_t* out) {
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
}  // namespace rast::kernels
