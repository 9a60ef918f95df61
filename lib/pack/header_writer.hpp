// The 128-byte PCX header that rastpack writes, and the band table it carries.
//
//   offset size  field                 written
//        0    1  manufacturer          0A
//        1    1  version               5
//        2    1  encoding              1 (run-length packets)
//        3    1  bits per pixel        1
//        4    2  Xmin, Ymin            0, 0
//        8    2  Xmax                  width - 1
//       10    2  Ymax                  height - 1
//       12    4  resolution            640, 200 whatever the image size
//       16   48  16-entry RGB palette  entry 0 black, entry 1 white, rest 0
//       64    1  reserved              E7
//       65    1  planes                1
//       66    2  bytes per line        bytes per row, exactly (not made even)
//       68    2  palette info          1
//       70    4  reserved              0
//       74    4  band marker           "PCXX"
//       78   50  band table            25 little-endian 16-bit slots
//
// A 1 bit is therefore palette entry 1, white; a 0 bit entry 0, black. The
// packed rows follow the header directly, with no padding and no trailer.
//
// The band table lets a reader seek to any band of 64 rows without decoding
// the rows before it: slot k holds the packed size of rows 64k+1 to 64k+64,
// so band k starts at offset 128 + slot 0 + ... + slot k-1. Only complete
// bands are recorded; a zero slot means "not recorded", and so do all after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_io.hpp"
#include "pcx_format.hpp"

namespace rast {

class PcxHeader {
  public:
    using Bytes = std::array<uint8_t, pcx::kHeaderSize>;

    PcxHeader();

    // Puts the image size into the header and writes all 128 bytes, band
    // table as it stands, at the output's current position.
    void write_header(ByteWriter& out, unsigned width, unsigned height, unsigned bytes_per_row);

    void set_band_slot(size_t slot, uint16_t packed_size);

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Adds up the packed size of each band of 64 rows and records each complete
// band's total in the header, for the first 25 bands.
class BandTable {
  public:
    explicit BandTable(PcxHeader& header) : header_(header) {}

    void account_row(size_t packed_size);

  private:
    PcxHeader& header_;
    size_t next_slot_ = 0;
    size_t rows_in_band_ = 0;
    // Wide enough for a band of 64 rows of 16384 packed bytes each.
    uint32_t bytes_in_band_ = 0;
};

}  // namespace rast
