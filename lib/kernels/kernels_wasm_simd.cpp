// The WebAssembly SIMD tier (128-bit vectors, compiled with -msimd128): the
// SSSE3 and NEON tiers' packing in 16-byte vectors, and an unpacking of its
// own.
//
// Packing (tier_16_pack.hpp): the run ends of 64 bytes at a time as a bit
// mask (a byte differs from its successor). A chunk of nothing but runs of
// one (noise) is spread 8 bytes at a time by one of 256 swizzles, which also
// puts C1 before each byte from C0 up; otherwise each run end stores its
// packet without a branch on the data.
//
// Unpacking: the count bytes of 64 bytes at a time as a bit mask. A chunk
// whose count bytes are all C1 (packed noise, or none at all) is the chunk
// without them: 8 lanes at a time gathered by one of 256 swizzles. Any other
// chunk goes a packet at a time: a 16-byte copy of the literals before each
// count byte and a 16-byte fill for its run, three more of each only for a
// stretch longer than 16; the write position moves on by the true lengths.
// The bytes after the last whole chunk go a packet at a time too, each run
// one 64-byte fill (a memset call costs more in WebAssembly than the fill).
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

// The algorithm of packing, over the vector operations above.
#include "kernels/tier_16.hpp"
#include "kernels/tier_16_pack.hpp"

namespace rast::kernels {

namespace {

// For each mask of 8 lanes, the lane numbers of the lanes it keeps, in
// order, then 0x80 (a lane of 0).
struct KeepTable {
    uint8_t index[256][16];
    constexpr KeepTable() : index{} {
        for (int mask = 0; mask < 256; ++mask) {
            int o = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i) & 1)
                    index[mask][o++] = static_cast<uint8_t>(i);
            }
            for (; o < 16; ++o)
                index[mask][o] = 0x80;
        }
    }
};
constexpr KeepTable kKeep;

// A bit for each of 16 bytes: the byte is C1.
inline uint64_t c1_16(const uint8_t* x) {
    return wasm_i8x16_bitmask(wasm_i8x16_eq(load(x), splat(0xC1)));
}

// The literals of a chunk and the values of its C1 packets, the lanes of
// `keep`: 8 lanes a step, each step's store moving on by the lanes it keeps.
inline uint8_t* put_kept(uint8_t* out, const uint8_t* in, uint64_t keep) {
    RAST_VECTOR_PATH("unpack noise");
    for (int g = 0; g < 64; g += 8) {
        const auto k = static_cast<unsigned>(keep >> g) & 0xFF;
        store(out, wasm_i8x16_swizzle(load(in + g), load(kKeep.index[k])));
        out += __builtin_popcount(k);
    }
    return out;
}

// The first 16 of n bytes at `in`, and the rest (up to 64) only when n is
// more than 16.
inline void copy_upto64(uint8_t* out, const uint8_t* in, size_t n) {
    store(out, load(in));
    if (n > 16) {
        for (int k = 16; k < 64; k += 16)
            store(out + k, load(in + k));
    }
}
// The same for n copies of `value`.
inline void fill_upto64(uint8_t* out, uint8_t value, size_t n) {
    const v128_t v = splat(value);
    store(out, v);
    if (n > 16) {
        for (int k = 16; k < 64; k += 16)
            store(out + k, v);
    }
}

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, uint8_t* out) {
    // Chunks of 64 that start at a packet; a copy may read 64 bytes on from
    // the last literal.
    while (stop - in >= 64 && readable - in >= 128) {
        const uint64_t high =
            high16(in) | high16(in + 16) << 16 | high16(in + 32) << 32 | high16(in + 48) << 48;
        uint64_t counts = count_bytes(high);
        // A count byte in the last lane has its value in the next chunk.
        const size_t take = 64 - static_cast<size_t>(counts >> 63);
        counts &= ~(uint64_t{1} << 63);
        const uint64_t ones =
            c1_16(in) | c1_16(in + 16) << 16 | c1_16(in + 32) << 32 | c1_16(in + 48) << 48;
        if ((counts & ~ones) == 0) {
            out = put_kept(out, in, ~counts & (~uint64_t{0} >> (64 - take)));
            in += take;
            continue;
        }
        RAST_VECTOR_PATH("unpack chunk");
        size_t pos = 0;
        for (; counts != 0; counts &= counts - 1) {
            const auto i = static_cast<size_t>(__builtin_ctzll(counts));
            copy_upto64(out, in + pos, i - pos);
            out += i - pos;
            const size_t count = in[i] & pcx::kCountMask;
            fill_upto64(out, in[i + 1], count);
            out += count;
            pos = i + 2;
        }
        copy_upto64(out, in + pos, take - pos);
        out += take - pos;
        in += take;
    }
    while (in < stop) {
        if (!pcx::is_count_byte(in[0])) {
            *out++ = *in++;
        } else {
            fill_upto64(out, in[1], 64);
            out += in[0] & pcx::kCountMask;
            in += 2;
        }
    }
    return {in, out};
}

}  // namespace

const Tier kWasmSimd{"wasm_simd", pack_runs, unpack};

}  // namespace rast::kernels
