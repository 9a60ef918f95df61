// Facts about the PCX file that both programs share. The writer of the
// header and the packets lives in lib/pack/ (header_writer.hpp, row_encoder.hpp),
// where the layout and the packet grammar are described in full.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rast::pcx {

constexpr size_t kHeaderSize = 128;

// Header fields, by byte offset. Every 16-bit field is little-endian.
constexpr size_t kManufacturer = 0;
constexpr size_t kVersion = 1;
constexpr size_t kEncoding = 2;
constexpr size_t kBitsPerPixel = 3;
constexpr size_t kXmin = 4;
constexpr size_t kYmin = 6;
constexpr size_t kXmax = 8;
constexpr size_t kYmax = 10;
constexpr size_t kHorizontalDpi = 12;
constexpr size_t kVerticalDpi = 14;
constexpr size_t kPalette = 16;
constexpr size_t kReserved = 64;
constexpr size_t kPlanes = 65;
constexpr size_t kBytesPerLine = 66;
constexpr size_t kPaletteInfo = 68;
constexpr size_t kBandMarker = 74;
constexpr size_t kBandTable = 78;
constexpr size_t kBandSlots = 25;
constexpr size_t kRowsPerBand = 64;

constexpr uint8_t kRunLengthEncoding = 1;

// Packets: a byte with both top bits set is a count byte (count in the low six
// bits) followed by the value byte; any other byte stands for itself once.
constexpr uint8_t kCountBits = 0xC0;
constexpr unsigned kMaxCount = 63;

constexpr bool is_count_byte(uint8_t b) {
    return (b & kCountBits) == kCountBits;
}

}  // namespace rast::pcx
