// A picture of a 1-bit image on the terminal, in Unicode braille
// characters: each character holds 2 x 4 dots, and each dot stands for a
// square of pixels, set where at least half of them are black. Rows are
// taken as they come and each line of characters is handed on as soon as
// its rows are in, so the memory it takes does not grow with the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rast/rast.hpp"

namespace rast::rastinfo {

// Takes the image as inspect() hands it over (rast::RowReceiver).
class Preview final : public RowReceiver {
  public:
    using Line = std::function<void(const std::string& line)>;

    // At most `columns` (at least 1) characters a line; `line` gets each line, with its
    // newline.
    Preview(size_t columns, Line line);

    // The image: `width` pixels a row, (width + 7) / 8 bytes, the leftmost
    // pixel in the top bit; bits of value `white_bit` are white (-1: 1).
    void begin(size_t width, int white_bit) override;
    // The rows' bytes, in order and in pieces.
    void bytes(std::span<const uint8_t> data) override;
    // Draws the last line; a row cut short counts with the pixels it has.
    void finish();

    // Pixels across and down one dot: the width shrunk to the columns, never
    // enlarged. Valid after begin().
    size_t scale() const { return scale_; }

  private:
    void row_done();
    void line_done();
    uint8_t white_byte() const { return black_bit_ == 0 ? 0xFF : 0x00; }

    size_t columns_;
    Line line_;
    size_t width_ = 0;
    size_t row_bytes_ = 0;
    uint8_t black_bit_ = 0;
    size_t scale_ = 1;
    size_t dots_across_ = 0;
    std::vector<uint8_t> row_;     // the row being gathered
    size_t row_fill_ = 0;          // its bytes so far
    size_t rows_in_line_ = 0;      // rows gathered into the current line
    std::vector<uint32_t> black_;  // black pixels of each dot of the line, 4 dot rows
};

}  // namespace rast::rastinfo
