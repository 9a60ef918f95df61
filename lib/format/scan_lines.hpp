// The scan lines of decoded PCX data as rastcrop cuts them into rows: the
// one statement of the rule, for the crop, read_rows(), the inspection and
// what it says rastcrop will write.
//
// The decoded data (pcx_packets.hpp) is scan lines of L = bytes per line
// bytes, one after another (pcx_format.hpp). Of each scan line the first
// min(bytes per row, L) bytes are a row and the rest is padding, which is
// dropped; a scan line shorter than a row keeps all its bytes (no padding
// is added). Only a column counter finds the scan-line boundaries, so a run
// may cross from one scan line into the next. A scan-line length of 0 is
// taken as 1: every byte is kept, unless a row holds no byte (width 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rast::pcx {

class ScanLineCutter {
  public:
    constexpr ScanLineCutter(size_t bytes_per_row, size_t bytes_per_line)
        : line_(bytes_per_line < 1 ? 1 : bytes_per_line),
          keep_(bytes_per_row < line_ ? bytes_per_row : line_) {}

    // The scan-line length, at least 1: the column counter's period.
    constexpr size_t line() const { return line_; }
    // The leading bytes of each scan line that are kept: the row's.
    constexpr size_t keep() const { return keep_; }
    // Every decoded byte is kept: no padding (as rastpack writes files).
    constexpr bool keeps_all() const { return keep_ == line_; }
    // Where the next decoded byte falls in its scan line.
    constexpr size_t column() const { return column_; }

    // Of the first `decoded` decoded bytes of the data, the ones kept.
    constexpr uint64_t kept(uint64_t decoded) const {
        const uint64_t tail = decoded % line_;
        return decoded / line_ * keep_ + (tail < keep_ ? tail : keep_);
    }

    // Goes over `count` decoded bytes from the column, in stretches that
    // each lie inside one scan line and are all kept or all dropped:
    // `stretch(n, kept)` for each, then `line_end()` when the stretch
    // completes its scan line.
    template <typename Stretch, typename LineEnd>
    void walk(size_t count, Stretch&& stretch, LineEnd&& line_end) {
        while (count > 0) {
            const bool kept = column_ < keep_;
            const size_t room = (kept ? keep_ : line_) - column_;
            const size_t n = room < count ? room : count;
            stretch(n, kept);
            column_ += n;
            count -= n;
            if (column_ == line_) {
                column_ = 0;
                line_end();
            }
        }
    }
    template <typename Stretch>
    void walk(size_t count, Stretch&& stretch) {
        const auto no_line_end = [] {};
        walk(count, stretch, no_line_end);
    }

    // Cuts the padding out of `n` freshly decoded bytes at `data`, in place:
    // the kept bytes move down over the dropped ones. Returns the end of the
    // kept bytes. Without padding nothing moves and only the column goes on.
    uint8_t* cut(uint8_t* data, size_t n) {
        if (keeps_all()) {
            column_ = (column_ + n) % line_;
            return data + n;
        }
        uint8_t* to = data;
        const uint8_t* from = data;
        const auto move_down = [&](size_t k, bool kept) {
            if (kept) {
                if (to != from)
                    std::memmove(to, from, k);
                to += k;
            }
            from += k;
        };
        walk(n, move_down);
        return to;
    }

  private:
    size_t line_;
    size_t keep_;
    size_t column_ = 0;
};

}  // namespace rast::pcx
