// The AVX-512 tier's source compiled once more for plain x86-64, with each
// AVX-512 and BMI instruction it uses replaced by a plain statement of what
// the instruction does. On a processor without AVX-512 this still runs the
// tier's algorithm (its masks, compresses, permutes and loop bounds) in
// every per-tier test, against the scalar tier; the real tier runs too where
// the processor has it. Its vector paths are counted, like those of the
// counted copies of the other tiers.
#include <immintrin.h>  // first: the tier's own include of it is then empty

#include <cstdint>
#include <cstring>

#include "counted_tiers.hpp"
#include "tier_params.hpp"

namespace rast::emulated {

struct Vec {
    uint8_t b[64];
};
using Mask = uint64_t;

inline Vec loadu(const void* p) {
    Vec v;
    std::memcpy(v.b, p, 64);
    return v;
}
inline void storeu(void* p, Vec v) {
    std::memcpy(p, v.b, 64);
}
// Lanes outside the mask are not read at all, as with the instruction.
inline Vec maskz_loadu(Mask k, const void* p) {
    Vec v{};
    for (int j = 0; j < 64; ++j) {
        if ((k >> j) & 1)
            v.b[j] = static_cast<const uint8_t*>(p)[j];
    }
    return v;
}
template <typename Test>
inline Mask compare(Vec a, Vec b, Test test) {
    Mask m = 0;
    for (int j = 0; j < 64; ++j)
        m |= static_cast<Mask>(test(a.b[j], b.b[j])) << j;
    return m;
}
inline Mask mask_cmpneq(Mask k, Vec a, Vec b) {
    return k & compare(a, b, [](uint8_t x, uint8_t y) { return x != y; });
}
inline Mask cmpeq(Vec a, Vec b) {
    return compare(a, b, [](uint8_t x, uint8_t y) { return x == y; });
}
inline Mask cmplt_epu8(Vec a, Vec b) {
    return compare(a, b, [](uint8_t x, uint8_t y) { return x < y; });
}
inline Mask cmple_epu8(Vec a, Vec b) {
    return compare(a, b, [](uint8_t x, uint8_t y) { return x <= y; });
}
inline Mask mask_cmpge_epu8(Mask k, Vec a, Vec b) {
    return k & compare(a, b, [](uint8_t x, uint8_t y) { return x >= y; });
}
inline Vec maskz_compress(Mask k, Vec a) {
    Vec v{};
    int o = 0;
    for (int j = 0; j < 64; ++j) {
        if ((k >> j) & 1)
            v.b[o++] = a.b[j];
    }
    return v;
}
inline Vec permutex2var(Vec a, Vec index, Vec b) {
    Vec v;
    for (int j = 0; j < 64; ++j) {
        const unsigned i = index.b[j] & 127;
        v.b[j] = i < 64 ? a.b[i] : b.b[i - 64];
    }
    return v;
}
// Lane j is a[index[j] & 63] where k has bit j, else 0.
inline Vec maskz_permutexvar(Mask k, Vec index, Vec a) {
    Vec v{};
    for (int j = 0; j < 64; ++j) {
        if ((k >> j) & 1)
            v.b[j] = a.b[index.b[j] & 63];
    }
    return v;
}
// Within each 16 lanes: lane index & 15 of those, or 0 where index has its
// top bit set.
inline Vec shuffle(Vec a, Vec index) {
    Vec v;
    for (int j = 0; j < 64; ++j) {
        const uint8_t i = index.b[j];
        v.b[j] = (i & 0x80) != 0 ? 0 : a.b[(j & ~15) + (i & 15)];
    }
    return v;
}
// The 16 words of b (low) and a (high) moved down by `words` 8-byte words;
// the low 8 of them, where k has their bit.
inline Vec maskz_alignr_epi64(unsigned char k, Vec a, Vec b, int words) {
    uint8_t both[128];
    std::memcpy(both, b.b, 64);
    std::memcpy(both + 64, a.b, 64);
    Vec v;
    std::memcpy(v.b, both + 8 * (words & 7), 64);
    for (int w = 0; w < 8; ++w) {
        if (((k >> w) & 1) == 0)
            std::memset(v.b + 8 * w, 0, 8);
    }
    return v;
}
// Each 8-byte word (little-endian) shifted left by `bits`, where k has its
// bit, else 0.
inline Vec maskz_slli_epi64(unsigned char k, Vec a, unsigned bits) {
    for (int w = 0; w < 8; ++w) {
        uint64_t x;
        std::memcpy(&x, a.b + 8 * w, 8);
        x = bits > 63 || ((k >> w) & 1) == 0 ? 0 : x << bits;
        std::memcpy(a.b + 8 * w, &x, 8);
    }
    return a;
}
// Words 0 to 3 are a, b, c, d, and so again from word 4.
inline Vec set4_epi64(long long d, long long c, long long b, long long a) {
    const long long words[4] = {a, b, c, d};
    Vec v;
    for (int w = 0; w < 8; ++w)
        std::memcpy(v.b + 8 * w, &words[w % 4], 8);
    return v;
}
inline Vec setzero() {
    return Vec{};
}
inline Vec set1(char c) {
    Vec v;
    std::memset(v.b, static_cast<uint8_t>(c), 64);
    return v;
}
inline Vec sub(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] = static_cast<uint8_t>(a.b[j] - b.b[j]);
    return a;
}
inline Vec add(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] = static_cast<uint8_t>(a.b[j] + b.b[j]);
    return a;
}
// Sums capped at 255.
inline Vec adds_epu8(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] = static_cast<uint8_t>(a.b[j] + b.b[j] > 255 ? 255 : a.b[j] + b.b[j]);
    return a;
}
// Lanes of k from a + b, the others from src.
inline Vec mask_add(Vec src, Mask k, Vec a, Vec b) {
    const Vec sum = add(a, b);
    for (int j = 0; j < 64; ++j) {
        if ((k >> j) & 1)
            src.b[j] = sum.b[j];
    }
    return src;
}
// Lanes of k from b, the others from a.
inline Vec mask_blend(Mask k, Vec a, Vec b) {
    for (int j = 0; j < 64; ++j) {
        if ((k >> j) & 1)
            a.b[j] = b.b[j];
    }
    return a;
}
inline Vec bit_and(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] &= b.b[j];
    return a;
}
// The low four bytes, little-endian.
inline int cvtsi512_si32(Vec a) {
    int x;
    std::memcpy(&x, a.b, 4);
    return x;
}
inline Vec bit_or(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] |= b.b[j];
    return a;
}
inline uint64_t pdep(uint64_t x, uint64_t mask) {
    uint64_t r = 0;
    for (int j = 0; j < 64; ++j) {
        if ((mask >> j) & 1) {
            r |= (x & 1) << j;
            x >>= 1;
        }
    }
    return r;
}
inline uint64_t bzhi(uint64_t x, unsigned n) {
    n &= 0xFF;
    return n >= 64 ? x : x & ((uint64_t{1} << n) - 1);
}
inline uint64_t tzcnt(uint64_t x) {
    return x == 0 ? 64 : static_cast<uint64_t>(__builtin_ctzll(x));
}
inline uint64_t blsr(uint64_t x) {
    return x & (x - 1);
}
inline long long popcnt(uint64_t x) {
    return __builtin_popcountll(x);
}

}  // namespace rast::emulated

