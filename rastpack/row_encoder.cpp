#include "row_encoder.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace rast {

namespace {

// The first position in [p, stop) whose byte is not `value`, or `stop`.
// Long runs are scanned eight bytes a word.
inline const uint8_t* end_of_run(const uint8_t* p, const uint8_t* stop, uint8_t value) {
    if (p == stop || *p != value)  // GCOVR_EXCL_BR_LINE: callers never pass an empty range
        return p;
    const uint64_t pattern = 0x0101010101010101ULL * value;
    while (stop - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        uint64_t diff = word ^ pattern;
        if (diff != 0) {
            // Little-endian load: the lowest set bit is the first byte that differs.
            return p + (__builtin_ctzll(diff) >> 3);
        }
        p += 8;
    }
    while (p != stop && *p == value)
        ++p;
    return p;
}

// Appends the packets of `length` (0 to 63) copies of `value` at `out`.
inline uint8_t* put_packet(uint8_t* out, uint8_t value, size_t length) {
    if (length == 0)
        return out;
    if (length == 1 && !pcx::is_count_byte(value)) {
        *out++ = value;
        return out;
    }
    *out++ = static_cast<uint8_t>(pcx::kCountBits | length);
    *out++ = value;
    return out;
}

// A bit for each of the bytes p[0] to p[n - 1] (n from 1 to 64): test16(x)
// gives the 16 bits of x[0] to x[15] at once, test1(x) the bit of x[0].
// When n is not a multiple of 16, the last 16 are tested again from p[n - 16]
// and only their new bits kept, so that nothing past p[n - 1] is touched by
// this function itself.
template <typename Test16, typename Test1>
inline uint64_t bits_of(const uint8_t* p, size_t n, Test16 test16, Test1 test1) {
    uint64_t bits = 0;
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16)
        bits |= test16(p + k) << k;
    if (k < n && n >= 16) {
        bits |= (test16(p + n - 16) >> (16 - (n - k))) << k;
        k = n;
    }
#else
    (void)test16;
#endif
    for (; k < n; ++k)
        bits |= static_cast<uint64_t>(test1(p + k)) << k;
    return bits;
}

// Bit i set when p[i] != p[i + 1]: each set bit ends a run. Reads up to p[n].
inline uint64_t run_ends(const uint8_t* p, size_t n) {
    return bits_of(
        p, n,
        [](const uint8_t* x) -> uint64_t {
#if defined(__SSE2__)
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 1));
            return ~static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFF;
#else
            (void)x;
            return 0;
#endif
        },
        [](const uint8_t* x) { return x[0] != x[1]; });
}

// Bit i set when p[i] is from C0 up. Reads up to p[n - 1].
inline uint64_t high_bytes(const uint8_t* p, size_t n) {
    return bits_of(
        p, n,
        [](const uint8_t* x) -> uint64_t {
#if defined(__SSE2__)
            const __m128i bits = _mm_set1_epi8(static_cast<char>(pcx::kCountBits));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
            return static_cast<uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, bits), bits)));
#else
            (void)x;
            return 0;
#endif
        },
        [](const uint8_t* x) { return pcx::is_count_byte(x[0]); });
}

// GCOVR_EXCL_START: the portable way, run only where the processor lacks SSSE3
// Packs one run of one byte: the byte itself, or C1 and the byte for a byte
// from C0 up. Always stores two bytes and advances by one or two, so that no
// branch depends on the data.
inline uint8_t* put_single(uint8_t* out, uint8_t b) {
    const bool counted = pcx::is_count_byte(b);
    out[0] = counted ? static_cast<uint8_t>(pcx::kCountBits | 1) : b;
    out[1] = b;
    return out + 1 + static_cast<size_t>(counted);
}

// The eight bytes of `word`, first byte lowest, as eight runs of one.
inline uint8_t* put_single8(uint8_t* out, uint64_t word) {
    for (int i = 0; i < 8; ++i)
        out = put_single(out, static_cast<uint8_t>(word >> (8 * i)));
    return out;
}

// 16 * groups bytes, each a run of one, the portable way.
template <int kGroups>
uint8_t* put_singles_plain(uint8_t* out, const uint8_t* p) {
    for (int k = 0; k < 2 * kGroups; ++k) {
        uint64_t word;
        std::memcpy(&word, p + 8 * k, sizeof word);
        out = put_single8(out, word);
    }
    return out;
}
// GCOVR_EXCL_STOP

