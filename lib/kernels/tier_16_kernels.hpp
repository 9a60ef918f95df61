// The two kernels of a tier of 16-byte vectors (SSSE3, NEON), over the
// pieces of tier_16.hpp: included by the tier's own file alone, after its
// vector header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/tier_16.hpp"

namespace rast::kernels {
namespace {

inline uint64_t run_ends(const uint8_t* p, size_t n) {
    if (n == 64)
        return ends16(p) | ends16(p + 16) << 16 | ends16(p + 32) << 32 | ends16(p + 48) << 48;
    return bits_of(p, n, ends16, [](const uint8_t* x) { return x[0] != x[1]; });
}
inline uint64_t high_bytes(const uint8_t* p, size_t n) {
    return bits_of(p, n, high16, [](const uint8_t* x) { return x[0] >= 0xC0; });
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
    const auto v = splat(value);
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
}  // namespace rast::kernels
