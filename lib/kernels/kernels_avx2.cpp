// The AVX2 tier, compiled with -mavx2 -mbmi -mbmi2 -mpopcnt.
//
// Packing, 64 bytes a step: the run ends are a bit mask from two 32-byte
// compares (a byte differs from its successor). A chunk of nothing but runs
// of one (noise) is spread 8 bytes at a time by one of 256 shuffles, which
// also puts C1 before each byte from C0 up. Any other whole chunk is packed
// 8 bytes at a time, two groups a step: the end positions and values of a
// group are gathered by a shuffle chosen by its 8 end bits, the lengths are
// the differences of neighbouring ends, counts and values are interleaved
// into packets and the count bytes of literals dropped by two more
// shuffles. The short last chunk of a row is taken as the 64 bytes before
// its end, without the ends already packed.
//
// Unpacking, 64 bytes a step from a packet boundary: the count bytes are a
// bit mask (in each stretch of bytes from C0 up every other byte is a
// count, the next its value). The chunk without its count bytes is made by
// shuffles, 8 bytes at a time: the whole output when every count byte is
// C1 (packed noise); otherwise each longer run's value is widened to the
// run by a copy of what comes before it and a fill.
#include <immintrin.h>

#include <cstring>

#include "kernels/tier_common.hpp"
#include "kernels/tier_sse.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
inline uint64_t ends32(const uint8_t* x) {
    return ~static_cast<uint64_t>(static_cast<uint32_t>(
               _mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(x), load32(x + 1))))) &
           0xFFFFFFFFULL;
}
inline uint64_t high32(const uint8_t* x) {
    const __m256i v = load32(x);
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(-64)), v)));
}

inline uint64_t run_ends(const uint8_t* p, size_t n) {
    if (n == 64)
        return ends32(p) | ends32(p + 32) << 32;
    return bits_of(p, n, ends16, [](const uint8_t* x) { return x[0] != x[1]; });
}
inline uint64_t high_bytes(const uint8_t* p, size_t n) {
    if (n == 64)
        return high32(p) | high32(p + 32) << 32;
    return bits_of(p, n, high16, [](const uint8_t* x) { return x[0] >= 0xC0; });
}

// For each mask of 8 lanes: the shuffle that gathers the lanes of its set
// bits at the front (the rest zero), and the lane numbers of those bits.
struct GatherTable {
    uint8_t shuffle[256][16];
    constexpr GatherTable() : shuffle{} {
        for (int mask = 0; mask < 256; ++mask) {
            int o = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i) & 1)
                    shuffle[mask][o++] = static_cast<uint8_t>(i);
            }
            for (; o < 16; ++o)
                shuffle[mask][o] = 0x80;
        }
    }
};
constexpr GatherTable kGather;

