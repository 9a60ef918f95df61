// The reading side of the library over the project's own byte streams:
// headers as values, the band-table check, random access by band. The
// public calls (rast/rast.hpp) wrap these around memory and std::istream;
// rastinfo calls them on files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "format/pcx_header.hpp"
#include "io/byte_io.hpp"
#include "rast/rast.hpp"

namespace rast::detail {

// Reads the 128-byte header; fewer bytes throw Error (header_cut_short).
PcxInfo read_pcx_header(ByteReader& in);

// The bitmap header at the start of `in`, read and skipped when it is there;
// without one, the sizes rastpack takes by default.
BitmapInfo read_bitmap_header(ByteReader& in);
// Complete rows and the bytes of a cut last one, from data_bytes.
void count_rows(BitmapInfo& info);

// Reads a plain bitmap file to its end.
BitmapInfo inspect_bitmap(ByteReader& in);

// Decodes the data that follows a header already read, to its end.
BandCheck check_data(const PcxInfo& header, ByteReader& data);

// Reads the header and checks the data behind it.
BandCheck check_bands(ByteReader& in);

// Where decoding begins for row `first`: the start of its band when the
// table reaches it, otherwise that of the last band the table gives.
struct RowStart {
    uint32_t row = 0;
    uint64_t offset = 0;
};
RowStart start_for(const PcxInfo& header, uint64_t first);

// Decodes rows first to first + count - 1 from `data`, which begins at
// `start`. Throws Error for a header that is not run-length or has 0 bytes
// per line.
Rows decode_rows(const PcxInfo& header, RowStart start, ByteReader& data, uint64_t first,
                 size_t count);

// The checks decode_rows() makes, for callers that must make them before
// positioning their input.
void check_readable(const PcxInfo& header);

}  // namespace rast::detail
