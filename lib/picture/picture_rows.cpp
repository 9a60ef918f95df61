#include "picture/picture_rows.hpp"

#include <algorithm>
#include <string>

#include "failure.hpp"
#include "format/bitmap_header.hpp"
#include "picture/grey.hpp"

namespace rast::detail {

PictureOutput checked_output(std::uint32_t width, std::uint32_t height, int channels,
                             const PictureSettings& settings) {
    if (const auto fault = size_fault(width, height))
        fail(*fault, *fault == ErrorCode::height_out_of_range ? height : width, Origin::picture);
    if (channels < 1 || channels > 4)
        fail(ErrorCode::channels_out_of_range, channels);
    // The width asked for, or the picture's; the height asked for, or by
    // the picture's aspect from the width asked for, rounded (at least 1).
    const std::uint64_t w = settings.width != 0 ? settings.width : width;
    std::uint64_t h = settings.height;
    if (h == 0) {
        h = settings.width == 0
                ? height
                : std::max<std::uint64_t>(1, (std::uint64_t{height} * w + width / 2) / width);
    }
    if (const auto fault = size_fault(static_cast<long long>(w), static_cast<long long>(h))) {
        fail(*fault, static_cast<std::int64_t>(*fault == ErrorCode::height_out_of_range ? h : w));
    }
    if (settings.threshold < 0 || settings.threshold > 256)
        fail(ErrorCode::threshold_out_of_range, settings.threshold);
    // A value that is none of Dither's, named by its number.
    dither_name(settings.dither);
    return PictureOutput{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                         bytes_per_row(static_cast<std::size_t>(w))};
}

PictureRows::PictureRows(std::uint32_t width, std::uint32_t height, int channels,
                         const PictureSettings& settings)
    : output_(checked_output(width, height, channels, settings)),
      width_(width),
      height_(height),
      channels_(channels),
      grey_(width),
      one_bit_(output_.width, settings.threshold, settings.dither, settings.invert),
      packed_(output_.row_bytes) {
    if (output_.width != width || output_.height != height)
        resize_.emplace(width, height, output_.width, output_.height);
}

void PictureRows::push(std::span<const std::uint8_t> row, Sink& rows) {
    if (broken_)
        fail(ErrorCode::write_failed);
    if (row.size() != std::size_t{width_} * static_cast<std::size_t>(channels_))
        fail(ErrorCode::row_size_mismatch, static_cast<std::int64_t>(row.size()));
    if (rows_ == height_)
        fail(ErrorCode::too_many_rows, height_);
    // Cleared only once every output row of this one is written: a sink
    // that throws leaves it set.
    broken_ = true;
    grey_row(row, channels_, grey_);
    if (resize_)
        resize_->add(grey_, [&](std::span<const std::uint8_t> grey) { put(grey, rows); });
    else
        put(grey_, rows);
    broken_ = false;
    ++rows_;
}

void PictureRows::put(std::span<const std::uint8_t> grey, Sink& rows) {
    one_bit_.row(grey, packed_);
    rows.write(packed_.data(), packed_.size());
}

}  // namespace rast::detail
