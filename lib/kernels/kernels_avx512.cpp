// The AVX-512 tier (F, BW, VBMI, VBMI2, with BMI1 and BMI2), compiled with
// the matching -m flags.
//
// Packing, one 64-byte chunk a step: the run ends are a 64-bit mask (a byte
// differs from its successor). Compressing the lane numbers by that mask
// gives the end positions, and compressing the bytes their values; a run's
// length is its end minus the previous end, its count byte C0 | length.
// Counts and values are interleaved into packets of two bytes, and a keep
// mask drops the count byte of every literal (a run of one below C0); the
// packets are compressed into registers and stored 64 bytes at a time, the
// output moving on by the number kept. The first run of a chunk may have
// begun in an earlier one: it takes the same way unless it is longer than 63.
// A chunk of nothing but runs of one (noise) needs no lengths: its bytes are
// interleaved with C1 and the C1 before each literal dropped. Whole chunks
// are read with plain loads, and only the short last one with masked loads,
// which read nothing past its end but are slower, even with every lane set
// (bench/results.md).
//
// Unpacking, 64 bytes a step: the count bytes are found as a mask (in each
// stretch of bytes from C0 up every other byte is a count, the next its
// value). A count byte in the last lane leaves its value to lane 0 of the
// next chunk, so the chunks follow each other at fixed steps and the next
// load never waits for this chunk's bytes. The chunk without its count bytes
// is one compress, and is the whole output when every count byte is C1.
// When no run is longer than 4 (text), every packet is spread over four
// lanes and as many of them as its length are kept: a fixed four steps of a
// permute and a compress, with no branch on the packets. Otherwise each run
// (other than C1) is one 64-byte store from registers, made by one permute:
// the run's value repeated, then the values that follow it, with a second
// store only when those do not fit. The bytes left before the stop are a
// last, masked chunk.
#include <immintrin.h>

#include <cstring>

#include "kernels/tier_common.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

