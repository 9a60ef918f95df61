/*
 * Decodes the fixed-offset fields of a PCX header into a PcxInfo, then derives the list of bands
 * from its band table. Field values are copied as found, without a check of their range. Band
 * offsets are not read from the header but summed from the sizes in the table.
 */
#include "format/pcx_header.hpp"

#include <algorithm>
#include <string_view>

#include "format/little_endian.hpp"

namespace rast::detail {

PcxInfo parse_pcx_header(std::span<const uint8_t> b) {
    PcxInfo h;
    h.manufacturer = b[pcx::kManufacturer];
    h.version = b[pcx::kVersion];
    h.encoding = b[pcx::kEncoding];
    h.bits_per_pixel = b[pcx::kBitsPerPixel];
    h.xmin = get_le16(&b[pcx::kXmin]);
    h.ymin = get_le16(&b[pcx::kYmin]);
    h.xmax = get_le16(&b[pcx::kXmax]);
    h.ymax = get_le16(&b[pcx::kYmax]);
    h.horizontal_resolution = get_le16(&b[pcx::kHorizontalDpi]);
    h.vertical_resolution = get_le16(&b[pcx::kVerticalDpi]);
    for (size_t i = 0; i < h.palette.size(); ++i) {
        // Entries are packed three bytes apart, so entry 2 starts 6 bytes into the palette.
        const uint8_t* entry = &b[pcx::kPalette + 3 * i];
        h.palette[i] = Rgb{entry[0], entry[1], entry[2]};
    }
    h.reserved = b[pcx::kReserved];
    h.planes = b[pcx::kPlanes];
    h.bytes_per_line = get_le16(&b[pcx::kBytesPerLine]);
    h.palette_info = get_le16(&b[pcx::kPaletteInfo]);
    std::copy_n(&b[pcx::kFiller], h.filler.size(), h.filler.begin());
    const std::string_view marker = pcx::kBandMarkerText;
    h.has_band_marker = std::equal(marker.begin(), marker.end(), &b[pcx::kBandMarker]);
    for (size_t k = 0; k < h.band_slots.size(); ++k)
        h.band_slots[k] = get_le16(&b[pcx::kBandTable + 2 * k]);
    // Without the marker those bytes are filler, whatever they hold. With it,
    // the first empty slot ends the table.
    uint64_t offset = pcx::kHeaderSize;
    // A band starts where the one before it ends, the first right after the header: slots 100, 50,
    // 0 give bands at 128 and 228.
    for (size_t k = 0; h.has_band_marker && k < h.band_slots.size() && h.band_slots[k] != 0; ++k) {
        const auto index = static_cast<unsigned>(k);
        h.bands.push_back(Band{index, index * PcxInfo::kRowsPerBand, PcxInfo::kRowsPerBand, offset,
                               h.band_slots[k]});
        offset += h.band_slots[k];
    }
    return h;
}

}  // namespace rast::detail