#if defined(__x86_64__) || defined(__i386__)
// The same with SSSE3: for each 8 bytes, the bytes from C0 up select one of
// 256 shuffles that spread the 8 bytes over up to 16 and put C1 before each
// of those; the output then moves on by 8 plus their number. The store
// writes 16 bytes; the row buffer has room, since every byte of the row
// after these 64 still has its two bytes reserved.
struct SpreadTable {
    alignas(16) uint8_t shuffle[256][16];
    uint8_t length[256];
    constexpr SpreadTable() : shuffle{}, length{} {
        for (int mask = 0; mask < 256; ++mask) {
            int o = 0;
            for (int i = 0; i < 8; ++i) {
                if ((mask >> i) & 1)
                    shuffle[mask][o++] = 8;  // lane 8 holds C1
                shuffle[mask][o++] = static_cast<uint8_t>(i);
            }
            length[mask] = static_cast<uint8_t>(o);
            for (; o < 16; ++o)
                shuffle[mask][o] = 0x80;  // zero, overwritten later
        }
    }
};
constexpr SpreadTable kSpread;

template <int kGroups>
__attribute__((target("ssse3"))) uint8_t* put_singles_ssse3(uint8_t* out, const uint8_t* p) {
    const __m128i count_bits = _mm_set1_epi8(static_cast<char>(pcx::kCountBits));
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(pcx::kCountBits | 1));
    for (int k = 0; k < kGroups; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(v, count_bits), count_bits);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(high));
        const __m128i lo = _mm_unpacklo_epi64(v, c1);
        const __m128i hi = _mm_unpackhi_epi64(v, c1);
        const unsigned m0 = mask & 0xFF;
        const unsigned m1 = mask >> 8;
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_shuffle_epi8(
                lo, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.shuffle[m0]))));
        out += kSpread.length[m0];
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_shuffle_epi8(
                hi, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.shuffle[m1]))));
        out += kSpread.length[m1];
    }
    return out;
}

bool have_ssse3() {
    return __builtin_cpu_supports("ssse3");
}
#else
template <int kGroups>
uint8_t* put_singles_ssse3(uint8_t* out, const uint8_t* p) {
    return put_singles_plain<kGroups>(out, p);
}
bool have_ssse3() {
    return false;
}
#endif

// The packer of 16 * groups runs of one that this processor runs.
template <int kGroups>
auto singles_packer() {
    // GCOVR_EXCL_START: a processor takes one side, always the same
    if (have_ssse3())
        return put_singles_ssse3<kGroups>;
    return put_singles_plain<kGroups>;
    // GCOVR_EXCL_STOP
}

}  // namespace

RowEncoder::RowEncoder(size_t bytes_per_row, BandTable& bands, ByteWriter& out)
    : bytes_per_row_(bytes_per_row),
      bands_(bands),
      out_(out),
      row_(2 * bytes_per_row),
      put_singles64_(singles_packer<4>()),
      put_singles16_(singles_packer<1>()) {}

// Appends the packets of `length` copies of `value` at `out`.
inline uint8_t* put_run(uint8_t* out, uint8_t value, size_t length) {
    if (length >= pcx::kMaxCount) [[unlikely]] {
        do {
            out = put_packet(out, value, pcx::kMaxCount);
            length -= pcx::kMaxCount;
        } while (length >= pcx::kMaxCount);
    }
    return put_packet(out, value, length);
}

void RowEncoder::emit_run(uint8_t value, size_t length) {
    row_pos_ = static_cast<size_t>(put_run(row_.data() + row_pos_, value, length) - row_.data());
}

void RowEncoder::write_row() {
    out_.write(row_.data(), row_pos_);
    row_pos_ = 0;
}

