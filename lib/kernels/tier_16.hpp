// The algorithm of the tiers of 16-byte vectors, written once over the
// vector operations of each: tier_sse.hpp (SSSE3, and AVX2 on its short
// chunks), kernels_neon.cpp (NEON) and kernels_wasm_simd.cpp (WebAssembly
// SIMD) define, in the same unnamed namespace and before they include this
// header, load(p) and store(p, v) of 16 bytes, ends16(x) and high16(x) (a
// bit for each of 16 bytes), spread8<kHalf>(v, index) and splat(value).
// Each tier's file compiles its own copy for its own instruction set (see
// tier_common.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/tier_common.hpp"

namespace rast::kernels {
namespace {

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

// For each mask of the bytes from C0 up among 8, the lane numbers that
// spread the 8 bytes over up to 16 with C1 (lane 8) before each of those
// (0x80: a lane of 0), and the number of bytes it makes.
struct SpreadTable {
    uint8_t index[256][16];
    uint8_t length[256];
    constexpr SpreadTable() : index{}, length{} {
        for (int mask = 0; mask < 256; ++mask) {
            int o = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i) & 1)
                    index[mask][o++] = 8;
                index[mask][o++] = static_cast<uint8_t>(i);
            }
            length[mask] = static_cast<uint8_t>(o);
            for (; o < 16; ++o)
                index[mask][o] = 0x80;
        }
    }
};
constexpr SpreadTable kSpread;

// 16 * kGroups bytes, each a run of one. Each store writes 16 bytes.
template <int kGroups>
inline uint8_t* put_singles(uint8_t* out, const uint8_t* p) {
    RAST_VECTOR_PATH("pack noise");
    for (int k = 0; k < kGroups; ++k) {
        const auto v = load(p + 16 * k);
        const auto mask = static_cast<unsigned>(high16(p + 16 * k));
        const unsigned m0 = mask & 0xFF;
        const unsigned m1 = mask >> 8;
        store(out, spread8<0>(v, kSpread.index[m0]));
        out += kSpread.length[m0];
        store(out, spread8<1>(v, kSpread.index[m1]));
        out += kSpread.length[m1];
    }
    return out;
}

// Packs the runs of the chunk at `c` (n bytes) that end at the bits of
// `ends`, each at most 63 long, the first having begun at c + begin. A run
// of one below C0 (a bit of `literals`) is its byte alone, any other run the
// count byte and the value, stored without a branch on the data. A chunk of
// mostly runs of one (`singles`) goes 16 of them at a time where it can.
// Returns where the packets end; `begin` becomes the start of the run after
// the last end.
inline uint8_t* pack_chunk_ends(uint8_t* out, const uint8_t* c, size_t n, uint64_t ends,
                                uint64_t singles, uint64_t literals, ptrdiff_t& begin) {
    RAST_VECTOR_PATH("pack runs");
    auto pack_ends = [&](uint64_t e) {
        for (; e != 0; e &= e - 1) {
            const auto i = static_cast<ptrdiff_t>(__builtin_ctzll(e));
            const uint32_t b = c[i];
            const auto count = static_cast<uint32_t>(i - begin + 1);
            const auto literal = static_cast<uint32_t>(literals >> i) & 1u;
            const uint32_t pick = 0u - literal;
            out[0] = static_cast<uint8_t>(((0xC0 | count) & ~pick) | (b & pick));
            out[1] = static_cast<uint8_t>(b);
            out += 2 - literal;
            begin = i + 1;
        }
    };
    if (__builtin_popcountll(singles) < 56) {
        pack_ends(ends);  // mostly longer runs (text, dithering)
    } else {
        // Mostly noise: whole groups of 16 runs of one the fast way.
        for (size_t g = 0; g < n; g += 16) {
            const uint64_t group = uint64_t{0xFFFF} << g;
            if (g + 16 <= n && (singles & group) == group) {
                out = put_singles<1>(out, c + g);
                begin = static_cast<ptrdiff_t>(g) + 16;
            } else {
                pack_ends(ends & group);
            }
        }
    }
    return out;
}

}  // namespace
}  // namespace rast::kernels
