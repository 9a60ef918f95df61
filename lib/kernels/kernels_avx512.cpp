// The AVX-512 tier (F, BW, VBMI, VBMI2, with BMI1 and BMI2), compiled with
// the matching -m flags.
//
// Packing, one 64-byte chunk a step: the run ends are a 64-bit mask (a byte
// differs from its successor). Compressing the lane numbers by that mask
// gives the end positions, and compressing the bytes their values; a run's
// length is its end minus the previous end, its count byte C0 | length.
// Counts and values are interleaved into packets of two bytes, and a keep
// mask drops the count byte of every literal (a run of one below C0); the
// packets are compressed into a register and stored 64 bytes at a time, the
// output moving on by the number kept. Only the first run of a chunk, which
// may have begun before it and be longer than 63, takes the general way.
//
// Unpacking, 64 bytes a step from a packet boundary: the count bytes are
// found as a mask (in each stretch of bytes from C0 up every other byte is a
// count, the next its value). The chunk without its count bytes is one
// compress: the whole output when every count byte is C1; otherwise each
// longer run's value is widened to the run by a 64-byte copy of what comes
// before it and one 64-byte fill.
#include <immintrin.h>

#include <cstring>

#include "tier_common.hpp"
#include "tiers.hpp"

namespace rast::kernels {

namespace {

// Lane tables: the lane numbers; for each lane the one before it (lane 0
// takes lane 0 of the second operand); the packets of lanes 0 to 31 and 32
// to 63 (count j from the first operand, value j from the second).
struct LaneTables {
    uint8_t iota[64];
    uint8_t previous[64];
    uint8_t pairs_low[64];
    uint8_t pairs_high[64];
    constexpr LaneTables() : iota{}, previous{}, pairs_low{}, pairs_high{} {
        for (int j = 0; j < 64; ++j) {
            iota[j] = static_cast<uint8_t>(j);
            previous[j] = static_cast<uint8_t>(j == 0 ? 64 : j - 1);
        }
        for (int j = 0; j < 32; ++j) {
            pairs_low[2 * j] = static_cast<uint8_t>(j);
            pairs_low[2 * j + 1] = static_cast<uint8_t>(64 + j);
            pairs_high[2 * j] = static_cast<uint8_t>(32 + j);
            pairs_high[2 * j + 1] = static_cast<uint8_t>(96 + j);
        }
    }
};
constexpr LaneTables kLanes;

inline __m512i load64(const void* p) {
    return _mm512_loadu_si512(p);
}
inline void store64(uint8_t* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

// Lines marked "-O0 intrinsic edges": at -O0 gcc gives some 512-bit
// intrinsics (mask compares, population counts) branch edges that never run
// and that gcov does not mark as exception edges. No condition of the source
// stands in those marks; the per-tier tables take every real one both ways.
//
// The packets of the runs that end at `ends` in the chunk `bytes`, the run
// before the first of them ending at lane begin - 1; every one of them at
// most 63 long.
inline uint8_t* put_packets(uint8_t* out, __m512i bytes, uint64_t ends, unsigned begin) {
    const auto k = static_cast<unsigned>(_mm_popcnt_u64(ends));
    const __m512i at = _mm512_maskz_compress_epi8(ends, load64(kLanes.iota));
    const __m512i values = _mm512_maskz_compress_epi8(ends, bytes);
    const __m512i before = _mm512_permutex2var_epi8(at, load64(kLanes.previous),
                                                    _mm512_set1_epi8(static_cast<char>(begin - 1)));
    const __m512i length = _mm512_sub_epi8(at, before);
    const __m512i counts = _mm512_or_si512(length, _mm512_set1_epi8(static_cast<char>(0xC0)));
    // GCOVR_EXCL_BR_START: -O0 intrinsic edges, see above put_packets
    const uint64_t literal =
        _mm512_cmpeq_epi8_mask(length, _mm512_set1_epi8(1)) &
        _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(static_cast<char>(0xC0)));
    // GCOVR_EXCL_BR_STOP
    constexpr uint64_t kCounts = 0x5555555555555555ULL;
    const uint64_t kept = ~literal;
    const uint64_t keep_low =
        (_pdep_u64(kept, kCounts) | ~kCounts) & _bzhi_u64(~uint64_t{0}, 2 * (k < 32 ? k : 32));
    const __m512i low = _mm512_permutex2var_epi8(counts, load64(kLanes.pairs_low), values);
    store64(out, _mm512_maskz_compress_epi8(keep_low, low));
    out += _mm_popcnt_u64(keep_low);
    if (k > 32) {
        const uint64_t keep_high =
            (_pdep_u64(kept >> 32, kCounts) | ~kCounts) & _bzhi_u64(~uint64_t{0}, 2 * (k - 32));
        const __m512i high = _mm512_permutex2var_epi8(counts, load64(kLanes.pairs_high), values);
        store64(out, _mm512_maskz_compress_epi8(keep_high, high));
        out += _mm_popcnt_u64(keep_high);
    }
    return out;
}

PackResult pack_runs(const uint8_t* first, const uint8_t* last, uint8_t* out) {
    const uint8_t* start = first;  // the first byte of the current run
    for (const uint8_t* c = first; c < last; c += 64) {
        const auto n = static_cast<unsigned>(last - c < 64 ? last - c : 64);
        // Bytes c[0] to c[n]: masked loads read nothing past *last.
        const uint64_t lanes = _bzhi_u64(~uint64_t{0}, n);
        const __m512i bytes = _mm512_maskz_loadu_epi8(lanes, c);
        const __m512i next = _mm512_maskz_loadu_epi8(lanes, c + 1);
        // GCOVR_EXCL_BR_START: -O0 intrinsic edges, see above put_packets
        uint64_t ends = _mm512_mask_cmpneq_epi8_mask(lanes, bytes, next);
        // GCOVR_EXCL_BR_STOP
        if (ends == 0)
            continue;  // the run goes on through the chunk
        if (start != c || ends == uint64_t{1} << 63) {
            // The first run to end here began before the chunk, or fills all
            // of it: it may be longer than 63.
            const auto i = static_cast<size_t>(_tzcnt_u64(ends));
            out = put_run(out, c[i], static_cast<size_t>(c + i + 1 - start));
            start = c + i + 1;
            ends = _blsr_u64(ends);
            if (ends == 0)
                continue;
        }
        // GCOVR_EXCL_BR_START: -O0 intrinsic edges, see above put_packets
        out = put_packets(out, bytes, ends, static_cast<unsigned>(start - c));
        // GCOVR_EXCL_BR_STOP
        start = c + 64 - __builtin_clzll(ends);
    }
    return {out, start};
}

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* /*readable*/,
                    uint8_t* out) {
    const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i c1 = _mm512_set1_epi8(static_cast<char>(0xC1));
    // Chunks of 64 that start at a packet, each read only within itself:
    // its packets all start before `stop`.
    while (stop - in >= 64) {
        const __m512i v = load64(in);
        // GCOVR_EXCL_BR_START: -O0 intrinsic edges, see above put_packets
        const uint64_t high = _mm512_cmpge_epu8_mask(v, c0);
        // GCOVR_EXCL_BR_STOP
        if (high == 0) {
            store64(out, v);
            out += 64;
            in += 64;
            continue;
        }
        uint64_t counts = count_bytes(high);
        // A count byte in the last lane has its value in the next chunk.
        const auto take = 64u - static_cast<unsigned>(counts >> 63);
        counts &= ~(uint64_t{1} << 63);
        // The chunk without its count bytes: the whole output when every
        // packet is a literal or C1 and its value (packed noise); otherwise
        // the longer runs are put in between.
        // GCOVR_EXCL_BR_START: -O0 intrinsic edges, see above put_packets
        const uint64_t keep = ~counts & _bzhi_u64(~uint64_t{0}, take);
        uint64_t runs = counts & ~_mm512_cmpeq_epi8_mask(v, c1);
        // GCOVR_EXCL_BR_STOP
        const __m512i kept = _mm512_maskz_compress_epi8(keep, v);
        in += take;
        if (runs == 0) {
            store64(out, kept);
            out += _mm_popcnt_u64(keep);
            continue;
        }
        uint8_t packed[128] = {};
        store64(packed, kept);
        size_t from = 0;
        for (; runs != 0; runs = _blsr_u64(runs)) {
            const auto i = static_cast<unsigned>(_tzcnt_u64(runs));
            // The run's value byte, i + 1 in the chunk, without the count
            // bytes before it.
            // GCOVR_EXCL_BR_START: -O0 intrinsic edges, see above put_packets
            const auto at =
                static_cast<size_t>(_mm_popcnt_u64(keep & _bzhi_u64(~uint64_t{0}, i + 1)));
            // GCOVR_EXCL_BR_STOP
            store64(out, load64(packed + from));
            out += at - from;
            store64(out, _mm512_set1_epi8(static_cast<char>(packed[at])));
            out += in[static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(take)] & 0x3F;
            from = at + 1;
        }
        store64(out, load64(packed + from));
        out += static_cast<size_t>(_mm_popcnt_u64(keep)) - from;
    }
    return unpack_packets(in, stop, out);
}

}  // namespace

const Tier kAvx512{"avx512", pack_runs, unpack};

}  // namespace rast::kernels
