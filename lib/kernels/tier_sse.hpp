// The SSE pieces that the SSSE3 and AVX2 tiers share, compiled into each of
// them with its own instruction set (see tier_common.hpp for why they sit in
// an unnamed namespace): the 16-byte vector operations that tier_16.hpp
// builds its algorithm on, and that algorithm.
#pragma once

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/tier_common.hpp"

namespace rast::kernels {
namespace {

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A bit for each of 16 bytes: byte i differs from byte i + 1.
inline uint64_t ends16(const uint8_t* x) {
    return ~static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(x), load(x + 1)))) & 0xFFFF;
}
// A bit for each of 16 bytes: the byte is from C0 up.
inline uint64_t high16(const uint8_t* x) {
    const __m128i v = load(x);
    return static_cast<uint16_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(-64)), v)));
}

// Lanes 8 * kHalf to 8 * kHalf + 7 of `v`, with C1 in lane 8, picked by the
// 16 lane numbers at `index` (0x80: a lane of 0).
template <int kHalf>
inline __m128i spread8(__m128i v, const uint8_t* index) {
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(0xC1));
    const __m128i lanes = kHalf == 0 ? _mm_unpacklo_epi64(v, c1) : _mm_unpackhi_epi64(v, c1);
    return _mm_shuffle_epi8(lanes, load(index));
}
// 16 copies of `value`.
inline __m128i splat(uint8_t value) {
    return _mm_set1_epi8(static_cast<char>(value));
}

}  // namespace
}  // namespace rast::kernels

#include "kernels/tier_16.hpp"
