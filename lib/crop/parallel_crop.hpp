// Decoding a large PCX data area on several threads.
//
// The packet grammar lets the data be cut without decoding it: a byte below
// C0 always ends its packet (a literal, or the value after a count byte),
// so the byte after it starts one; and from a packet start, a stretch of
// bytes that are all C0 or above is count and value pairs. Each window of
// the input is cut that way into chunks, and the workers decode each chunk
// once, into a slot of its own. The decoded chunks are then placed in
// order, by the running sum of their lengths: the scan line and column of
// each follow from where the one before it ended, and so does which of its
// bytes are kept. The result is, by construction, the bytes of the
// sequential path.
//
// The steps overlap: while the workers decode one window, one job writes
// the chunks of the window before it and reads the next one. Memory stays
// bounded: two input windows and two sets of slots, whatever the file's
// size. A chunk that decodes to more than its slot holds (a long stretch of
// long runs) is finished by the job that writes it, straight into the
// output; each window is read as large as the last one's ratio of decoded
// to input bytes lets its chunks fit their slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_io.hpp"
#include "crop.hpp"

namespace rast::detail {

// How the work is cut up; tests give small sizes.
struct ParallelCropSizes {
    size_t window = 512 * 1024;  // input bytes a window holds, at most (2 or more)
    size_t chunks = 8;           // chunks a window is cut into, at most (1 or more)
    size_t slot = 64 * 1024;     // decoded bytes a chunk's slot holds
    unsigned workers = 0;        // threads in all; 0: io::worker_count()
};

// The last packet start at or after `from` and at or before `near`, as
// the bytes tell it; `from` must be a packet start.
size_t packet_start_before(std::span<const uint8_t> data, size_t from, size_t near);

// Decodes the data that follows the PCX header from `in` and places it in
// `out` through `cropper`, as cropper.place_all() does, when threads are
// wanted and the data is more than the stream shows at once (or than a
// window holds). Returns false, having taken nothing, when it leaves the
// work to the sequential path.
bool crop_in_parallel(ByteReader& in, ByteWriter& out, ScanLineCropper& cropper,
                      const ParallelCropSizes& sizes = {});

}  // namespace rast::detail
