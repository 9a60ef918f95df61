// Writes the 128-byte PCX header (its layout and the band table:
// lib/format/pcx_format.hpp) and accounts the packed rows into the band table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/pcx_format.hpp"
#include "io/byte_io.hpp"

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
