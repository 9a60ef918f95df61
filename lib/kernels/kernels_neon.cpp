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

#include <cstring>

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

inline uint64_t run_ends(const uint8_t* p, size_t n) {
    return bits_of(p, n, ends16, [](const uint8_t* x) { return x[0] != x[1]; });
}
inline uint64_t high_bytes(const uint8_t* p, size_t n) {
    return bits_of(p, n, high16, [](const uint8_t* x) { return x[0] >= 0xC0; });
}

// For each mask of the bytes from C0 up among 8, the lookup that spreads the
// 8 bytes over up to 16 with C1 (lane 8) before each of those, and the
// number of bytes it makes. An index past 15 (0x80) gives 0.
struct SpreadTable {
    uint8_t lookup[256][16];
    uint8_t length[256];
    constexpr SpreadTable() : lookup{}, length{} {
        for (int mask = 0; mask < 256; ++mask) {
            int o = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i) & 1)
                    lookup[mask][o++] = 8;
                lookup[mask][o++] = static_cast<uint8_t>(i);
            }
            length[mask] = static_cast<uint8_t>(o);
            for (; o < 16; ++o)
                lookup[mask][o] = 0x80;
        }
    }
};
constexpr SpreadTable kSpread;

// 16 * kGroups bytes, each a run of one. Each store writes 16 bytes.
template <int kGroups>
inline uint8_t* put_singles(uint8_t* out, const uint8_t* p) {
    RAST_VECTOR_PATH("pack noise");
    const uint8x8_t c1 = vdup_n_u8(0xC1);
    for (int k = 0; k < kGroups; ++k) {
        const uint8x16_t v = load(p + 16 * k);
        const auto mask = static_cast<unsigned>(high16(p + 16 * k));
        const unsigned m0 = mask & 0xFF;
        const unsigned m1 = mask >> 8;
        store(out, vqtbl1q_u8(vcombine_u8(vget_low_u8(v), c1), load(kSpread.lookup[m0])));
        out += kSpread.length[m0];
        store(out, vqtbl1q_u8(vcombine_u8(vget_high_u8(v), c1), load(kSpread.lookup[m1])));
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

PackResult pack_runs(const uint8_t* first, const uint8_t* last, uint8_t* out) {
    const uint8_t* start = first;  // the first byte of the current run
    for (const uint8_t* c = first; c < last; c += 64) {
        const auto n = static_cast<size_t>(last - c < 64 ? last - c : 64);
        uint64_t ends = run_ends(c, n);
        // A byte is a run of one when it ends a run and so did the byte
        // before it. Stretches of nothing else (noise) go the fast way.
        const uint64_t starts = (ends << 1) | static_cast<uint64_t>(start == c);
        const uint64_t singles = ends & starts;
        if (singles == ~uint64_t{0}) {
            out = put_singles<4>(out, c);
            start = c + 64;
            continue;
        }
        if (ends == 0)
            continue;  // the run goes on through the chunk
        if (start != c || ends == uint64_t{1} << 63) {
            // The first run to end here began before the chunk, or fills all
            // of it: it may be longer than 63.
            const auto i = static_cast<size_t>(__builtin_ctzll(ends));
            out = put_run(out, c[i], static_cast<size_t>(c + i + 1 - start));
            start = c + i + 1;
            ends &= ends - 1;
        }
        // Every other run lies within the chunk and ends before its last
        // byte: at most 63 long. A run of one below C0 is a literal byte;
        // any other run is the count byte and the value.
        const uint64_t literals = singles & ~high_bytes(c, n);
        auto begin = static_cast<ptrdiff_t>(start - c);  // of the current run
        out = pack_chunk_ends(out, c, n, ends, singles, literals, begin);
        start = c + begin;
    }
    return {out, start};
}

inline void copy64(uint8_t* out, const uint8_t* in) {
    for (int k = 0; k < 64; k += 16)
        store(out + k, load(in + k));
}
inline void fill64(uint8_t* out, uint8_t value) {
    const uint8x16_t v = vdupq_n_u8(value);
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

const Tier kNeon{"neon", pack_runs, unpack};

}  // namespace rast::kernels