// Lane tables: the lane numbers; for each lane the one before it (lane 0
// takes lane 63 of the second operand); the packets of lanes 0 to 31 and 32
// to 63 (count j from the first operand, value j from the second); for
// groups of four lanes, the group's number and each lane's place in it.
struct LaneTables {
    uint8_t iota[64];
    uint8_t previous[64];
    uint8_t pairs_low[64];
    uint8_t pairs_high[64];
    uint8_t quarter[64];
    uint8_t place[64];
    constexpr LaneTables() : iota{}, previous{}, pairs_low{}, pairs_high{}, quarter{}, place{} {
        for (int j = 0; j < 64; ++j) {
            iota[j] = static_cast<uint8_t>(j);
            previous[j] = static_cast<uint8_t>(j == 0 ? 127 : j - 1);
            quarter[j] = static_cast<uint8_t>(j / 4);
            place[j] = static_cast<uint8_t>(j % 4);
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
// Lane j of the result is lane index[j] & 63 of x. (The zero-masking form
// with every lane kept: gcc 12's plain form warns of an undefined operand.)
inline __m512i permute(__m512i index, __m512i x) {
    return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, index, x);
}

// The packets of the runs that end at `ends` in the chunk `bytes`, the run
// before the first of them ending at lane begin - 1 (begin is negative when
// that run began in an earlier chunk); every one of them at most 63 long.
// `literals` marks the lanes that are a literal packet: a run of one below
// C0. The first half is stored whatever the number of runs: without runs
// it stores 64 bytes of scratch and moves the output by none.
inline uint8_t* put_packets(uint8_t* out, __m512i bytes, uint64_t ends, uint64_t literals,
                            int begin) {
    RAST_VECTOR_PATH("pack runs");
    const auto k = static_cast<unsigned>(_mm_popcnt_u64(ends));
    const __m512i at = _mm512_maskz_compress_epi8(ends, load64(kLanes.iota));
    const __m512i values = _mm512_maskz_compress_epi8(ends, bytes);
    const __m512i before = _mm512_permutex2var_epi8(at, load64(kLanes.previous),
                                                    _mm512_set1_epi8(static_cast<char>(begin - 1)));
    // Differences of byte lanes: right also when begin - 1 is negative.
    const __m512i length = _mm512_sub_epi8(at, before);
    const __m512i counts = _mm512_or_si512(length, _mm512_set1_epi8(static_cast<char>(0xC0)));
    // Packet j is the count byte (even lane 2j) and the value (odd lane 2j +
    // 1); a literal keeps only its value. The masks are worked out apart
    // from the vectors, from the run ends alone.
    constexpr uint64_t kCounts = 0x5555555555555555ULL;
    const uint64_t kept = ~_pext_u64(literals, ends);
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

// The packets of 64 runs of one, the bytes of `bytes`: C1 and the byte,
// or the byte alone where it is one of `literals`.
inline uint8_t* put_singles(uint8_t* out, __m512i bytes, uint64_t literals) {
    RAST_VECTOR_PATH("pack noise");
    constexpr uint64_t kCounts = 0x5555555555555555ULL;
    const __m512i c1 = _mm512_set1_epi8(static_cast<char>(0xC1));
    const uint64_t keep_low = _pdep_u64(~literals, kCounts) | ~kCounts;
    const uint64_t keep_high = _pdep_u64(~literals >> 32, kCounts) | ~kCounts;
    const __m512i low = _mm512_permutex2var_epi8(c1, load64(kLanes.pairs_low), bytes);
    const __m512i high = _mm512_permutex2var_epi8(c1, load64(kLanes.pairs_high), bytes);
    store64(out, _mm512_maskz_compress_epi8(keep_low, low));
    out += _mm_popcnt_u64(keep_low);
    store64(out, _mm512_maskz_compress_epi8(keep_high, high));
    return out + _mm_popcnt_u64(keep_high);
}

// Packs the runs that end in the chunk at `c`, whose bytes c[0] to c[63]
// are `bytes` and c[1] to c[64] `next`, in the lanes of `lanes` (all 64 but
// in a short last chunk). `start` is the first byte of the run still
// pending, and moves on to the run after the last end packed.
inline uint8_t* pack_chunk(uint8_t* out, const uint8_t* c, __m512i bytes, __m512i next,
                           uint64_t lanes, const uint8_t*& start) {
    const uint64_t all_ends = _mm512_mask_cmpneq_epi8_mask(lanes, bytes, next);
    const uint64_t low = _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xC0)));
    uint64_t ends = all_ends;
    if (ends == 0)
        return out;  // the run goes on through the chunk
    // A run of one below C0 is a literal: a lane that ends a run, after
    // a lane that ends one (or the first lane, when a run starts there).
    const uint64_t singles = ends & (all_ends << 1 | static_cast<uint64_t>(start == c));
    const uint64_t literals = singles & low;
    if (singles == ~uint64_t{0}) {
        start = c + 64;
        return put_singles(out, bytes, literals);
    }
    const auto i = static_cast<size_t>(_tzcnt_u64(ends));
    if (static_cast<size_t>(c + i + 1 - start) > 63) [[unlikely]] {
        // The first run to end here began before the chunk, or fills all
        // of it, and is too long for one packet.
        out = put_run(out, c[i], static_cast<size_t>(c + i + 1 - start));
        start = c + i + 1;
        ends = _blsr_u64(ends);
        if (ends == 0)
            return out;
    }
    out = put_packets(out, bytes, ends, literals, static_cast<int>(start - c));
    start = c + 64 - __builtin_clzll(ends);
    return out;
}

PackResult pack_runs(const uint8_t* first, const uint8_t* last, uint8_t* out) {
    const uint8_t* start = first;  // the first byte of the current run
    const uint8_t* c = first;
    // Whole chunks, whose bytes c[0] to c[64] lie up to *last; then the
    // rest with masked loads, which read nothing past *last.
    for (; last - c >= 64; c += 64)
        out = pack_chunk(out, c, load64(c), load64(c + 1), ~uint64_t{0}, start);
    if (c < last) {
        const uint64_t lanes = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(last - c));
        out = pack_chunk(out, c, _mm512_maskz_loadu_epi8(lanes, c),
                         _mm512_maskz_loadu_epi8(lanes, c + 1), lanes, start);
    }
    return {out, start};
}

