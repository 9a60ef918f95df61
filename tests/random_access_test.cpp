// read_rows() against full decoding: every band of generated images, tall
// ones past the 25 bands of the table, a band whose total did not fit its
// slot, files without a table, damaged tables and unusable headers.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "rast/rast.hpp"
#include "support/pcx_builder.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

std::string as_string(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

Bytes random_rows(std::mt19937& rng, size_t bytes) {
    Bytes out(bytes);
    uint8_t value = 0;
    for (auto& b : out) {
        switch (rng() % 6) {
            case 0:
                value = static_cast<uint8_t>(0xC0 + rng() % 64);
                break;
            case 1:
                value = static_cast<uint8_t>(rng());
                break;
            default:
                break;  // the run goes on
        }
        b = value;
    }
    return out;
}

// Rows first .. first + count - 1 of rastcrop's output (header dropped),
// `row_bytes` each; the last one cut where the data ends.
Bytes expected_rows(const Bytes& cropped, size_t row_bytes, uint64_t first, size_t count) {
    const size_t begin = std::min(cropped.size(), 8 + static_cast<size_t>(first) * row_bytes);
    const size_t end = std::min(cropped.size(), begin + count * row_bytes);
    return Bytes(cropped.begin() + static_cast<std::ptrdiff_t>(begin),
                 cropped.begin() + static_cast<std::ptrdiff_t>(end));
}

// Where read_rows() must begin for `first`: its band when the table reaches
// it, otherwise the last band the table gives.
uint32_t expected_start(const PcxInfo& h, uint64_t first) {
    const uint64_t band = std::min<uint64_t>(first / 64, h.bands.size());
    return static_cast<uint32_t>(band * 64);
}

// Reads every band whole, and random stretches, from memory and from a
// stream, and holds each against the fully decoded file.
void check_every_band(const Bytes& file, std::mt19937& rng, const std::string& what) {
    const Bytes cropped = crop(file);
    const PcxInfo h = read_pcx_header(file);
    const size_t row_bytes = std::min<size_t>(h.bytes_per_row(), h.bytes_per_line);
    const uint64_t lines = (cropped.size() - 8 + row_bytes - 1) / row_bytes;
    std::istringstream stream(as_string(file));
    auto check = [&](uint64_t first, size_t count) {
        const Rows r = read_rows(file, first, count);
        const Bytes want = expected_rows(cropped, row_bytes, first, count);
        ASSERT_EQ(r.data, want) << what << ": rows " << first << " + " << count;
        EXPECT_EQ(r.row_bytes, row_bytes);
        EXPECT_EQ(r.count, (want.size() + row_bytes - 1) / row_bytes) << what;
        EXPECT_EQ(r.start_row, expected_start(h, first)) << what << ": row " << first;
        const Rows s = read_rows(stream, first, count);
        EXPECT_EQ(s.data, r.data) << what << " (stream): rows " << first;
        EXPECT_EQ(s.start_offset, r.start_offset);
        stream.clear();
        stream.seekg(0);
    };
    for (uint64_t first = 0; first < lines; first += 64)
        check(first, 64);
    for (int i = 0; i < 6; ++i)
        check(rng() % (lines + 2), 1 + rng() % 150);
}

TEST(RandomAccess, EveryBandOfGeneratedImages) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 40; ++i) {
        const bool tall = i % 4 == 0;
        const unsigned width = tall ? 1 + rng() % 24 : 1 + rng() % 2032;
        const size_t bpr = (width + 7) / 8;
        // Tall images run past the 25 bands of the table (1600 rows).
        const size_t height = tall ? 1601 + rng() % 700 : 1 + rng() % 400;
        const size_t cut = rng() % 3 == 0 ? rng() % bpr : 0;
        Bytes rows = random_rows(rng, height * bpr - cut);
        const Bytes file = pack(rows, {static_cast<long>(width), static_cast<long>(height)});
        const PcxInfo h = read_pcx_header(file);
        if (tall) {
            ASSERT_EQ(h.bands.size(), 25u);
        }
        check_every_band(file, rng,
                         "image " + std::to_string(i) + " (" + std::to_string(width) + " x " +
                             std::to_string(height) + ")");
    }
}

