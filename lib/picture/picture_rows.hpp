// A picture's rows to a plain bitmap's rows: the steps of rast/picture.hpp
// one after the other, a row at a time. Behind rast::PictureConverter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/area_average.hpp"
#include "picture/one_bit.hpp"
#include "rast/picture.hpp"

namespace rast::detail {

// The output of a picture with its settings, or the Error that refuses them.
PictureOutput checked_output(std::uint32_t width, std::uint32_t height, int channels,
                             const PictureSettings& settings);

class PictureRows {
  public:
    PictureRows(std::uint32_t width, std::uint32_t height, int channels,
                const PictureSettings& settings);

    const PictureOutput& output() const { return output_; }
    std::uint32_t rows_pushed() const { return rows_; }
    void push(std::span<const std::uint8_t> row, Sink& rows);

  private:
    // One output row's greys to one bit, then to the sink.
    void put(std::span<const std::uint8_t> grey, Sink& rows);

    PictureOutput output_;
    std::uint32_t width_, height_;
    int channels_;
    std::uint32_t rows_ = 0;
    // A sink failed inside push(): the rows no longer follow one another.
    bool broken_ = false;
    std::vector<std::uint8_t> grey_;     // the picture row's grey levels
    std::optional<AreaAverage> resize_;  // when the output size is not the picture's
    OneBit one_bit_;
    std::vector<std::uint8_t> packed_;  // the output row
};

}  // namespace rast::detail
