// rastcrop's decoding: the PCX header fields it reads and how the column
// counter cuts decoded data into rows.
#include <gtest/gtest.h>

#include "fatal.hpp"
#include "rastcrop.hpp"
#include "test_support.hpp"

namespace rast {
namespace {

using test::Bytes;
using test::hex;

struct Geometry {
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0, bytes_per_line = 1;
};

Bytes pcx_file(const Geometry& g, const Bytes& data, uint8_t encoding = 1) {
    Bytes file(128 + data.size(), 0);
    std::copy(data.begin(), data.end(), file.begin() + 128);
    file[2] = encoding;
    auto put = [&](size_t at, uint16_t v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(4, g.xmin);
    put(6, g.ymin);
    put(8, g.xmax);
    put(10, g.ymax);
    put(66, g.bytes_per_line);
    return file;
}

Bytes crop_bytes(const Bytes& file) {
    Bytes out;
    ByteReader in{std::span<const uint8_t>(file)};
    ByteWriter writer(out);
    rastcrop::crop(in, writer);
    writer.close();
    return out;
}

struct Case {
    const char* what;
    Geometry geometry;
    const char* data;
    const char* output;  // bitmap header included
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class CropCases : public ::testing::TestWithParam<Case> {};

TEST_P(CropCases, Output) {
    const Case& c = GetParam();
    EXPECT_EQ(test::to_hex(crop_bytes(pcx_file(c.geometry, hex(c.data)))), c.output) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CropCases,
    ::testing::Values(
        Case{"header alone", {0, 0, 7, 0, 1}, "", "01 00 01 00 08 00 01 00"},
        Case{"width 17, 3 of 4 bytes kept",
             {0, 0, 16, 1, 4},
             "01 02 03 04 05 06 07 08",
             "01 00 01 00 11 00 02 00 01 02 03 05 06 07"},
        Case{
            "run crosses scan lines", {0, 0, 7, 0, 2}, "C5 AA", "01 00 01 00 08 00 01 00 AA AA AA"},
        Case{"run split by the counter",
             {0, 0, 15, 0, 3},
             "C4 11",
             "01 00 01 00 10 00 01 00 11 11 11"},
        Case{"scan-line length 0 keeps every byte",
             {0, 0, 23, 0, 0},
             "C5 AA 01",
             "01 00 01 00 18 00 01 00 AA AA AA AA AA 01"},
        Case{"scan-line length 1 keeps every byte",
             {0, 0, 23, 0, 1},
             "C3 AA",
             "01 00 01 00 18 00 01 00 AA AA AA"},
        Case{"scan-line length below bytes per row",
             {0, 0, 31, 0, 2},
             "C3 AA 01",
             "01 00 01 00 20 00 01 00 AA AA AA 01"},
        Case{"count 0 places nothing",
             {0, 0, 7, 0, 2},
             "C0 55 01 02 03",
             "01 00 01 00 08 00 01 00 01 03"},
        Case{"cut count byte at the end",
             {0, 0, 7, 0, 1},
             "01 02 C7",
             "01 00 01 00 08 00 01 00 01 02"},
        Case{"more rows than the height",
             {0, 0, 7, 0, 1},
             "01 02 03",
             "01 00 01 00 08 00 01 00 01 02 03"},
        Case{"height 0", {0, 5, 7, 4, 1}, "01", "01 00 01 00 08 00 00 00 01"},
        Case{"width 0 writes no rows", {10, 0, 9, 0, 4}, "C5 AA 01 02", "01 00 01 00 00 00 01 00"},
        Case{"width modulo 65536", {100, 0, 0, 0, 0}, "", "01 00 01 00 9D FF 01 00"},
        Case{"widest", {0, 0, 65534, 65534, 0}, "", "01 00 01 00 FF FF FF FF"}));

TEST(Crop, WideRowsKeepTheirBytesPerRow) {
    // Width 65437 is 8180 bytes per row; with 8190-byte scan lines the last
    // 10 bytes of each are dropped.
    Bytes data;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 8190; ++i)
            data.push_back(static_cast<uint8_t>(line + 1));
    }
    Bytes out = crop_bytes(pcx_file({100, 0, 0, 1, 8190}, data));
    Bytes expected = hex("01 00 01 00 9D FF 02 00");
    expected.insert(expected.end(), 8180, 1);
    expected.insert(expected.end(), 8180, 2);
    EXPECT_EQ(out, expected);
}

TEST(Crop, ColumnCounterRunsOnAcrossPackets) {
    rastcrop::ScanLineCropper cropper(1, 2);
    Bytes out;
    ByteWriter writer(out);
    cropper.place(0xAA, 5, writer);
    EXPECT_EQ(cropper.column(), 1u);
    cropper.place(0x55, 0, writer);
    EXPECT_EQ(cropper.column(), 1u);
    cropper.place(0x11, 2, writer);  // column 1 dropped, then column 0 kept
    writer.close();
    EXPECT_EQ(test::to_hex(out), "AA AA AA 11");
}

TEST(Crop, HeaderChecks) {
    auto message = [](const Bytes& file) -> std::string {
        try {
            crop_bytes(file);
        } catch (const FatalError& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(message(Bytes(127, 1)), "File read error.");
    EXPECT_EQ(message(Bytes{}), "File read error.");
    EXPECT_EQ(message(pcx_file({}, {}, 0)), "PCX file format error.");
    EXPECT_EQ(message(pcx_file({}, {}, 2)), "PCX file format error.");
    // Nothing else is checked: any manufacturer, version, depth or planes.
    Bytes odd = pcx_file({0, 0, 7, 0, 1}, hex("42"));
    odd[0] = 0x99;
    odd[1] = 0;
    odd[3] = 8;
    odd[65] = 4;
    EXPECT_EQ(test::to_hex(crop_bytes(odd)), "01 00 01 00 08 00 01 00 42");
}

}  // namespace
}  // namespace rast
