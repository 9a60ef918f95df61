// The public picture calls (rast/picture.hpp): the names of the
// ditherings, the output of a picture's settings, the converter a row at a
// time, and the whole picture to a plain bitmap file, over
// picture/picture_rows.hpp. A file of its own, as each of the public calls'
// files: only what converts pictures links it.
#include <new>
#include <string>

#include "failure.hpp"
#include "io/memory_io.hpp"
#include "picture/picture_rows.hpp"
#include "rast/picture.hpp"

namespace rast {

Dither dither_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kDitherNames.size(); ++i) {
        if (name == kDitherNames[i])
            return static_cast<Dither>(i);
    }
    detail::fail(detail::Failure{ErrorCode::unknown_dither, 0, detail::Origin::options, name});
}

std::string_view dither_name(Dither dither) {
    const auto n = static_cast<int>(dither);
    if (n < 0 || n >= static_cast<int>(kDitherNames.size())) {
        const std::string number = std::to_string(n);
        detail::fail(
            detail::Failure{ErrorCode::unknown_dither, 0, detail::Origin::options, number});
    }
    return kDitherNames[static_cast<std::size_t>(n)];
}

PictureOutput picture_output(std::uint32_t width, std::uint32_t height, int channels,
                             const PictureSettings& settings) {
    return detail::checked_output(width, height, channels, settings);
}

struct PictureConverter::State {
    detail::PictureRows rows;
};

PictureConverter::PictureConverter(std::uint32_t width, std::uint32_t height, int channels,
                                   const PictureSettings& settings) {
    // The settings are refused before any memory is asked for.
    detail::checked_output(width, height, channels, settings);
    try {
        state_ = std::make_unique<State>(State{{width, height, channels, settings}});
    } catch (const std::bad_alloc&) {
        detail::fail(ErrorCode::out_of_memory);
    }
}

PictureConverter::~PictureConverter() = default;
PictureConverter::PictureConverter(PictureConverter&&) noexcept = default;
PictureConverter& PictureConverter::operator=(PictureConverter&&) noexcept = default;

const PictureOutput& PictureConverter::output() const {
    return state_->rows.output();
}

BitmapHeaderBytes PictureConverter::header() const {
    return bitmap_header(output().width, output().height);
}

void PictureConverter::push_row(std::span<const std::uint8_t> row, Sink& rows) {
    state_->rows.push(row, rows);
}

std::uint32_t PictureConverter::rows_pushed() const {
    return state_->rows.rows_pushed();
}

void picture_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    int channels, const PictureSettings& settings, Sink& bitmap) {
    PictureConverter converter(width, height, channels, settings);
    // In 64 bits: the product of the sizes may not fit a size_t of 32.
    const std::uint64_t row_size = std::uint64_t{width} * static_cast<std::uint64_t>(channels);
    if (pixels.size() != row_size * height)
        detail::fail(ErrorCode::pixels_size_mismatch, static_cast<std::int64_t>(pixels.size()));
    const BitmapHeaderBytes header = converter.header();
    bitmap.write(header.data(), header.size());
    for (std::uint32_t y = 0; y < height; ++y)
        converter.push_row(pixels.subspan(y * row_size, row_size), bitmap);
    bitmap.close();
}

Bytes picture_bitmap(std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height, int channels, const PictureSettings& settings) {
    Bytes result;
    io::MemorySink out(result);
    picture_bitmap(pixels, width, height, channels, settings, out);
    return result;
}

}  // namespace rast
