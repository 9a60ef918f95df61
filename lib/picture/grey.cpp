/*
 * Turns one picture row into grey levels: the channel count picks the loop once per row, and the
 * length of `grey` sets how many pixels are read, so `pixels` must hold `channels` times as many
 * bytes.
 */
#include "picture/grey.hpp"

#include <algorithm>
#include <cstddef>

namespace rast::detail {

void grey_row(std::span<const std::uint8_t> pixels, int channels, std::span<std::uint8_t> grey) {
    const std::uint8_t* p = pixels.data();
    switch (channels) {
        case 1:
            std::copy_n(p, grey.size(), grey.begin());
            break;
        case 2:
            for (std::uint8_t& g : grey) {
                // Black at alpha 128 gives (0 + 127 * 255 + 127) / 255 = 127.
                g = over_white(p[0], p[1]);
                p += 2;
            }
            break;
        case 3:
            for (std::uint8_t& g : grey) {
                g = luma(p[0], p[1], p[2]);
                p += 3;
            }
            break;
        // Any count but 1 to 3 is read as four bytes a pixel; checked_output() has already refused
        // those outside 1 to 4.
        default:
            for (std::uint8_t& g : grey) {
                g = over_white(luma(p[0], p[1], p[2]), p[3]);
                p += 4;
            }
            break;
    }
}

}  // namespace rast::detail