// The packets of the runs that end at `ends` in the 64 bytes at `c`, the
// run before the first of them ending at byte begin - 1 (negative when that
// run began in an earlier chunk: the byte differences still give its
// length); every one of them at most 63 long. Eight bytes at a time: the
// end positions and values of a group gathered by one shuffle, the lengths
// the differences of neighbouring ends, counts and values interleaved into
// packets, and the count bytes of literals dropped by two more shuffles.
// Each store writes 16 bytes.
inline uint8_t* put_groups(uint8_t* out, const uint8_t* c, uint64_t ends, int begin) {
    RAST_VECTOR_PATH("pack groups");
    const __m256i count_bits = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i one = _mm256_set1_epi8(1);
    // Two groups a step, one in each half of the register; the second
    // half's lanes are 8 further on.
    const __m256i second = _mm256_set_m128i(_mm_set1_epi8(8), _mm_setzero_si128());
    auto previous_end = begin - 1;
    for (unsigned g = 0; g < 64; g += 16) {
        // No branch on the groups: one without an end stores nothing.
        const auto e0 = static_cast<unsigned>((ends >> g) & 0xFF);
        const auto e1 = static_cast<unsigned>((ends >> (g + 8)) & 0xFF);
        const __m256i gather =
            _mm256_set_m128i(load(kGather.shuffle[e1]), load(kGather.shuffle[e0]));
        const __m256i index = _mm256_add_epi8(gather, second);
        const __m256i values = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(load(c + g)), index);
        const __m256i at = _mm256_add_epi8(index, _mm256_set1_epi8(static_cast<char>(g)));
        const int end0 = static_cast<int>(g + 31 - static_cast<unsigned>(__builtin_clz(e0 | 1)));
        const int before1 = e0 != 0 ? end0 : previous_end;
        const int end1 = static_cast<int>(g + 39 - static_cast<unsigned>(__builtin_clz(e1 | 1)));
        const __m256i before = _mm256_or_si256(
            _mm256_slli_si256(at, 1), _mm256_set_m128i(_mm_cvtsi32_si128(before1 & 0xFF),
                                                       _mm_cvtsi32_si128(previous_end & 0xFF)));
        previous_end = e1 != 0 ? end1 : before1;
        const __m256i length = _mm256_sub_epi8(at, before);
        const __m256i literal =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(values, count_bits), values),
                                _mm256_cmpeq_epi8(length, one));
        // The lanes of the ends hold packets (the gather leaves the rest at
        // 0x80); of those, a literal keeps only its value byte.
        const __m256i valid = _mm256_cmpgt_epi8(gather, _mm256_set1_epi8(-1));
        const auto keep = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_unpacklo_epi8(_mm256_andnot_si256(literal, valid), valid)));
        const __m256i packets = _mm256_unpacklo_epi8(_mm256_or_si256(length, count_bits), values);
        const __m128i p0 = _mm256_castsi256_si128(packets);
        const __m128i p1 = _mm256_extracti128_si256(packets, 1);
        const unsigned k0 = keep & 0xFF;
        const unsigned k1 = (keep >> 8) & 0xFF;
        const unsigned k2 = (keep >> 16) & 0xFF;
        const unsigned k3 = keep >> 24;
        store(out, _mm_shuffle_epi8(p0, load(kGather.shuffle[k0])));
        out += _mm_popcnt_u32(k0);
        store(out, _mm_shuffle_epi8(_mm_srli_si128(p0, 8), load(kGather.shuffle[k1])));
        out += _mm_popcnt_u32(k1);
        store(out, _mm_shuffle_epi8(p1, load(kGather.shuffle[k2])));
        out += _mm_popcnt_u32(k2);
        store(out, _mm_shuffle_epi8(_mm_srli_si128(p1, 8), load(kGather.shuffle[k3])));
        out += _mm_popcnt_u32(k3);
    }
    return out;
}

PackResult pack_runs(const uint8_t* first, const uint8_t* last, uint8_t* out) {
    const uint8_t* start = first;  // the first byte of the current run
    for (const uint8_t* c = first; c < last; c += 64) {
        auto n = static_cast<size_t>(last - c < 64 ? last - c : 64);
        uint64_t seen = 0;  // ends already packed
        if (n < 64 && last - first >= 64) {
            // The last, short chunk of a long stretch: the 64 bytes before
            // *last instead, without the ends already packed.
            const size_t back = 64 - n;
            c -= back;
            n = 64;
            seen = (uint64_t{1} << back) - 1;
        }
        const uint64_t all_ends = run_ends(c, n);
        uint64_t ends = all_ends & ~seen;
        // A byte is a run of one when it ends a run and so did the byte
        // before it. Stretches of nothing else (noise) go the fast way.
        const uint64_t starts = (all_ends << 1) | static_cast<uint64_t>(start == c);
        const uint64_t singles = ends & starts;
        if (singles == ~uint64_t{0}) {
            out = put_singles<4>(out, c);
            start = c + 64;
            continue;
        }
        if (ends == 0)
            continue;  // the run goes on through the chunk
        const auto i = static_cast<size_t>(_tzcnt_u64(ends));
        if (static_cast<size_t>(c + i + 1 - start) > 63) {
            // The first run to end here began before the chunk, or fills all
            // of it, and is too long for one packet.
            out = put_run(out, c[i], static_cast<size_t>(c + i + 1 - start));
            start = c + i + 1;
            ends = _blsr_u64(ends);
        }
        // Every other run is at most 63 long; the first may have begun in
        // the chunk before (begin is then negative). A run of one below C0
        // is a literal byte; any other run is the count byte and the value.
        auto begin = static_cast<ptrdiff_t>(start - c);  // of the current run
        if (n == 64 && _mm_popcnt_u64(singles) < 56) {
            // A whole chunk, not mostly noise: eight bytes at a time.
            if (ends != 0) {
                out = put_groups(out, c, ends, static_cast<int>(begin));
                start = c + 64 - __builtin_clzll(ends);
            }
            continue;
        }
        const uint64_t literals = singles & ~high_bytes(c, n);
        out = pack_chunk_ends(out, c, n, ends, singles, literals, begin);
        start = c + begin;
    }
    return {out, start};
}