// Some compilers' headers define a few of these names as macros.
#undef __m512i
#define __m512i ::rast::emulated::Vec
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 ::rast::emulated::loadu
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 ::rast::emulated::storeu
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8 ::rast::emulated::maskz_loadu
#undef _mm512_mask_cmpneq_epi8_mask
#define _mm512_mask_cmpneq_epi8_mask ::rast::emulated::mask_cmpneq
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask ::rast::emulated::cmpeq
#undef _mm512_cmplt_epu8_mask
#define _mm512_cmplt_epu8_mask ::rast::emulated::cmplt_epu8
#undef _mm512_cmple_epu8_mask
#define _mm512_cmple_epu8_mask ::rast::emulated::cmple_epu8
#undef _mm512_mask_cmpge_epu8_mask
#define _mm512_mask_cmpge_epu8_mask ::rast::emulated::mask_cmpge_epu8
#undef _mm512_maskz_permutexvar_epi8
#define _mm512_maskz_permutexvar_epi8 ::rast::emulated::maskz_permutexvar
#undef _mm512_shuffle_epi8
#define _mm512_shuffle_epi8 ::rast::emulated::shuffle
#undef _mm512_maskz_alignr_epi64
#define _mm512_maskz_alignr_epi64 ::rast::emulated::maskz_alignr_epi64
#undef _mm512_maskz_slli_epi64
#define _mm512_maskz_slli_epi64 ::rast::emulated::maskz_slli_epi64
#undef _mm512_set4_epi64
#define _mm512_set4_epi64 ::rast::emulated::set4_epi64
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 ::rast::emulated::setzero
#undef _mm512_add_epi8
#define _mm512_add_epi8 ::rast::emulated::add
#undef _mm512_adds_epu8
#define _mm512_adds_epu8 ::rast::emulated::adds_epu8
#undef _mm512_mask_add_epi8
#define _mm512_mask_add_epi8 ::rast::emulated::mask_add
#undef _mm512_mask_blend_epi8
#define _mm512_mask_blend_epi8 ::rast::emulated::mask_blend
#undef _mm512_and_si512
#define _mm512_and_si512 ::rast::emulated::bit_and
#undef _mm512_cvtsi512_si32
#define _mm512_cvtsi512_si32 ::rast::emulated::cvtsi512_si32
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8 ::rast::emulated::maskz_compress
#undef _mm512_permutex2var_epi8
#define _mm512_permutex2var_epi8 ::rast::emulated::permutex2var
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 ::rast::emulated::set1
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 ::rast::emulated::sub
#undef _mm512_or_si512
#define _mm512_or_si512 ::rast::emulated::bit_or
#undef _pdep_u64
#define _pdep_u64 ::rast::emulated::pdep
#undef _bzhi_u64
#define _bzhi_u64 ::rast::emulated::bzhi
#undef _tzcnt_u64
#define _tzcnt_u64 ::rast::emulated::tzcnt
#undef _blsr_u64
#define _blsr_u64 ::rast::emulated::blsr
#undef _mm_popcnt_u64
#define _mm_popcnt_u64 ::rast::emulated::popcnt
namespace {
// Its vector paths are counted (counted_tiers.hpp) under this name.
constexpr const char* kCountedTierName = "avx512_emulated";
}  // namespace

#define kAvx512 kAvx512Emulated
#include "kernels_avx512.cpp"
#undef kAvx512

namespace {

// The per-tier tests run this tier under this name.
const bool registered =
    rast::test::register_tier(kCountedTierName, &rast::kernels::kAvx512Emulated) &&
    rast::test::register_counted_tier(kCountedTierName, &rast::kernels::kAvx512Emulated);

}  // namespace
