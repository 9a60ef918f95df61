// The PCX -> bitmap direction over the project's byte streams: what both
// rastcrop and the library's crop() run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crop/packet_reader.hpp"
#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"

namespace rast::detail {

// Cuts decoded PCX data into rows: of every scan line it keeps the first
// bytes_per_row bytes and drops the rest, the padding. Only a column counter
// finds the scan-line boundaries, so a run may cross from one scan line into
// the next. A scan-line length of 0 or 1 keeps every byte, and so does one
// below bytes_per_row (no padding is added).
class ScanLineCropper {
  public:
    // Whole packets are decoded by `tier`: the processor's best unless a
    // test names one.
    ScanLineCropper(size_t bytes_per_row, size_t scan_line_length,
                    const kernels::Tier& tier = kernels::best())
        : tier_(tier),
          line_(scan_line_length < 1 ? 1 : scan_line_length),
          keep_(bytes_per_row < line_ ? bytes_per_row : line_) {}

    // Places `count` decoded copies of `value`.
    void place(uint8_t value, size_t count, ByteWriter& out) {
        while (count > 0) {
            size_t n;
            if (column_ < keep_) {
                n = keep_ - column_ < count ? keep_ - column_ : count;
                if (n == 1) {
                    out.put(value);
                } else {
                    out.fill(value, n);
                }
            } else {
                n = line_ - column_ < count ? line_ - column_ : count;
            }
            column_ += n;
            count -= n;
            if (column_ == line_)
                column_ = 0;
        }
    }

    // Places every packet that `in` holds, up to the end of the data.
    void place_all(ByteReader& in, ByteWriter& out);

    size_t column() const { return column_; }

    // The most input that place_all() decodes between two checks of the
    // room in the output buffer.
    static constexpr size_t kPiece = 1024;

  private:
    const kernels::Tier& tier_;
    size_t line_;  // scan-line length, at least 1: the column counter's period
    size_t keep_;  // leading bytes of each scan line that are written
    size_t column_ = 0;
};

// Converts the whole input: checks the PCX header, writes the bitmap header
// and the cropped rows.
void crop(ByteReader& in, ByteWriter& out);
// The same with the inner loops of `tier`.
void crop(ByteReader& in, ByteWriter& out, const kernels::Tier& tier);

}  // namespace rast::detail
