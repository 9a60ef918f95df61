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
    for (std::uint64_t x = 0; x < width_; ++x) {
        const std::uint64_t first = x * picture_width_;
        const std::uint64_t last = first + picture_width_;
        std::uint64_t sum = 0;
        // Picture columns from the one that holds `first` up to the one
        // that holds last - 1.
        for (std::uint64_t i = first / width_; i * width_ < last; ++i) {
            const std::uint64_t overlap =
                std::min(last, (i + 1) * width_) - std::max(first, i * width_);
            sum += overlap * grey[i];
        }
        sums_across_[x] = sum;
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
