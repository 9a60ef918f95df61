// The SSE pieces that the SSSE3 and AVX2 tiers share, compiled into each of
// them with its own instruction set (see tier_common.hpp for why they sit in
// an unnamed namespace).
#pragma once

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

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

// Bits 0 to n - 1 (n from 1 to 64) of test16 over p[0] to p[n - 1]; when n is
// not a multiple of 16 the last 16 are tested again from p[n - 16], so that
// nothing before p or past p[n - 1 + reach] is read. Fewer than 16 bytes go
// one at a time.
template <typename Test16, typename Test1>
inline uint64_t bits_of(const uint8_t* p, size_t n, Test16 test16, Test1 test1) {
    uint64_t bits = 0;
    size_t k = 0;
    for (; k + 16 <= n; k += 16)
        bits |= test16(p + k) << k;
    if (k < n && n >= 16) {
        bits |= (test16(p + n - 16) >> (16 - (n - k))) << k;
        k = n;
    }
    for (; k < n; ++k)
        bits |= static_cast<uint64_t>(test1(p + k)) << k;
    return bits;
}

// For each mask of the bytes from C0 up among 8, the shuffle that spreads the
// 8 bytes over up to 16 with C1 (lane 8) before each of those, and the
// number of bytes it makes.
struct SpreadTable {
    uint8_t shuffle[256][16];
    uint8_t length[256];
    constexpr SpreadTable() : shuffle{}, length{} {
        for (int mask = 0; mask < 256; ++mask) {
            int o = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i) & 1)
                    shuffle[mask][o++] = 8;
                shuffle[mask][o++] = static_cast<uint8_t>(i);
            }
            length[mask] = static_cast<uint8_t>(o);
            for (; o < 16; ++o)
                shuffle[mask][o] = 0x80;
        }
    }
};
constexpr SpreadTable kSpread;

// 16 * kGroups bytes, each a run of one. Each store writes 16 bytes.
template <int kGroups>
inline uint8_t* put_singles(uint8_t* out, const uint8_t* p) {
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(0xC1));
    for (int k = 0; k < kGroups; ++k) {
        const __m128i v = load(p + 16 * k);
        const auto mask = static_cast<unsigned>(high16(p + 16 * k));
        const unsigned m0 = mask & 0xFF;
        const unsigned m1 = mask >> 8;
        store(out, _mm_shuffle_epi8(_mm_unpacklo_epi64(v, c1), load(kSpread.shuffle[m0])));
        out += kSpread.length[m0];
        store(out, _mm_shuffle_epi8(_mm_unpackhi_epi64(v, c1), load(kSpread.shuffle[m1])));
        out += kSpread.length[m1];
    }
    return out;
}

}  // namespace
}  // namespace rast::kernels