// Takes the bytes [p, stop), all of which belong to the current row.
//
// First the pending run may go on. From the byte that breaks it, the runs
// are found 64 bytes at a time: one bit for each byte whose successor
// differs, so each set bit ends a run, and the packet for it is stored
// without a branch on the data. The last byte has no successor here yet: its
// run stays pending, as it may go on in the next call.
void RowEncoder::pack_within_row(const uint8_t* p, const uint8_t* stop) {
    const uint8_t* q = end_of_run(p, stop, run_byte_);
    size_t length = run_length_ + static_cast<size_t>(q - p);
    uint8_t* out = row_.data() + row_pos_;
    if (q != stop) {
        out = put_run(out, run_byte_, length);
        const uint8_t* const last = stop - 1;
        const uint8_t* start = q;  // the first byte of the current run
        for (const uint8_t* c = q; c < last; c += 64) {
            const auto n = static_cast<size_t>(std::min<ptrdiff_t>(64, last - c));
            uint64_t ends = run_ends(c, n);
            // A byte is a run of one when it ends a run and so did the byte
            // before it. Stretches of nothing else (noise) go the fast way.
            const uint64_t starts = (ends << 1) | static_cast<uint64_t>(start == c);
            const uint64_t singles = ends & starts;
            if (singles == ~uint64_t{0}) {
                out = put_singles64_(out, c);
                start = c + 64;
                continue;
            }
            if (ends == 0)
                continue;  // the run goes on through the chunk
            if (start != c || ends == uint64_t{1} << 63) {
                // The first run to end here began before the chunk, or fills
                // all of it: it may be longer than 63.
                const auto i = static_cast<size_t>(__builtin_ctzll(ends));
                out = put_run(out, c[i], static_cast<size_t>(c + i + 1 - start));
                start = c + i + 1;
                ends &= ends - 1;
            }
            // Every other run lies within the chunk and ends before its last
            // byte: at most 63 long. A run of one below C0 is a literal
            // byte; any other run is the count byte and the value. Said with
            // masks, so that no branch depends on the data.
            const uint64_t literals = singles & ~high_bytes(c, n);
            auto first = static_cast<ptrdiff_t>(start - c);  // of the current run
            auto pack_ends = [&](uint64_t e) {
                for (; e != 0; e &= e - 1) {
                    const auto i = static_cast<ptrdiff_t>(__builtin_ctzll(e));
                    const uint32_t b = c[i];
                    const auto count = static_cast<uint32_t>(i - first + 1);
                    const auto literal = static_cast<uint32_t>(literals >> i) & 1u;
                    const uint32_t pick = 0u - literal;
                    const uint32_t head = ((pcx::kCountBits | count) & ~pick) | (b & pick);
                    out[0] = static_cast<uint8_t>(head);
                    out[1] = static_cast<uint8_t>(b);
                    out += 2 - literal;
                    first = i + 1;
                }
            };
            if (__builtin_popcountll(singles) < 56) {
                // Mostly longer runs (text, dithering): one pass over the ends.
                pack_ends(ends);
            } else {
                // Mostly noise: whole groups of 16 runs of one the fast way.
                for (size_t g = 0; g < n; g += 16) {
                    const uint64_t group = uint64_t{0xFFFF} << g;
                    if (g + 16 <= n && (singles & group) == group) {
                        out = put_singles16_(out, c + g);
                        first = static_cast<ptrdiff_t>(g) + 16;
                    } else {
                        pack_ends(ends & group);
                    }
                }
            }
            start = c + first;
        }
        run_byte_ = *last;
        length = static_cast<size_t>(last - start) + 1;
    }
    // A pending run that reaches 63 is packed at once.
    run_length_ = length % pcx::kMaxCount;
    row_pos_ = static_cast<size_t>(put_run(out, run_byte_, length - run_length_) - row_.data());
}

void RowEncoder::encode(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    if (p == end)
        return;
    if (column_ == 1) {
        // The very first byte takes over the starting run of one 00.
        run_byte_ = *p++;
        column_ = 2;
    }
    while (p != end) {
        if (column_ == bytes_per_row_ + 1) {
            // The row is complete and *p is the first byte of the next one.
            emit_run(run_byte_, run_length_);
            bands_.account_row(row_pos_);
            write_row();
            run_byte_ = *p++;
            run_length_ = 1;
            column_ = 2;
            continue;
        }
        size_t room = bytes_per_row_ + 1 - column_;
        size_t take = std::min(room, static_cast<size_t>(end - p));
        pack_within_row(p, p + take);
        column_ += take;
        p += take;
    }
}

void RowEncoder::finish() {
    emit_run(run_byte_, run_length_);
    size_t packed = row_pos_;
    write_row();
    bands_.account_row(packed);
}

}  // namespace rast
