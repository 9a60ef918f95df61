// The WebAssembly SIMD tier (128-bit vectors, compiled with -msimd128): the
// SSSE3 and NEON tiers' algorithm in 16-byte vectors.
//
// Packing: the run ends of 64 bytes at a time as a bit mask (a byte differs
// from its successor). A chunk of nothing but runs of one (noise) is spread
// 8 bytes at a time by one of 256 swizzles, which also puts C1 before each
// byte from C0 up; otherwise each run end stores its packet without a branch
// on the data.
//
// Unpacking: the count bytes of 64 bytes at a time as a bit mask, then a
// 64-byte copy for the literals before each count byte and a 64-byte fill
// for its run; the write position moves on by the true lengths.
//
// i8x16.bitmask gathers the top bit of each byte, as SSE's movemask does;
// i8x16.swizzle gives 0 for a lane number past 15, as pshufb does for 0x80.
#include <wasm_simd128.h>

#include "kernels/tier_common.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

inline v128_t load(const uint8_t* p) {
    return wasm_v128_load(p);
}
inline void store(uint8_t* p, v128_t v) {
    wasm_v128_store(p, v);
}

// A bit for each of 16 bytes: byte i differs from byte i + 1.
inline uint64_t ends16(const uint8_t* x) {
    return wasm_i8x16_bitmask(wasm_i8x16_ne(load(x), load(x + 1)));
}
// A bit for each of 16 bytes: the byte is from C0 up.
inline uint64_t high16(const uint8_t* x) {
    return wasm_i8x16_bitmask(wasm_u8x16_ge(load(x), wasm_u8x16_splat(0xC0)));
}

// Lanes 8 * kHalf to 8 * kHalf + 7 of `v`, with C1 in lane 8, picked by the
// 16 lane numbers at `index` (one past 15, such as 0x80: a lane of 0).
template <int kHalf>
inline v128_t spread8(v128_t v, const uint8_t* index) {
    const v128_t c1 = wasm_u8x16_splat(0xC1);
    const v128_t lanes = wasm_i64x2_shuffle(v, c1, kHalf, 2);
    return wasm_i8x16_swizzle(lanes, load(index));
}
// 16 copies of `value`.
inline v128_t splat(uint8_t value) {
    return wasm_u8x16_splat(value);
}

}  // namespace
}  // namespace rast::kernels

// The algorithm and the kernels, over the vector operations above.
#include "kernels/tier_16.hpp"
#include "kernels/tier_16_kernels.hpp"

namespace rast::kernels {

const Tier kWasmSimd{"wasm_simd", pack_runs, unpack};

}  // namespace rast::kernels