TEST(RandomAccess, BandTotalThatDidNotFitEndsTheTable) {
    // 64 rows of zeros, then rows of 600 bytes from C0 up, each packing to
    // 1200 bytes: 76800 for band 1, more than its slot holds.
    std::mt19937 rng(99);
    Bytes rows(600 * 64, 0x00);
    for (size_t i = 0; i < 600 * 200; ++i)
        rows.push_back(static_cast<uint8_t>(0xC0 + (i % 2) + 2 * (rng() % 2)));
    const Bytes file = pack(rows, {4800, 264});
    const PcxInfo h = read_pcx_header(file);
    ASSERT_EQ(h.bands.size(), 1u);
    EXPECT_EQ(h.band_slots[1], 0);
    const Rows r = read_rows(file, 200, 3);
    EXPECT_EQ(r.start_row, 64u);
    EXPECT_EQ(r.start_offset, 128u + h.band_slots[0]);
    check_every_band(file, rng, "wide noise");
}

TEST(RandomAccess, FileWithoutTableIsDecodedFromTheStart) {
    // Width 12 in scan lines of 4 bytes: each row keeps 2 of them, and a run
    // crosses from one scan line into the next.
    Bytes file = test::PcxHeaderBuilder().size(12, 100).bytes_per_line(4).bytes();
    for (int i = 0; i < 100; ++i) {
        file.push_back(0xC6);
        file.push_back(static_cast<uint8_t>(i));
        file.push_back(static_cast<uint8_t>(i + 1));
        file.push_back(0xC1);
    }
    // The data ends on a count byte, inside a scan line.
    std::mt19937 rng(5);
    check_every_band(file, rng, "no table");
    // The first packet, six bytes, runs on past the one row asked for.
    const Rows one = read_rows(file, 0, 1);
    EXPECT_EQ(one.count, 1u);
    EXPECT_EQ(one.data, Bytes(2, 0x00));
    const Rows r = read_rows(file, 150, 10);
    EXPECT_EQ(r.start_row, 0u);
    EXPECT_EQ(r.start_offset, 128u);
    EXPECT_EQ(r.row_bytes, 2u);
}

TEST(RandomAccess, TableThatPointsPastTheEndGivesNoRows) {
    Bytes file = pack(Bytes(64 * 3, 0x10), {8, 192});
    file[78] = 0xFF;  // slot 0: 64 becomes 255, so band 2 begins past the end
    const Rows r = read_rows(file, 130, 5);
    EXPECT_EQ(r.start_row, 128u);
    EXPECT_EQ(r.start_offset, 128u + 255u + 64u);
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(r.data.empty());
    std::istringstream in(as_string(file));
    const Rows s = read_rows(in, 130, 5);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.start_row, 128u);
    EXPECT_EQ(s.row_bytes, 1u);
    // The stream is usable afterwards.
    EXPECT_TRUE(in.good());
}

TEST(RandomAccess, UnusableInputsAreErrors) {
    auto error_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const Error& e) {
            return e.what();
        }
        return "(no error)";
    };
    Bytes file = pack(Bytes(10, 1), {8, 10});
    file[2] = 0;
    EXPECT_EQ(error_of([&] { read_rows(file, 0, 1); }),
              "the PCX data is not run-length encoded (encoding byte 0, not 1)");
    file[2] = 1;
    file[66] = 0;
    std::istringstream in(as_string(file));
    EXPECT_EQ(error_of([&] { read_rows(in, 0, 1); }),
              "the PCX header gives 0 bytes per line: the data has no scan lines");
    // A stream buffer without seeking.
    struct NoSeek : std::streambuf {
    } no_seek;
    std::istream unseekable(&no_seek);
    EXPECT_EQ(error_of([&] { read_rows(unseekable, 0, 1); }), "the input stream cannot seek");
}

TEST(RandomAccess, HugeCountsStopAtTheEnd) {
    const Bytes file = pack(Bytes(70, 0x33), {8, 70});
    const Rows r = read_rows(file, 65, ~size_t{0});
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(r.data, Bytes(5, 0x33));
    EXPECT_EQ(read_rows(file, ~uint64_t{0}, 3).count, 0u);
}

}  // namespace
}  // namespace rast
