#include "picture/one_bit.hpp"

#include <algorithm>

namespace rast::detail {

namespace {

// Packs a row of `width` pixels, eight to a byte with the leftmost in the
// top bit, the bits past the width 0: white(x) is asked for each pixel in
// turn, from x = 0 up, once.
template <typename White>
void pack_bits(std::uint32_t width, std::span<std::uint8_t> packed, White&& white) {
    std::uint8_t* out = packed.data();
    unsigned byte = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
        byte = (byte << 1) | (white(x) ? 1u : 0u);
        if (x % 8 == 7) {
            *out++ = static_cast<std::uint8_t>(byte);
            byte = 0;
        }
    }
    if (width % 8 != 0)
        *out = static_cast<std::uint8_t>(byte << (8 - width % 8));
}

// For each cell of the matrix of size N, what 2 N (grey - threshold) must
// reach for white: 255 (2 M + 1 - N).
template <std::size_t N>
constexpr std::array<std::array<int, N>, N> ordered_limits() {
    constexpr auto m = bayer_matrix<N>();
    std::array<std::array<int, N>, N> limits{};
    for (std::size_t y = 0; y < N; ++y) {
        for (std::size_t x = 0; x < N; ++x)
            limits[y][x] = 255 * (2 * m[y][x] + 1 - static_cast<int>(N * N));
    }
    return limits;
}

}  // namespace

OneBit::OneBit(std::uint32_t width, int threshold, Dither dither, bool invert)
    : width_(width), threshold_(threshold), dither_(dither), invert_(invert) {
    if (dither == Dither::floyd_steinberg) {
        here_.assign(std::size_t{width} + 2, 0);
        below_.assign(std::size_t{width} + 2, 0);
    }
}

void OneBit::row(std::span<const std::uint8_t> grey, std::span<std::uint8_t> packed) {
    switch (dither_) {
        case Dither::none:
            threshold_row(grey, packed);
            break;
        case Dither::floyd_steinberg:
            floyd_steinberg_row(grey, packed);
            break;
        case Dither::bayer4:
            ordered_row<4>(grey, packed);
            break;
        case Dither::bayer8:
            ordered_row<8>(grey, packed);
            break;
    }
    if (invert_)
        invert_row(packed);
    ++y_;
}

void OneBit::threshold_row(std::span<const std::uint8_t> grey,
                           std::span<std::uint8_t> packed) const {
    const std::uint8_t* g = grey.data();
    pack_bits(width_, packed, [&](std::uint32_t x) { return g[x] >= threshold_; });
}

void OneBit::floyd_steinberg_row(std::span<const std::uint8_t> grey,
                                 std::span<std::uint8_t> packed) {
    const std::uint8_t* g = grey.data();
    int* here = here_.data();
    int* below = below_.data();
    pack_bits(width_, packed, [&](std::uint32_t x) {
        const int level = g[x] + here[x + 1];
        const bool white = level >= threshold_;
        // Shares rounded down: >> of a negative number is arithmetic.
        const int error = level - (white ? 255 : 0);
        here[x + 2] += (error * 7) >> 4;
        below[x] += (error * 3) >> 4;
        below[x + 1] += (error * 5) >> 4;
        below[x + 2] += error >> 4;
        return white;
    });
    here_.swap(below_);
    std::fill(below_.begin(), below_.end(), 0);
}

template <std::size_t N>
void OneBit::ordered_row(std::span<const std::uint8_t> grey, std::span<std::uint8_t> packed) const {
    static constexpr auto kLimits = ordered_limits<N>();
    const std::array<int, N>& limits = kLimits[y_ % N];
    constexpr int kTwiceCells = 2 * static_cast<int>(N * N);
    const std::uint8_t* g = grey.data();
    pack_bits(width_, packed,
              [&](std::uint32_t x) { return kTwiceCells * (g[x] - threshold_) >= limits[x % N]; });
}

void OneBit::invert_row(std::span<std::uint8_t> packed) const {
    for (std::uint8_t& byte : packed)
        byte = static_cast<std::uint8_t>(~byte);
    // The bits past the width stay 0.
    if (const std::uint32_t used = width_ % 8; used != 0)
        packed.back() &= static_cast<std::uint8_t>(0xFF00u >> used);
}

}  // namespace rast::detail