inline void copy64(uint8_t* out, const uint8_t* in) {
    store32(out, load32(in));
    store32(out + 32, load32(in + 32));
}

// Bit i set when byte i of the 64 at `in` is C1.
inline uint64_t c1_bytes(const uint8_t* in) {
    const __m256i c1 = _mm256_set1_epi8(static_cast<char>(0xC1));
    const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(in), c1)));
    const auto high =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(in + 32), c1)));
    return low | static_cast<uint64_t>(high) << 32;
}

// Copies the n (at most 64) bytes at `in`; reads and writes 64. Both
// halves whatever n: a branch on the length of each run and of the values
// between runs would be mispredicted often (dithering has runs of 4 to 40).
inline uint8_t* copy_literals(uint8_t* out, const uint8_t* in, size_t n) {
    store32(out, load32(in));
    store32(out + 32, load32(in + 32));
    return out + n;
}
// Stores n (at most 63) copies of `value`; writes 64, for the same reason.
inline uint8_t* fill_run(uint8_t* out, uint8_t value, size_t n) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
    store32(out, v);
    store32(out + 32, v);
    return out + n;
}

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* /*readable*/,
                    uint8_t* out) {
    // Chunks of 64 that start at a packet, each read only within itself:
    // its packets all start before `stop`.
    while (stop - in >= 64) {
        const uint64_t high = high32(in) | high32(in + 32) << 32;
        if (high == 0) {
            RAST_VECTOR_PATH("unpack literals");
            copy64(out, in);
            out += 64;
            in += 64;
            continue;
        }
        uint64_t counts = count_bytes(high);
        // A count byte in the last lane has its value in the next chunk.
        const size_t take = 64 - static_cast<size_t>(counts >> 63);
        counts &= ~(uint64_t{1} << 63);
        // The chunk without its count bytes, eight bytes a step: the whole
        // output when every packet is a literal or C1 and its value (packed
        // noise); otherwise the longer runs are put in between.
        const uint64_t keep = ~counts & (take == 64 ? ~uint64_t{0} : ~uint64_t{0} >> 1);
        uint64_t runs = counts & ~c1_bytes(in);
        uint8_t packed[128] = {};
        uint8_t* const to = runs == 0 ? out : packed;
        uint8_t* p = to;
        for (int g = 0; g < 64; g += 8) {
            const auto k = static_cast<unsigned>((keep >> g) & 0xFF);
            const __m128i group = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + g));
            store(p, _mm_shuffle_epi8(group, load(kGather.shuffle[k])));
            p += _mm_popcnt_u32(k);
        }
        in += take;
        if (runs == 0) {
            RAST_VECTOR_PATH("unpack noise");
            out = p;
            continue;
        }
        RAST_VECTOR_PATH("unpack runs");
        size_t from = 0;
        for (; runs != 0; runs = _blsr_u64(runs)) {
            const auto i = static_cast<unsigned>(_tzcnt_u64(runs));
            // The run's value byte, i + 1 in the chunk, without the count
            // bytes before it.
            const auto at =
                static_cast<size_t>(_mm_popcnt_u64(keep & _bzhi_u64(~uint64_t{0}, i + 1)));
            out = copy_literals(out, packed + from, at - from);
            out = fill_run(out, packed[at],
                           in[static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(take)] & 0x3Fu);
            from = at + 1;
        }
        out = copy_literals(out, packed + from, static_cast<size_t>(p - packed) - from);
    }
    return unpack_packets(in, stop, out);
}

}  // namespace

const Tier kAvx2{"avx2", pack_runs, unpack};

}  // namespace rast::kernels
