// Packing a large bitmap on several threads.
//
// Rows are packed each on its own (no run crosses into the next row), so
// groups of rows can be packed at the same time. Each window of the input
// (a buffer of a fixed size) is cut into groups of whole rows; the workers
// pack the groups, each into a buffer of its own, and the packed groups are
// accounted in the band table and written in row order: the bytes of the
// sequential path.
//
// The steps overlap: while the workers pack one window, one job writes the
// groups of the window before it and reads the next one. Memory stays
// bounded: two input windows and two sets of group buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_io.hpp"
#include "header_writer.hpp"
#include "kernels.hpp"

namespace rast::detail {

// How the work is cut up; tests give small sizes.
struct ParallelPackSizes {
    size_t window = 512 * 1024;  // input bytes a window holds, at most
    size_t groups = 8;           // groups a window is cut into, at most (1 or more)
    unsigned workers = 0;        // threads in all; 0: io::worker_count()
};

// Packs one whole row of `n` (1 or more) bytes at `out`, as RowEncoder
// does; returns the end of its packets. `out` has room for 2n bytes and
// the tier's scratch.
uint8_t* pack_row(const kernels::Tier& tier, const uint8_t* row, size_t n, uint8_t* out);

// Packs, accounts and writes every row of `in` (inverted when `reverse`),
// when threads are wanted, a window holds two rows or more and the input is
// more than the stream shows at once (or than a window holds). Returns
// false, having taken nothing, when it leaves the work to the sequential
// path.
bool pack_in_parallel(ByteReader& in, ByteWriter& out, size_t bytes_per_row, bool reverse,
                      BandTable& bands, const kernels::Tier& tier,
                      const ParallelPackSizes& sizes = {});

}  // namespace rast::detail
