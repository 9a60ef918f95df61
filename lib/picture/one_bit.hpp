// Grey levels to one bit a pixel, a row at a time: the threshold, the
// dithering and invert (rast/picture.hpp, step 4), the bits packed as a
// plain bitmap's row holds them (step 5). The same bits as the page's
// oneBit() in web/picture.js, the JavaScript the page ran before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rast/picture.hpp"

namespace rast::detail {

// The ordered matrix of size n (a power of 2 up to 8): M(1) = [0], and M(2m)
// is M(m) made [4M, 4M + 2; 4M + 3, 4M + 1] block by block.
template <std::size_t N>
constexpr std::array<std::array<int, N>, N> bayer_matrix() {
    std::array<std::array<int, N>, N> m{};
    for (std::size_t size = 1; size < N; size *= 2) {
        const std::array<std::array<int, N>, N> smaller = m;
        constexpr int kQuarter[2][2] = {{0, 2}, {3, 1}};
        for (std::size_t y = 0; y < 2 * size; ++y) {
            for (std::size_t x = 0; x < 2 * size; ++x)
                m[y][x] = 4 * smaller[y % size][x % size] + kQuarter[y / size][x / size];
        }
    }
    return m;
}

class OneBit {
  public:
    // `threshold` and `dither` are valid (picture_output() has checked them).
    OneBit(std::uint32_t width, int threshold, Dither dither, bool invert);

    // The next row: width grey levels into (width + 7) / 8 bytes, the
    // leftmost pixel in the top bit, 1 white, the bits past the width 0.
    void row(std::span<const std::uint8_t> grey, std::span<std::uint8_t> packed);

  private:
    void threshold_row(std::span<const std::uint8_t> grey, std::span<std::uint8_t> packed) const;
    void floyd_steinberg_row(std::span<const std::uint8_t> grey, std::span<std::uint8_t> packed);
    template <std::size_t N>
    void ordered_row(std::span<const std::uint8_t> grey, std::span<std::uint8_t> packed) const;
    void invert_row(std::span<std::uint8_t> packed) const;

    std::uint32_t width_;
    int threshold_;
    Dither dither_;
    bool invert_;
    std::uint32_t y_ = 0;  // rows made so far
    // Floyd-Steinberg: the errors given to this row and to the next, that
    // of pixel x at x + 1 (a pixel's share down left falls on x - 1).
    std::vector<int> here_;
    std::vector<int> below_;
};

}  // namespace rast::detail
