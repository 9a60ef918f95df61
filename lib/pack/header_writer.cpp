#include "pack/header_writer.hpp"

#include <algorithm>
#include <string_view>

#include "format/little_endian.hpp"

namespace rast {

PcxHeader::PcxHeader() : bytes_{} {
    bytes_[pcx::kManufacturer] = pcx::kManufacturerPcx;
    bytes_[pcx::kVersion] = 5;
    bytes_[pcx::kEncoding] = pcx::kRunLengthEncoding;
    bytes_[pcx::kBitsPerPixel] = 1;
    // Xmax, Ymax and bytes per line are the image's: write_header() puts them in.
    put_le16(&bytes_[pcx::kHorizontalDpi], 640);
    put_le16(&bytes_[pcx::kVerticalDpi], 200);
    // Palette entry 0 stays black; entry 1 is white.
    bytes_[pcx::kPalette + 3] = 0xFF;
    bytes_[pcx::kPalette + 4] = 0xFF;
    bytes_[pcx::kPalette + 5] = 0xFF;
    bytes_[pcx::kReserved] = 0xE7;
    bytes_[pcx::kPlanes] = 1;
    put_le16(&bytes_[pcx::kPaletteInfo], 1);
    const std::string_view marker = pcx::kBandMarkerText;
    std::copy(marker.begin(), marker.end(), bytes_.begin() + pcx::kBandMarker);
}

void PcxHeader::write_header(ByteWriter& out, unsigned width, unsigned height,
                             unsigned bytes_per_row) {
    put_le16(&bytes_[pcx::kXmax], static_cast<uint16_t>(width - 1));
    put_le16(&bytes_[pcx::kYmax], static_cast<uint16_t>(height - 1));
    put_le16(&bytes_[pcx::kBytesPerLine], static_cast<uint16_t>(bytes_per_row));
    out.write(bytes_.data(), bytes_.size());
}

void PcxHeader::set_band_slot(size_t slot, uint16_t packed_size) {
    put_le16(&bytes_[pcx::kBandTable + 2 * slot], packed_size);
}

void BandTable::account_row(size_t packed_size) {
    if (next_slot_ >= pcx::kBandSlots)
        return;
    bytes_in_band_ += static_cast<uint32_t>(packed_size);
    if (++rows_in_band_ < pcx::kRowsPerBand)
        return;
    if (bytes_in_band_ > 0xFFFF) {
        // A total that does not fit its slot would mislead every reader that
        // adds slots up; record neither it nor any band after it.
        next_slot_ = pcx::kBandSlots;
        return;
    }
    header_.set_band_slot(next_slot_++, static_cast<uint16_t>(bytes_in_band_));
    bytes_in_band_ = 0;
    rows_in_band_ = 0;
}

}  // namespace rast
