#include "picture/area_average.hpp"

namespace rast::detail {

AreaAverage::AreaAverage(std::uint32_t picture_width, std::uint32_t picture_height,
                         std::uint32_t width, std::uint32_t height)
    : picture_width_(picture_width),
      picture_height_(picture_height),
      width_(width),
      height_(height),
      sums_across_(width),
      sums_down_(width),
      out_(width) {}

void AreaAverage::across(std::span<const std::uint8_t> grey) {
    const std::uint8_t* g = grey.data();
    for (std::uint64_t x = 0; x < width_; ++x) {
        // Output column x covers [first, last): from picture column `left`,
        // which holds `first`, to `right`, which holds last - 1.
        const std::uint64_t first = x * picture_width_;
        const std::uint64_t last = first + picture_width_;
        const std::uint64_t left = first / width_;
        const std::uint64_t right = (last - 1) / width_;
        if (left == right) {
            // Inside one picture column (always so when upscaling).
            sums_across_[x] = picture_width_ * g[left];
            continue;
        }
        // The columns between the two ends lie wholly inside, width_ each.
        std::uint64_t inside = 0;
        for (std::uint64_t i = left + 1; i < right; ++i)
            inside += g[i];
        sums_across_[x] = ((left + 1) * width_ - first) * g[left] + width_ * inside +
                          (last - right * width_) * g[right];
    }
}

void AreaAverage::down(std::uint64_t overlap) {
    for (std::uint64_t x = 0; x < width_; ++x)
        sums_down_[x] += overlap * sums_across_[x];
}

const std::vector<std::uint8_t>& AreaAverage::finish_row() {
    const std::uint64_t area = picture_width_ * picture_height_;
    for (std::uint64_t x = 0; x < width_; ++x) {
        out_[x] = static_cast<std::uint8_t>((sums_down_[x] + area / 2) / area);
        sums_down_[x] = 0;
    }
    return out_;
}

}  // namespace rast::detail
