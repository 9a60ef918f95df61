// The packing kernel of a tier of 16-byte vectors (SSSE3, NEON, WebAssembly
// SIMD), over the pieces of tier_16.hpp: included by the tier's own file
// alone, after its vector header, through tier_16_kernels.hpp or, where the
// tier has an unpacking kernel of its own, by itself.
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

}  // namespace
}  // namespace rast::kernels
