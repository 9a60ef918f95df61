// PCX headers for tests, built field by field (the layout is in
// lib/format/pcx_format.hpp). A new builder holds what a reader needs and
// rastpack writes in those fields: manufacturer 0A, version 5, run-length
// encoding, one plane of one bit; every other field is 0 until set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "format/little_endian.hpp"
#include "format/pcx_format.hpp"

namespace rast::test {

class PcxHeaderBuilder {
  public:
    PcxHeaderBuilder() {
        bytes_[pcx::kManufacturer] = pcx::kManufacturerPcx;
        bytes_[pcx::kVersion] = 5;
        bytes_[pcx::kEncoding] = pcx::kRunLengthEncoding;
        bytes_[pcx::kBitsPerPixel] = 1;
        bytes_[pcx::kPlanes] = 1;
    }

    PcxHeaderBuilder& manufacturer(uint8_t v) { return byte(pcx::kManufacturer, v); }
    PcxHeaderBuilder& version(uint8_t v) { return byte(pcx::kVersion, v); }
    PcxHeaderBuilder& encoding(uint8_t v) { return byte(pcx::kEncoding, v); }
    PcxHeaderBuilder& bits_per_pixel(uint8_t v) { return byte(pcx::kBitsPerPixel, v); }
    PcxHeaderBuilder& planes(uint8_t v) { return byte(pcx::kPlanes, v); }
    PcxHeaderBuilder& bytes_per_line(uint16_t v) { return word(pcx::kBytesPerLine, v); }
    PcxHeaderBuilder& palette_entry(size_t i, uint8_t red, uint8_t green, uint8_t blue) {
        byte(pcx::kPalette + 3 * i, red).byte(pcx::kPalette + 3 * i + 1, green);
        return byte(pcx::kPalette + 3 * i + 2, blue);
    }

    // Xmin, Ymin, Xmax, Ymax as stored.
    PcxHeaderBuilder& window(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax) {
        word(pcx::kXmin, xmin).word(pcx::kYmin, ymin);
        return word(pcx::kXmax, xmax).word(pcx::kYmax, ymax);
    }
    // Xmax = width - 1 and Ymax = height - 1, modulo 65536, over Xmin = Ymin = 0.
    PcxHeaderBuilder& size(unsigned width, unsigned height) {
        return window(0, 0, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(height - 1));
    }

    // The band marker and the slots given, the rest of the table 0.
    PcxHeaderBuilder& band_table(std::initializer_list<uint16_t> slots) {
        for (size_t i = 0; i < 4; ++i)
            bytes_[pcx::kBandMarker + i] = static_cast<uint8_t>(pcx::kBandMarkerText[i]);
        return band_slots(slots);
    }
    // Slots without the marker: filler to a reader.
    PcxHeaderBuilder& band_slots(std::initializer_list<uint16_t> slots) {
        size_t k = 0;
        for (uint16_t slot : slots)
            word(pcx::kBandTable + 2 * k++, slot);
        return *this;
    }

    // The 128 header bytes, with `data` behind them.
    std::vector<uint8_t> bytes(const std::vector<uint8_t>& data = {}) const {
        std::vector<uint8_t> file(pcx::kHeaderSize + data.size());
        std::copy_n(bytes_, pcx::kHeaderSize, file.begin());
        std::copy(data.begin(), data.end(), file.begin() + pcx::kHeaderSize);
        return file;
    }

  private:
    PcxHeaderBuilder& byte(size_t at, uint8_t v) {
        bytes_[at] = v;
        return *this;
    }
    PcxHeaderBuilder& word(size_t at, uint16_t v) {
        put_le16(&bytes_[at], v);
        return *this;
    }

    uint8_t bytes_[pcx::kHeaderSize] = {};
};

}  // namespace rast::test
