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

#include "support/counted_tiers.hpp"
#include "support/tier_params.hpp"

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
// Signed bytes.
inline Vec max_epi8(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j) {
        if (static_cast<int8_t>(b.b[j]) > static_cast<int8_t>(a.b[j]))
            a.b[j] = b.b[j];
    }
    return a;
}
inline Vec bit_or(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] |= b.b[j];
    return a;
}
inline Vec bit_and(Vec a, Vec b) {
    for (int j = 0; j < 64; ++j)
        a.b[j] &= b.b[j];
    return a;
}
// Lane j is b[j] where k has bit j, else a[j].
inline Vec mask_blend(Mask k, Vec a, Vec b) {
    for (int j = 0; j < 64; ++j) {
        if ((k >> j) & 1)
            a.b[j] = b.b[j];
    }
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
inline uint64_t pext(uint64_t x, uint64_t mask) {
    uint64_t r = 0;
    int o = 0;
    for (int j = 0; j < 64; ++j) {
        if ((mask >> j) & 1)
            r |= ((x >> j) & 1) << o++;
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
#undef _mm512_mask_cmpge_epu8_mask
#define _mm512_mask_cmpge_epu8_mask ::rast::emulated::mask_cmpge_epu8
#undef _mm512_maskz_permutexvar_epi8
#define _mm512_maskz_permutexvar_epi8 ::rast::emulated::maskz_permutexvar
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 ::rast::emulated::setzero
#undef _mm512_add_epi8
#define _mm512_add_epi8 ::rast::emulated::add
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8 ::rast::emulated::maskz_compress
#undef _mm512_permutex2var_epi8
#define _mm512_permutex2var_epi8 ::rast::emulated::permutex2var
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 ::rast::emulated::set1
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 ::rast::emulated::sub
#undef _mm512_max_epi8
#define _mm512_max_epi8 ::rast::emulated::max_epi8
#undef _mm512_or_si512
#define _mm512_or_si512 ::rast::emulated::bit_or
#undef _mm512_and_si512
#define _mm512_and_si512 ::rast::emulated::bit_and
#undef _mm512_mask_blend_epi8
#define _mm512_mask_blend_epi8 ::rast::emulated::mask_blend
#undef _pdep_u64
#define _pdep_u64 ::rast::emulated::pdep
#undef _pext_u64
#define _pext_u64 ::rast::emulated::pext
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
#include "kernels/kernels_avx512.cpp"
#undef kAvx512

namespace {

// The per-tier tests run this tier under this name.
const bool registered =
    rast::test::register_tier(kCountedTierName, &rast::kernels::kAvx512Emulated) &&
    rast::test::register_counted_tier(kCountedTierName, &rast::kernels::kAvx512Emulated);

}  // namespace
