// Inputs that are cut short or claim huge sizes: the exact outcome of every
// cut, and memory that stays the same whatever the header says.
#include <gtest/gtest.h>

#include "format/bitmap_header.hpp"
#include "support/pcx_builder.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::Bytes;
using test::hex;

// A 40 x 24 image of runs and high bytes, packed by rastpack.
Bytes sample_rows() {
    Bytes rows;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 5; ++x)
            rows.push_back(static_cast<uint8_t>(y % 3 == 0 ? 0xC0 + x * y : x < 3 ? y : 0xFF));
    }
    return rows;
}

Bytes with_header(uint16_t width, uint16_t height, const Bytes& rows) {
    auto h = BitmapHeader{width, height}.bytes();
    Bytes file(h.size() + rows.size());
    std::copy(h.begin(), h.end(), file.begin());
    std::copy(rows.begin(), rows.end(), file.begin() + h.size());
    return file;
}

TEST(Faults, RastcropOnEveryCutOfAFile) {
    test::ScratchDir dir;
    test::write_file(dir / "in.icn", with_header(40, 24, sample_rows()));
    ASSERT_EQ(test::run_program(test::rastpack_path(), {"in.icn", "full.pcx"}, dir.path()).status,
              0);
    const Bytes pcx = test::read_file(dir / "full.pcx");
    ASSERT_GT(pcx.size(), 200u);

    for (size_t cut = 0; cut <= 200; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        test::write_file(dir / "cut.pcx", Bytes(pcx.begin(), pcx.begin() + static_cast<long>(cut)));
        std::filesystem::remove(dir / "out.icn");
        test::RunResult r =
            test::run_program(test::rastcrop_path(), {"cut.pcx", "out.icn"}, dir.path());
        if (cut < 128) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "File read error.\n");
            // No output is left: neither an empty one nor a temporary file.
            EXPECT_FALSE(std::filesystem::exists(dir / "out.icn"));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                    std::filesystem::directory_iterator()),
                      3);  // in.icn, full.pcx, cut.pcx
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            Bytes expected = hex("01 00 01 00 28 00 18 00");
            Bytes rows = reference::unpack(pcx.data() + 128, cut - 128);
            expected.insert(expected.end(), rows.begin(), rows.end());
            EXPECT_EQ(test::read_file(dir / "out.icn"), expected);
        }
        EXPECT_EQ(test::read_file(dir / "cut.pcx").size(), cut);
    }
}

TEST(Faults, RastpackOnEveryCutOfAFile) {
    test::ScratchDir dir;
    const Bytes file = with_header(40, 24, sample_rows());
    for (size_t cut = 0; cut <= std::min<size_t>(200, file.size()); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes input(file.begin(), file.begin() + static_cast<long>(cut));
        test::write_file(dir / "cut.icn", input);
        test::RunResult r =
            test::run_program(test::rastpack_path(), {"cut.icn", "o.pcx"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        r = test::run_program(test::rastcrop_path(), {"o.pcx", "back.icn"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // Fewer than 8 bytes make no header: all of it is image data at 640 x 200.
        Bytes expected = cut < 8 ? with_header(640, 200, input) : input;
        if (expected.size() == 8)
            expected.push_back(0x00);  // an empty image packs to one 00
        EXPECT_EQ(test::read_file(dir / "back.icn"), expected);
        EXPECT_EQ(test::read_file(dir / "cut.icn"), input);
    }
}

TEST(Faults, HugeClaimedSizesCostNoMemory) {
    test::ScratchDir dir;
    const Bytes data = test::hex("C3 11");
    const Bytes small = test::PcxHeaderBuilder().size(8, 1).bytes_per_line(1).bytes(data);
    // 65535 x 65535 in scan lines of 65280 bytes.
    const Bytes huge =
        test::PcxHeaderBuilder().size(65535, 65535).bytes_per_line(0xFF00).bytes(data);
    test::write_file(dir / "small.pcx", small);
    test::write_file(dir / "huge.pcx", huge);
    test::RunResult a =
        test::run_program(test::rastcrop_path(), {"small.pcx", "a.icn"}, dir.path());
    test::RunResult b = test::run_program(test::rastcrop_path(), {"huge.pcx", "b.icn"}, dir.path());
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(test::read_file(dir / "b.icn"), hex("01 00 01 00 FF FF FF FF 11 11 11"));
    // Wine reports no peak memory of a finished process (0): nothing to compare there.
    const bool measured = a.max_rss_kib > 0;
    if (measured) {
        EXPECT_LT(b.max_rss_kib, a.max_rss_kib + 1024) << "small " << a.max_rss_kib << " KiB";
    }

    // rastpack: the widest rows and many of them cost what a tiny image costs.
    test::write_file(dir / "tiny.icn", with_header(8, 1, hex("55")));
    test::write_file(dir / "wide.icn", with_header(65535, 64, Bytes(8192 * 64, 0xC3)));
    a = test::run_program(test::rastpack_path(), {"tiny.icn", "a.pcx"}, dir.path());
    b = test::run_program(test::rastpack_path(), {"wide.icn", "b.pcx"}, dir.path());
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    if (!measured)
        GTEST_SKIP() << "outputs checked; the system reports no peak memory of a finished process";
    EXPECT_LT(b.max_rss_kib, a.max_rss_kib + 1024) << "tiny " << a.max_rss_kib << " KiB";
}

}  // namespace
}  // namespace rast