// Unpacking's paths, one for each kind of chunk (see the top). Each stores
// whole registers at `out` and returns the end of what it unpacked; what it
// stores past that end is scratch in the output's slack (kSlack).

// No count byte in the chunk: its n bytes are the output.
inline uint8_t* unpack_literals(uint8_t* out, __m512i bytes, unsigned n) {
    RAST_VECTOR_PATH("unpack literals");
    store64(out, bytes);
    return out + n;
}

// Every packet a literal or C1 and its value (packed noise): the `kept`
// bytes, the chunk without its count bytes, are the output.
inline uint8_t* unpack_noise(uint8_t* out, __m512i kept, uint64_t keep) {
    RAST_VECTOR_PATH("unpack noise");
    store64(out, kept);
    return out + _mm_popcnt_u64(keep);
}

// Every run at most 4 long (text): each packet gets four lanes, of which its
// length are kept, 16 packets a step. Always four steps: those past the
// packets keep nothing. `kept` holds the literals and the values, `keep`
// their lanes in the chunk, `after_count` the lanes of the values, and
// `count_before` the byte before each lane.
inline uint8_t* unpack_short_runs(uint8_t* out, __m512i kept, uint64_t keep, uint64_t after_count,
                                  __m512i count_before) {
    RAST_VECTOR_PATH("unpack short runs");
    const __m512i lengths = _mm512_maskz_compress_epi8(
        keep, _mm512_mask_blend_epi8(after_count, _mm512_set1_epi8(1),
                                     _mm512_and_si512(count_before, _mm512_set1_epi8(0x3F))));
    const __m512i quarter = load64(kLanes.quarter);
    const __m512i place = load64(kLanes.place);
    for (int step = 0; step < 64; step += 16) {
        const __m512i index = _mm512_add_epi8(quarter, _mm512_set1_epi8(static_cast<char>(step)));
        const uint64_t lanes = _mm512_cmplt_epu8_mask(place, permute(index, lengths));
        store64(out, _mm512_maskz_compress_epi8(lanes, permute(index, kept)));
        out += _mm_popcnt_u64(lanes);
    }
    return out;
}

// The values `from` to `to` - 1 of `kept`, which follow the run of `length`
// bytes at `at_run`. The run's store holds them as far as its 64 bytes go;
// the rest are stored 64 bytes on. Returns the end of those values.
inline uint8_t* put_values_after_run(uint8_t* at_run, unsigned length, __m512i kept, unsigned from,
                                     unsigned to) {
    const unsigned size = length + (to - from);
    if (size > 64) {
        const __m512i index = _mm512_add_epi8(
            load64(kLanes.iota), _mm512_set1_epi8(static_cast<char>(from + 64 - length)));
        store64(at_run + 64, permute(index, kept));
    }
    return at_run + size;
}

// Runs of any length: one 64-byte store a run, at `at_run`, of the run's
// `length` copies of its value and then the values that follow it.
// `runs` marks the lanes of the runs' values (other than those of C1
// packets); the other arguments are those of unpack_short_runs.
inline uint8_t* unpack_runs(uint8_t* out, const uint8_t* chunk, __m512i kept, uint64_t keep,
                            uint64_t runs) {
    RAST_VECTOR_PATH("unpack runs");
    const __m512i iota = load64(kLanes.iota);
    uint8_t* at_run = out;  // the first "run" is none, before the values
    unsigned length = 0;
    unsigned from = 0;  // the first of `kept` behind the run
    store64(out, kept);
    for (; runs != 0; runs = _blsr_u64(runs)) {
        const auto j = static_cast<unsigned>(_tzcnt_u64(runs));
        const auto at = static_cast<unsigned>(_mm_popcnt_u64(keep & _bzhi_u64(~uint64_t{0}, j)));
        at_run = put_values_after_run(at_run, length, kept, from, at);
        length = chunk[static_cast<ptrdiff_t>(j) - 1] & 0x3Fu;
        // Lanes before `length` take the value at `at`, the others the
        // values after it; the sums stay within signed bytes.
        const __m512i index = _mm512_max_epi8(
            _mm512_add_epi8(iota, _mm512_set1_epi8(static_cast<char>(at + 1 - length))),
            _mm512_set1_epi8(static_cast<char>(at)));
        store64(at_run, permute(index, kept));
        from = at + 1;
    }
    return put_values_after_run(at_run, length, kept, from,
                                static_cast<unsigned>(_mm_popcnt_u64(keep)));
}

