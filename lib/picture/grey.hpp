// The grey level of each pixel of a picture row: the first step from a
// picture to one bit (rast/picture.hpp).
#pragma once

#include <cstdint>
#include <span>

namespace rast::detail {

// The luma of Rec. 601, rounded to the nearest integer (halves up).
constexpr std::uint8_t luma(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// A grey level seen over white through the alpha `alpha`, rounded.
constexpr std::uint8_t over_white(unsigned grey, unsigned alpha) {
    return static_cast<std::uint8_t>((alpha * grey + (255 - alpha) * 255 + 127) / 255);
}

// The grey levels of `grey.size()` pixels of `channels` (1 to 4) bytes each
// at `pixels`: grey, grey and alpha, RGB, RGBA.
void grey_row(std::span<const std::uint8_t> pixels, int channels, std::span<std::uint8_t> grey);

}  // namespace rast::detail
