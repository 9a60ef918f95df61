// The PCX -> bitmap direction over the project's byte streams: what both
// rastcrop and the library's crop() run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/scan_lines.hpp"
#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"

namespace rast::detail {

// Cuts decoded PCX data into rows by the scan-line rule
// (format/scan_lines.hpp), straight into the writer's buffer.
class ScanLineCropper {
  public:
    // Whole packets are decoded by `tier`: the processor's best unless a
    // test names one.
    ScanLineCropper(size_t bytes_per_row, size_t scan_line_length,
                    const kernels::Tier& tier = kernels::best())
        : tier_(tier), cutter_(bytes_per_row, scan_line_length) {}

    // Places `count` decoded copies of `value`.
    void place(uint8_t value, size_t count, ByteWriter& out);

    // Places every packet that `in` holds, up to the end of the data.
    void place_all(ByteReader& in, ByteWriter& out);

    size_t column() const { return cutter_.column(); }

    // The most input that place_all() decodes between two checks of the
    // room in the output buffer.
    static constexpr size_t kPiece = 1024;

  private:
    const kernels::Tier& tier_;
    pcx::ScanLineCutter cutter_;
};

// Converts the whole input: checks the PCX header, writes the bitmap header
// and the cropped rows.
void crop(ByteReader& in, ByteWriter& out);
// The same with the inner loops of `tier`.
void crop(ByteReader& in, ByteWriter& out, const kernels::Tier& tier);

}  // namespace rast::detail
