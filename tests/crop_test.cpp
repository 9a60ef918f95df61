// rastcrop's decoding: the PCX header fields it reads and how the column
// counter cuts decoded data into rows.
#include <gtest/gtest.h>

#include "common/failure_text.hpp"
#include "crop/crop.hpp"
#include "support/pcx_builder.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

#include <random>

namespace rast {
namespace {

using test::Bytes;
using test::concat;
using test::hex;

// The window's corners are inclusive, so width is xmax - xmin + 1. The defaults therefore describe
// one pixel with one byte per scan line, not an empty image.
struct Geometry {
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0, bytes_per_line = 1;
};

// Encoding 1 is the value the decoder accepts; HeaderChecks passes 0 and 2 to get the format
// error.
Bytes pcx_file(const Geometry& g, const Bytes& data, uint8_t encoding = 1) {
    return test::PcxHeaderBuilder()
        .window(g.xmin, g.ymin, g.xmax, g.ymax)
        .bytes_per_line(g.bytes_per_line)
        .encoding(encoding)
        .bytes(data);
}

// Runs the whole decoder in memory. The writer is closed before out is returned, so that bytes
// still in its buffer are included. Errors from the decoder go straight to the caller, which
// HeaderChecks relies on.
Bytes crop_bytes(const Bytes& file, const kernels::Tier& tier = kernels::best(),
                 size_t in_buffer = ByteReader::kBufferSize,
                 size_t out_buffer = ByteWriter::kBufferSize) {
    Bytes out;
    ByteReader in{std::span<const uint8_t>(file), in_buffer};
    ByteWriter writer(out, out_buffer);
    detail::crop(in, writer, tier);
    writer.close();
    return out;
}

// What the packets decode to, cut by the column counter, one byte at a time.
Bytes reference_rows(const Bytes& packets, size_t bytes_per_row, size_t line) {
    // With 3 bytes per row and a line of 4, the bytes 1 to 8 leave 1 2 3 5 6 7. The counter is
    // compared after it is raised, so a line of 0 or 1 resets it after each byte and nothing is
    // dropped while a row has at least one byte.
    Bytes out;
    size_t column = 0;
    for (uint8_t b : reference::unpack(packets.data(), packets.size())) {
        if (column < bytes_per_row)
            out.push_back(b);
        if (++column >= line)
            column = 0;
    }
    return out;
}

// Both data and output are hex text; data holds only the packets that follow the PCX header.
struct Case {
    const char* what;
    Geometry geometry;
    const char* data;
    const char* output;  // bitmap header included
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// Each case on each processor tier, with large and tiny stream buffers.
class CropCases : public ::testing::TestWithParam<std::tuple<const char*, Case>> {};

// The output must not depend on buffer sizes. Buffers of 1 part a count byte from its value and
// force a refill or flush at nearly every step.
TEST_P(CropCases, Output) {
    const auto& [name, c] = GetParam();
    const kernels::Tier* tier = test::tier(name);
    if (tier == nullptr)
        GTEST_SKIP() << test::missing_tier(name);
    const Bytes file = pcx_file(c.geometry, hex(c.data));
    EXPECT_EQ(test::to_hex(crop_bytes(file, *tier)), c.output) << c.what;
    EXPECT_EQ(test::to_hex(crop_bytes(file, *tier, 1, 1)), c.output) << c.what << ", buffers of 1";
    EXPECT_EQ(test::to_hex(crop_bytes(file, *tier, 129, 3)), c.output) << c.what << ", 129 and 3";
}

// The expected header ends in width and height, low byte first: width 17 is 11 00. In "run crosses
// scan lines", C5 AA gives five bytes at columns 0 1 0 1 0, and with one byte kept per row three
// remain. In "width modulo 65536", 0 - 100 + 1 is -99, which wraps to 65437, or 9D FF.
INSTANTIATE_TEST_SUITE_P(
    Tiers, CropCases,
    ::testing::Combine(
        ::testing::ValuesIn(test::kTierNames),
        ::testing::Values(
            Case{"header alone", {0, 0, 7, 0, 1}, "", "01 00 01 00 08 00 01 00"},
            Case{"width 17, 3 of 4 bytes kept",
                 {0, 0, 16, 1, 4},
                 "01 02 03 04 05 06 07 08",
                 "01 00 01 00 11 00 02 00 01 02 03 05 06 07"},
            Case{"run crosses scan lines",
                 {0, 0, 7, 0, 2},
                 "C5 AA",
                 "01 00 01 00 08 00 01 00 AA AA AA"},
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
            Case{"width 0 writes no rows",
                 {10, 0, 9, 0, 4},
                 "C5 AA 01 02",
                 "01 00 01 00 00 00 01 00"},
            Case{"width modulo 65536", {100, 0, 0, 0, 0}, "", "01 00 01 00 9D FF 01 00"},
            Case{"widest", {0, 0, 65534, 65534, 0}, "", "01 00 01 00 FF FF FF FF"})),
    [](const ::testing::TestParamInfo<CropCases::ParamType>& info) {
        // The case descriptions hold spaces and commas, which test names may not, so the index
        // makes each name unique.
        return std::string(std::get<0>(info.param)) + "_case" + std::to_string(info.index);
    });

// Skipping in SetUp keeps the test body from running, so the tests can dereference tier_ without a
// check of their own.
class CropTiers : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        tier_ = test::tier(GetParam());
        if (tier_ == nullptr)
            GTEST_SKIP() << test::missing_tier(GetParam());
    }
    const kernels::Tier* tier_ = nullptr;
};

TEST_P(CropTiers, DecodesFarMoreThanOneOutputBuffer) {
    // 5000 runs of 63: 315,000 bytes from 10,000, more than a 256 KiB output
    // buffer; with a buffer of 1000 bytes, more than 300 of them.
    Bytes data;
    // FF is a count byte whose low six bits give 63. Width 64 needs 8 bytes per row, equal to the
    // scan line, so nothing is dropped and the size is 315,000 plus the 8-byte header.
    for (int i = 0; i < 5000; ++i) {
        data.push_back(0xFF);
        data.push_back(0x00);
    }
    const Bytes file = pcx_file({0, 0, 63, 0, 8}, data);
    for (size_t buffer : {ByteWriter::kBufferSize, size_t{1000}, size_t{1}}) {
        const Bytes out = crop_bytes(file, *tier_, ByteReader::kBufferSize, buffer);
        ASSERT_EQ(out.size(), 315008u) << "output buffer " << buffer;
        EXPECT_EQ(out, concat({hex("01 00 01 00 40 00 01 00"), Bytes(315000, 0x00)}));
    }
}

// Generated packets of every kind (literals, runs of 0 to 63, count bytes
// as values, stretches of C1 packets), cut by scan lines with and without
// padding, against the byte-at-a-time reference, through stream buffers of
// many sizes.
TEST_P(CropTiers, MatchesReferenceOnGeneratedPackets) {
    // The fixed seed gives the same packets on each run, so a failing round can be repeated.
    std::mt19937 rng(315008);
    for (int round = 0; round < 200; ++round) {
        Bytes data;
        const size_t size = rng() % 3000;
        // Style 0 yields literals only and style 1 literals mixed with C1 packets. Styles 2 and 3
        // mix in runs as well.
        const unsigned style = rng() % 4;
        while (data.size() < size) {
            const unsigned r = rng() % 16;
            if (style == 0 || r < 6) {
                // The remainder stays within 00 to BF, below the count bytes, so the byte stands
                // for itself.
                data.push_back(static_cast<uint8_t>(rng() % 0xC0));  // a literal
            } else if (style == 1 || r < 10) {
                data.push_back(0xC1);
                data.push_back(static_cast<uint8_t>(rng()));
            } else {
                data.push_back(static_cast<uint8_t>(0xC0 + rng() % 64));
                // About half the values look like count bytes themselves. A decoder that loses
                // track of which byte is the value falls out of step here.
                data.push_back(static_cast<uint8_t>(rng() % 2 ? 0xC0 + rng() % 64 : rng()));
            }
        }
        // The loop adds only whole packets, so this count byte has no value after it and must add
        // nothing to the output.
        if (rng() % 4 == 0)
            data.push_back(static_cast<uint8_t>(0xC0 + rng() % 64));  // a cut last packet
        const auto width = static_cast<uint16_t>(1 + rng() % 400);
        const size_t bpr = (width + 7u) / 8;
        // About a third of the rounds have no padding; the others add 0 to 19 bytes. The line is
        // never shorter than the row here; the fixed cases cover that.
        const size_t line = rng() % 3 == 0 ? bpr : bpr + rng() % 20;
        const Bytes file = pcx_file(
            {0, 0, static_cast<uint16_t>(width - 1), 0, static_cast<uint16_t>(line)}, data);
        // The eight zero bytes only hold the header's place, and the comparison below starts after
        // them.
        const Bytes expected = concat({Bytes(8), reference_rows(data, bpr, line)});
        const size_t in_buffer = 1 + rng() % 700;
        const size_t out_buffer = 1 + rng() % 700;
        Bytes out = crop_bytes(file, *tier_, in_buffer, out_buffer);
        ASSERT_GE(out.size(), 8u);
        ASSERT_TRUE(std::equal(out.begin() + 8, out.end(), expected.begin() + 8, expected.end()))
            << "round " << round << ", width " << width << ", line " << line << ", buffers "
            << in_buffer << " and " << out_buffer;
        // This compares the header too, which the check against the reference leaves out.
        ASSERT_EQ(out, crop_bytes(file, kernels::scalar(), in_buffer, out_buffer));
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, CropTiers, ::testing::ValuesIn(test::kTierNames), test::TierName());

TEST(Crop, WideRowsKeepTheirBytesPerRow) {
    // Width 65437 is 8180 bytes per row; with 8190-byte scan lines the last
    // 10 bytes of each are dropped.
    Bytes data;
    // Each scan line has its own fill value, so a cut in the wrong place shows up as a 1 or 2 in
    // the wrong row.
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
    // One byte is kept of every two. Five bytes fall on columns 0 1 0 1 0, so three are written
    // and the counter stops at 1. A count of 0 must leave it there.
    detail::ScanLineCropper cropper(1, 2);
    Bytes out;
    ByteWriter writer(out);
    cropper.place(0xAA, 5, writer);
    EXPECT_EQ(cropper.column(), 1u);
    cropper.place(0x55, 0, writer);
    EXPECT_EQ(cropper.column(), 1u);
    cropper.place(0x11, 2, writer);  // column 1 dropped, then column 0 kept
    writer.close();
    EXPECT_EQ(test::to_hex(out), "AA AA AA 11");

    // Runs longer than one byte within the kept columns, across a padding byte.
    detail::ScanLineCropper wide(3, 4);
    Bytes rows;
    ByteWriter rows_writer(rows);
    // Six bytes fall on columns 0 1 2 3 0 1. Only the one at column 3 is dropped, leaving five and
    // the counter at 2.
    wide.place(0x22, 6, rows_writer);
    rows_writer.close();
    EXPECT_EQ(test::to_hex(rows), "22 22 22 22 22");
    EXPECT_EQ(wide.column(), 2u);
}

TEST(Crop, HeaderChecks) {
    // Returns the text rastcrop would show for the error. Decoding that succeeds gives "no
    // failure", so a missing error fails the comparison.
    auto message = [](const Bytes& file) -> std::string {
        try {
            crop_bytes(file);
        } catch (const Error& e) {
            return failure_text(Program::rastcrop, e);
        }
        return "no failure";
    };
    // A PCX header is 128 bytes, so 127 is one short.
    EXPECT_EQ(message(Bytes(127, 1)), "File read error.");
    EXPECT_EQ(message(Bytes{}), "File read error.");
    EXPECT_EQ(message(pcx_file({}, {}, 0)), "PCX file format error.");
    EXPECT_EQ(message(pcx_file({}, {}, 2)), "PCX file format error.");
    // Nothing else is checked: any manufacturer, version, depth or planes.
    const Bytes odd = test::PcxHeaderBuilder()
                          .size(8, 1)
                          .bytes_per_line(1)
                          .manufacturer(0x99)
                          .version(0)
                          .bits_per_pixel(8)
                          .planes(4)
                          .bytes(hex("42"));
    // The width stays 8 and the literal 42 is copied as it is, whatever the depth and planes say.
    EXPECT_EQ(test::to_hex(crop_bytes(odd)), "01 00 01 00 08 00 01 00 42");
}

}  // namespace
}  // namespace rast
