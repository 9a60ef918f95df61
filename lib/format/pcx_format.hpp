// The PCX file as these tools write and read it: the one description of the
// header and the band table (the packets are in pcx_packets.hpp). Everything
// else points here.
//
// Header: 128 bytes, every 16-bit field little-endian.
//
//   offset size  field                 rastpack writes
//        0    1  manufacturer          0A (a PCX file)
//        1    1  version               5
//        2    1  encoding              1: run-length packets, the only one read
//        3    1  bits per pixel        1
//        4    4  Xmin, Ymin            0, 0
//        8    2  Xmax                  width - 1
//       10    2  Ymax                  height - 1
//       12    4  resolution            640, 200 whatever the image size
//       16   48  16-entry RGB palette  entry 0 black, entry 1 white, rest 0
//       64    1  reserved              E7
//       65    1  planes                1
//       66    2  bytes per line        bytes per row, exactly (not made even)
//       68    2  palette info          1
//       70    4  filler                0
//       74    4  band marker           "PCXX"
//       78   50  band table            25 slots of 16 bits
//
// Width and height are Xmax - Xmin + 1 and Ymax - Ymin + 1, worked out in
// 16 bits as they are stored: modulo 65536, so Xmax FFFF over Xmin 0 is a
// width of 0. A 1 bit is palette entry 1 (white), a 0 bit entry 0 (black).
// The packed scan lines (pcx_packets.hpp) follow the header directly: no
// padding, no trailer.
//
// Telling a PCX file: manufacturer byte 0A, encoding 1, and the whole
// 128-byte header there. The readers take more (rastcrop every file whose
// byte 2 is 1, the bitmap header 01 00 01 00 among them; rastpack any
// bytes), so this is the test where a file's kind matters before it is
// read (the programs' swapped-names rule, files::looks_of). A plain
// bitmap file fails it: its header begins 01, and raw rows pass only when
// they happen to begin 0A ?? 01.
//
// Band table: with the marker, slot k holds the packed size of band k, rows
// 64k to 64k + 63 (counted from 0), so band k starts at offset
// 128 + slot 0 + ... + slot k-1 and a reader can seek to it without decoding
// the rows before it. Only complete bands are recorded, and only while a
// band's size fits its slot; the first slot of 0 ends the table. Without the
// marker those 54 bytes are filler.
//
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/pcx_packets.hpp"
#include "rast/rast.hpp"

namespace rast::pcx {

constexpr size_t kHeaderSize = PcxInfo::kSize;

// The offset of the field `name` of kPcxFields (rast/rast.hpp); a name
// that is none does not compile.
consteval size_t field_offset(std::string_view name) {
    for (const PcxField& field : kPcxFields) {
        if (field.name == name)
            return field.offset;
    }
    throw "no such field";
}

// Header fields, by byte offset.
constexpr size_t kManufacturer = field_offset("manufacturer");
constexpr size_t kVersion = field_offset("version");
constexpr size_t kEncoding = field_offset("encoding");
constexpr size_t kBitsPerPixel = field_offset("bits_per_pixel");
constexpr size_t kXmin = field_offset("xmin");
constexpr size_t kYmin = field_offset("ymin");
constexpr size_t kXmax = field_offset("xmax");
constexpr size_t kYmax = field_offset("ymax");
constexpr size_t kHorizontalDpi = field_offset("horizontal_resolution");
constexpr size_t kVerticalDpi = field_offset("vertical_resolution");
constexpr size_t kPalette = field_offset("palette");
constexpr size_t kReserved = field_offset("reserved");
constexpr size_t kPlanes = field_offset("planes");
constexpr size_t kBytesPerLine = field_offset("bytes_per_line");
constexpr size_t kPaletteInfo = field_offset("palette_info");
constexpr size_t kFiller = field_offset("filler");
constexpr size_t kBandMarker = field_offset("has_band_marker");
constexpr size_t kBandTable = field_offset("band_slots");
constexpr size_t kBandSlots = PcxInfo::kBandSlots;
constexpr size_t kRowsPerBand = PcxInfo::kRowsPerBand;

constexpr uint8_t kManufacturerPcx = 0x0A;
constexpr uint8_t kRunLengthEncoding = 1;
constexpr char kBandMarkerText[] = "PCXX";

}  // namespace rast::pcx