// Finds the packets of one chunk after another and hands each chunk to its
// path. A count byte in the last lane of a whole chunk has its value in
// lane 0 of the next (the carry), so that no chunk's address waits for the
// bytes of the chunk before.
class ChunkDecoder {
  public:
    explicit ChunkDecoder(uint8_t* out) : out_(out) {}

    // Decodes the packets that start in the n bytes at `chunk`, of which
    // n + 1 can be read; returns the lanes of its count bytes.
    uint64_t decode(const uint8_t* chunk, unsigned n) {
        const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0));
        const __m512i c1 = _mm512_set1_epi8(static_cast<char>(0xC1));
        const uint64_t mine = _bzhi_u64(~uint64_t{0}, n);  // the lanes before `stop`
        const __m512i v = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, n + 1), chunk);
        const uint64_t high = _mm512_mask_cmpge_epu8_mask(mine, v, c0);
        const __m512i previous = before_;
        before_ = v;
        if ((high | carry_) == 0) {
            out_ = unpack_literals(out_, v, n);
            return 0;
        }
        const uint64_t counts = count_bytes(high & ~carry_);
        // The lanes that hold a value byte after a count byte, and those of
        // the output: the literals and the value of each packet.
        const uint64_t after_count = counts << 1 | carry_;
        const uint64_t keep = (~counts & mine) | after_count;
        carry_ = counts >> 63;
        // The count byte before each lane; lane 0's is the last of the chunk
        // before.
        const __m512i count_before = _mm512_permutex2var_epi8(v, load64(kLanes.previous), previous);
        // The value lanes of the runs other than those of C1 packets.
        const uint64_t runs = after_count & ~_mm512_cmpeq_epi8_mask(count_before, c1);
        const __m512i kept = _mm512_maskz_compress_epi8(keep, v);
        if (runs == 0) {
            out_ = unpack_noise(out_, kept, keep);
            return counts;
        }
        // Those of the runs longer than 4.
        const uint64_t long_runs =
            after_count &
            _mm512_cmplt_epu8_mask(_mm512_set1_epi8(static_cast<char>(0xC4)), count_before);
        if (long_runs == 0) {
            out_ = unpack_short_runs(out_, kept, keep, after_count, count_before);
            return counts;
        }
        out_ = unpack_runs(out_, chunk, kept, keep, runs);
        return counts;
    }

    // A count byte in the last lane of the last chunk decoded: 1 or 0.
    uint64_t carry() const { return carry_; }
    uint8_t* out() const { return out_; }

  private:
    uint8_t* out_;
    uint64_t carry_ = 0;
    __m512i before_ = _mm512_setzero_si512();  // the chunk before, for its last lane
};

UnpackResult unpack(const uint8_t* in, const uint8_t* stop, const uint8_t* /*readable*/,
                    uint8_t* out) {
    // Whole chunks of 64 bytes, then a last one of the n (1 to 63) bytes left
    // before `stop`. In the last chunk the value of a count byte in its last
    // lane is lane n, which the packet's room before `readable` holds.
    ChunkDecoder decoder(out);
    for (; stop - in >= 64; in += 64)
        decoder.decode(in, 64);
    if (in < stop) {
        const auto n = static_cast<unsigned>(stop - in);
        // A count byte in lane n - 1 takes its value along.
        in += n + (decoder.decode(in, n) >> (n - 1) & 1);
    }
    // A count byte that ended the last whole chunk, with its value.
    return unpack_packets(in - decoder.carry(), stop, decoder.out());
}

}  // namespace

const Tier kAvx512{"avx512", pack_runs, unpack};

}  // namespace rast::kernels
