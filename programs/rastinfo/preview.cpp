/*
 * Shrinks a 1-bit image to braille dots while its bytes come in. begin() fixes the scale and must
 * come before the first bytes(), which gathers pieces into whole rows. A full row is added to the
 * black counts of its dots, and once four dot rows are in, the counts become one line of text and
 * start again from zero. finish() pushes a partial row and a partial line through the same steps.
 */
#include "rastinfo/preview.hpp"

#include <algorithm>

namespace rast::rastinfo {

namespace {

constexpr size_t kDotRows = 4;  // a braille character: 2 dots across, 4 down

// The bit of braille dot (x, y) in U+2800 + bits: dots 1-3 and 4-6 are the
// top three rows of the left and right column, dots 7 and 8 the bottom row.
constexpr uint8_t dot_bit(size_t x, size_t y) {
    // Dots 7 and 8 break the column order, so they are chosen by hand. Above them (1, 2) gives bit
    // 2 + 3 = 5, which is dot 6.
    if (y == 3)
        return x == 0 ? 0x40 : 0x80;
    return static_cast<uint8_t>(1u << (y + 3 * x));
}

void append_braille(std::string& out, uint8_t bits) {
    // The range U+2800 to U+28FF takes three bytes in UTF-8: bits 0xFF give U+28FF, written E2 A3
    // BF.
    const unsigned cp = 0x2800u + bits;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

Preview::Preview(size_t columns, Line line) : columns_(columns), line_(std::move(line)) {}

void Preview::begin(size_t width, int white_bit) {
    width_ = width;
    row_bytes_ = (width + 7) / 8;
    // Only a white bit of 0 makes 1 black, so -1 falls in with 1.
    black_bit_ = white_bit == 0 ? 1 : 0;
    const size_t dots = 2 * columns_;
    // Rounded up, so that the picture fits: 650 pixels in 80 columns (160 dots) give scale 5,
    // hence 130 dots or 65 characters.
    scale_ = std::max<size_t>(1, (width + dots - 1) / dots);
    dots_across_ = (width + scale_ - 1) / scale_;
    row_.assign(row_bytes_, white_byte());
    black_.assign(kDotRows * dots_across_, 0);
}

void Preview::bytes(std::span<const uint8_t> data) {
    // With a row size of 0, as before begin(), nothing would be consumed and the loop would not
    // end.
    while (!data.empty() && row_bytes_ > 0) {
        const size_t take = std::min(data.size(), row_bytes_ - row_fill_);
        std::copy_n(data.begin(), take, row_.begin() + static_cast<std::ptrdiff_t>(row_fill_));
        row_fill_ += take;
        data = data.subspan(take);
        if (row_fill_ == row_bytes_)
            row_done();
    }
}

void Preview::row_done() {
    const size_t dot_row = rows_in_line_ / scale_;
    uint32_t* counts = black_.data() + dot_row * dots_across_;
    // Counting stops at the width, so padding bits in the last byte have no effect.
    for (size_t x = 0; x < width_; ++x) {
        const unsigned bit = (row_[x / 8] >> (7 - x % 8)) & 1u;
        if (bit == black_bit_)
            ++counts[x / scale_];
    }
    row_fill_ = 0;
    // What a cut last row lacks stays white.
    std::fill(row_.begin(), row_.end(), white_byte());
    if (++rows_in_line_ == kDotRows * scale_)
        line_done();
}

void Preview::line_done() {
    std::string text;
    // With an odd number of dots the last character keeps its right column blank.
    for (size_t c = 0; c < (dots_across_ + 1) / 2; ++c) {
        uint8_t bits = 0;
        for (size_t dx = 0; dx < 2; ++dx) {
            const size_t x = 2 * c + dx;
            if (x >= dots_across_)
                continue;
            // Dots at the right edge may cover fewer pixels: 10 pixels at scale 3 leave 1 for the
            // fourth dot.
            const size_t across = std::min(scale_, width_ - x * scale_);
            for (size_t y = 0; y < kDotRows; ++y) {
                // The inner min keeps the unsigned subtraction from wrapping: 4 rows at scale 3
                // give heights 3, 1, 0 and 0.
                const size_t down =
                    std::min(scale_, rows_in_line_ - std::min(rows_in_line_, y * scale_));
                const uint32_t black = black_[y * dots_across_ + x];
                // Without the height test an absent dot row would pass as 0 >= 0 and print black.
                if (down > 0 && 2 * black >= across * down)
                    bits |= dot_bit(dx, y);
            }
        }
        append_braille(text, bits);
    }
    line_(text + "\n");
    rows_in_line_ = 0;
    std::fill(black_.begin(), black_.end(), 0);
}

void Preview::finish() {
    if (row_fill_ > 0)
        row_done();
    if (rows_in_line_ > 0)
        line_done();
}

}  // namespace rast::rastinfo
