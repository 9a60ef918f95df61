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
#include "rast/stream.hpp"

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

// Follows the packets of the data through the bands that the header
// records, one packet a call: each band closes with the packet that
// completes its 64th scan line (of bytes per line).
class BandMeasure {
  public:
    explicit BandMeasure(const PcxInfo& header);

    void packet(const pcx::PacketSplitter::Packet& p) {
        packed_ += p.bytes;
        decoded_ += p.count;
        if (decoded_ >= band_end_)
            close_bands();
    }

    // The check of the data so far, taken as all of it; `inside_packet`:
    // its last byte is a count byte without its value.
    BandCheck finish(bool inside_packet) const;

  private:
    void close_bands();

    BandCheck check_;
    uint64_t line_length_;
    uint64_t band_bytes_;
    uint64_t band_end_ = 0;  // decoded bytes that complete band next_
    size_t next_ = 0;        // the band being measured
    uint64_t band_start_ = 0;
    uint64_t packed_ = 0;
    uint64_t decoded_ = 0;
};

// Decodes the data that follows a header already read, to its end.
BandCheck check_data(const PcxInfo& header, ByteReader& data);

// Reads the header and checks the data behind it.
BandCheck check_bands(ByteReader& in);

// Rows first to first + count - 1 of the PCX file that begins at the
// current position of `file`: the header is read, and decoding starts at
// the band that holds row `first` (rast::read_rows()). An input that cannot
// tell its position, or cannot get to the band, throws Error
// (input_not_seekable); a band table that points behind the end of the
// data gives no rows. Throws Error for a header that is cut short, is not
// run-length or has 0 bytes per line.
Rows read_rows(SeekableSource& file, uint64_t first, size_t count);

}  // namespace rast::detail
