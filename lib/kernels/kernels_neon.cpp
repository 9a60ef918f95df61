// The NEON tier of aarch64, where NEON (ASIMD) is part of every processor:
// the SSSE3 tier's algorithm in 16-byte vectors.
//
// Packing: the run ends of 64 bytes at a time as a bit mask (a byte differs
// from its successor). A chunk of nothing but runs of one (noise) is spread
// 8 bytes at a time by one of 256 table lookups, which also puts C1 before
// each byte from C0 up; otherwise each run end stores its packet without a
// branch on the data.
//
// Unpacking: the count bytes of 64 bytes at a time as a bit mask, then a
// 64-byte copy for the literals before each count byte and a 64-byte fill
// for its run; the write position moves on by the true lengths.
//
// NEON has no instruction that gathers one bit from each byte of a vector:
// each byte of a comparison (all ones or all zeros) keeps the bit of its
// lane within its half, and three pairwise additions sum each half into
// one byte.
#include <arm_neon.h>

#include "kernels/tier_common.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

inline uint8x16_t load(const uint8_t* p) {
    return vld1q_u8(p);
}
inline void store(uint8_t* p, uint8x16_t v) {
    vst1q_u8(p, v);
}

// Bit i for each lane i of 16 whose byte is all ones.
inline uint64_t mask16(uint8x16_t lanes) {
    constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t v = vandq_u8(lanes, vld1q_u8(kBits));
    v = vpaddq_u8(v, v);
    v = vpaddq_u8(v, v);
    v = vpaddq_u8(v, v);
    return vgetq_lane_u16(vreinterpretq_u16_u8(v), 0);
}

// A bit for each of 16 bytes: byte i differs from byte i + 1.
inline uint64_t ends16(const uint8_t* x) {
    return mask16(vmvnq_u8(vceqq_u8(load(x), load(x + 1))));
}
// A bit for each of 16 bytes: the byte is from C0 up.
inline uint64_t high16(const uint8_t* x) {
    return mask16(vcgeq_u8(load(x), vdupq_n_u8(0xC0)));
}

// Lanes 8 * kHalf to 8 * kHalf + 7 of `v`, with C1 in lane 8, picked by the
// 16 lane numbers at `index` (one past 15, such as 0x80: a lane of 0).
template <int kHalf>
inline uint8x16_t spread8(uint8x16_t v, const uint8_t* index) {
    const uint8x8_t c1 = vdup_n_u8(0xC1);
    const uint8x8_t half = kHalf == 0 ? vget_low_u8(v) : vget_high_u8(v);
    return vqtbl1q_u8(vcombine_u8(half, c1), load(index));
}
// 16 copies of `value`.
inline uint8x16_t splat(uint8_t value) {
    return vdupq_n_u8(value);
}

}  // namespace
}  // namespace rast::kernels

// The algorithm and the kernels, over the vector operations above.
#include "kernels/tier_16.hpp"
#include "kernels/tier_16_kernels.hpp"

namespace rast::kernels {

const Tier kNeon{"neon", pack_runs, unpack};

}  // namespace rast::kernels
