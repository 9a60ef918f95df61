// Resampling a picture's grey levels to another size by one integer area
// average, a row at a time (rast/picture.hpp, step 3).
//
// The picture is W x H, the output w x h. Across, positions are counted
// in 1/w of a picture pixel: picture column i covers [i w, (i + 1) w) and
// output column x covers [x W, (x + 1) W), W units, the same width as the
// w units of a picture column times W / w. Down the same with 1/h. The
// overlap of a picture pixel with an output pixel is the product of the
// two, an integer; over one output pixel they sum to W H, and its grey is
// the rounded average (sum of overlap x grey + W H div 2) div (W H).
//
// Only what the current output row needs is kept: one row of sums across
// (a picture row's, at most 255 W each) and one row of sums down (at most
// 255 W H, which 64 bits hold for any sizes up to 65535).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace rast::detail {

class AreaAverage {
  public:
    AreaAverage(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t width,
                std::uint32_t height);

    // Takes the grey levels of the next picture row (picture_width of
    // them) and calls emit(row) with the grey levels of each output row
    // that it completes, in order: none, one or several.
    template <typename Emit>
    void add(std::span<const std::uint8_t> grey, Emit&& emit) {
        across(grey);
        const std::uint64_t top = std::uint64_t{row_} * height_;
        const std::uint64_t bottom = top + height_;
        while (out_row_ < height_) {
            const std::uint64_t first = std::uint64_t{out_row_} * picture_height_;
            if (first >= bottom)
                break;  // the next output row begins in the next picture row
            const std::uint64_t last = first + picture_height_;
            down(std::min(last, bottom) - std::max(first, top));
            if (last > bottom)
                break;  // the output row goes on into the next picture row
            emit(std::span<const std::uint8_t>(finish_row()));
            ++out_row_;
        }
        ++row_;
    }

  private:
    // sums_across_[x]: the picture row's greys weighed by their overlap across.
    void across(std::span<const std::uint8_t> grey);
    // Adds sums_across_ weighed by `overlap` down to sums_down_.
    void down(std::uint64_t overlap);
    // The averages of sums_down_, which starts again from 0.
    const std::vector<std::uint8_t>& finish_row();

    std::uint64_t picture_width_, picture_height_, width_, height_;
    std::uint32_t row_ = 0;      // picture rows taken
    std::uint32_t out_row_ = 0;  // output rows given
    std::vector<std::uint64_t> sums_across_;
    std::vector<std::uint64_t> sums_down_;
    std::vector<std::uint8_t> out_;
};

}  // namespace rast::detail
