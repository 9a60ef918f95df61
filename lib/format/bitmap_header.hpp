// The plain bitmap file: an optional 8-byte header, then the rows of the
// image, top row first, each (width + 7) / 8 bytes, eight pixels a byte with
// the leftmost pixel in the top bit. Nothing lies between or after the rows.
//
//   offset  size  content
//        0     2  01 00  marker
//        2     2  01 00  marker
//        4     2  width in pixels, little-endian, unsigned
//        6     2  height in rows, little-endian, unsigned
//
// A file carries the header exactly when its first four bytes are 01 00 01 00.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "format/little_endian.hpp"
#include "rast/error.hpp"

namespace rast {

struct BitmapHeader {
    static constexpr size_t kSize = 8;

    uint16_t width = 0;
    uint16_t height = 0;

    std::array<uint8_t, kSize> bytes() const {
        std::array<uint8_t, kSize> b{0x01, 0x00, 0x01, 0x00};
        put_le16(&b[4], width);
        put_le16(&b[6], height);
        return b;
    }

    // The header held by the first bytes of a file; empty when fewer than 8
    // bytes are given or the marker is not there.
    static std::optional<BitmapHeader> parse(std::span<const uint8_t> first) {
        if (first.size() < kSize || first[0] != 0x01 || first[1] != 0x00 || first[2] != 0x01 ||
            first[3] != 0x00) {
            return std::nullopt;
        }
        return BitmapHeader{get_le16(&first[4]), get_le16(&first[6])};
    }
};

// The sizes rastpack converts, from its options or a bitmap header: 1 to
// 65535 pixels each way. Gives what is wrong with `width` x `height`, or
// nothing. A width of 0 has a code of its own: it makes rows of 0 bytes and
// a row buffer of 0 bytes, a request for nothing, which counts as a failed
// allocation (rastpack reports it with its message for memory).
constexpr std::optional<ErrorCode> size_fault(long long width, long long height) {
    constexpr long long kMaxWidth = 65535;
    constexpr long long kMaxHeight = 65535;
    if (width < 0 || width > kMaxWidth)
        return ErrorCode::width_out_of_range;
    if (width == 0)
        return ErrorCode::width_zero;
    if (height < 1 || height > kMaxHeight)
        return ErrorCode::height_out_of_range;
    return std::nullopt;
}

// Bytes that hold one row of `width` pixels.
constexpr size_t bytes_per_row(size_t width) {
    return width / 8 + (width % 8 != 0 ? 1 : 0);
}

}  // namespace rast
