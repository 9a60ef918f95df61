// The PCX header image and the band table it carries.
#include "pack/header_writer.hpp"

#include <gtest/gtest.h>

#include "files/decision.hpp"
#include "format/bitmap_header.hpp"
#include "format/pcx_format.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::Bytes;
using test::hex;

Bytes written_header(unsigned width, unsigned height, unsigned bpr, PcxHeader& header) {
    Bytes out;
    ByteWriter writer(out);
    header.write_header(writer, width, height, bpr);
    writer.close();
    return out;
}

TEST(PcxHeader, TemplateFields) {
    PcxHeader header;
    Bytes b = written_header(640, 200, 80, header);
    ASSERT_EQ(b.size(), 128u);
    EXPECT_EQ(test::to_hex(Bytes(b.begin(), b.begin() + 16)),
              "0A 05 01 01 00 00 00 00 7F 02 C7 00 80 02 C8 00");
    // Palette: entry 0 black, entry 1 white, the other 14 entries zero.
    EXPECT_EQ(test::to_hex(Bytes(b.begin() + 16, b.begin() + 22)), "00 00 00 FF FF FF");
    EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 64), Bytes(42, 0));
    EXPECT_EQ(test::to_hex(Bytes(b.begin() + 64, b.begin() + 78)),
              "E7 01 50 00 01 00 00 00 00 00 50 43 58 58");
    EXPECT_EQ(Bytes(b.begin() + 78, b.end()), Bytes(50, 0));
}

struct SizeCase {
    unsigned width, height, bpr;
    const char* xmax_ymax;
    const char* bytes_per_line;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class HeaderSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HeaderSizes, PutsSizeIntoHeader) {
    const SizeCase& c = GetParam();
    PcxHeader header;
    Bytes b = written_header(c.width, c.height, c.bpr, header);
    EXPECT_EQ(test::to_hex(Bytes(b.begin() + 8, b.begin() + 12)), c.xmax_ymax);
    EXPECT_EQ(test::to_hex(Bytes(b.begin() + 66, b.begin() + 68)), c.bytes_per_line);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderSizes,
                         ::testing::Values(SizeCase{640, 200, 80, "7F 02 C7 00", "50 00"},
                                           SizeCase{1, 1, 1, "00 00 00 00", "01 00"},
                                           SizeCase{17, 5, 3, "10 00 04 00", "03 00"},
                                           SizeCase{2032, 64, 254, "EF 07 3F 00", "FE 00"},
                                           SizeCase{2033, 32768, 255, "F0 07 FF 7F", "FF 00"},
                                           SizeCase{65535, 65535, 8192, "FE FF FE FF", "00 20"}));

// Accounts `rows` rows of `size(i)` packed bytes (i from 1) and returns the
// 50 bytes of the band table.
template <typename SizeOf>
Bytes band_table_after(size_t rows, SizeOf size) {
    PcxHeader header;
    BandTable bands(header);
    for (size_t i = 1; i <= rows; ++i)
        bands.account_row(size(i));
    return Bytes(header.bytes().begin() + 78, header.bytes().end());
}

uint16_t slot(const Bytes& table, size_t k) {
    return static_cast<uint16_t>(table[2 * k] | (table[2 * k + 1] << 8));
}

TEST(BandTable, RecordsOnlyCompleteBands) {
    EXPECT_EQ(band_table_after(63, [](size_t) { return 5; }), Bytes(50, 0));

    Bytes t = band_table_after(64, [](size_t) { return 5; });
    EXPECT_EQ(slot(t, 0), 320);
    EXPECT_EQ(slot(t, 1), 0);

    // Rows 1-64 pack to 2 bytes, 65-128 to 4, 129-130 to 8.
    t = band_table_after(130, [](size_t i) { return i <= 64 ? 2 : i <= 128 ? 4 : 8; });
    EXPECT_EQ(test::to_hex(Bytes(t.begin(), t.begin() + 4)), "80 00 00 01");
    EXPECT_EQ(Bytes(t.begin() + 4, t.end()), Bytes(46, 0));
}

TEST(BandTable, StopsAfterTwentyFiveBands) {
    Bytes t = band_table_after(1700, [](size_t) { return 1; });
    for (size_t k = 0; k < 25; ++k)
        EXPECT_EQ(slot(t, k), 64) << "slot " << k;
}

TEST(BandTable, LargestBandOfNarrowRowsFits) {
    Bytes t = band_table_after(64, [](size_t) { return 508; });
    EXPECT_EQ(test::to_hex(Bytes(t.begin(), t.begin() + 2)), "00 7F");
}

TEST(BandTable, BandTooLargeForItsSlotEndsTheTable) {
    // 64 rows of 1024 bytes make 65536: neither that band nor any later one
    // is recorded, so no reader can add up to a wrong offset.
    Bytes t = band_table_after(64 * 4, [](size_t i) {
        return i <= 64 ? 100 : i <= 128 ? 1024 : 1;
    });
    EXPECT_EQ(slot(t, 0), 6400);
    EXPECT_EQ(Bytes(t.begin() + 2, t.end()), Bytes(48, 0));

    // 65535 exactly still fits.
    t = band_table_after(64, [](size_t i) { return i == 1 ? 65535 - 63 * 1023 : 1023; });
    EXPECT_EQ(slot(t, 0), 65535);
}

TEST(BandTable, EndedTableStaysEndedHoweverLongTheInput) {
    // rastpack packs every row up to the end of the input: after a band too
    // large for its slot, 300000 more rows of the widest packed size
    // (2 x 8192 bytes) add up to more than 32 bits can count, and still no
    // band is recorded.
    const Bytes t =
        band_table_after(64 + 300000, [](size_t i) { return i <= 64 ? 1100 : 2 * 8192; });
    EXPECT_EQ(t, Bytes(50, 0));
}

TEST(PcxFile, ToldByManufacturerEncodingAndAWholeHeader) {
    PcxHeader header;
    const Bytes written = written_header(640, 200, 80, header);
    const auto bitmap = BitmapHeader{640, 200}.bytes();
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    const struct {
        const char* what;
        Bytes start;
        bool pcx;
    } cases[] = {
        {"the header rastpack writes", written, true},
        {"with rows behind it", test::concat({written, hex("C4 AA")}), true},
        {"any version, depth and planes", test::concat({hex("0A 00 01 08"), Bytes(124, 0xFF)}),
         true},
        {"127 bytes of it", Bytes(written.begin(), written.end() - 1), false},
        {"nothing", {}, false},
        {"manufacturer 0B", with(written, 0, 0x0B), false},
        {"encoding 0", with(written, 2, 0x00), false},
        {"encoding 2", with(written, 2, 0x02), false},
        {"a bitmap header, whose byte 2 is 1 too",
         test::concat({Bytes(bitmap.begin(), bitmap.end()), Bytes(120, 0x0A)}), false},
        // Raw rows have no mark of their own: ones that begin so pass.
        {"raw rows from 0A ?? 01", test::concat({hex("0A 00 01"), Bytes(125, 0)}), true},
    };
    // The programs' swapped-names rule tells a PCX file so.
    for (const auto& c : cases)
        EXPECT_EQ(files::looks_of(c.start) == files::Looks::pcx, c.pcx) << c.what;
}

}  // namespace
}  // namespace rast
