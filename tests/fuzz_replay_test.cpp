// Replays the fuzz targets' seed corpora and every recorded crasher through
// the same property checks the fuzzers run.
#include <gtest/gtest.h>

#include <filesystem>

#include "band_table_check.hpp"
#include "fuzz_checks.hpp"
#include "test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;

size_t replay(const std::string& target, void (*check)(const uint8_t*, size_t)) {
    size_t replayed = 0;
    for (const char* folder : {"corpus", "crashers"}) {
        const fs::path dir = fs::path(FUZZ_DIR) / folder / target;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') {
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            test::Bytes data = test::read_file(entry.path());
            check(data.data(), data.size());  // aborts on a violated property
            ++replayed;
        }
    }
    return replayed;
}

TEST(FuzzReplay, Crop) {
    EXPECT_GT(replay("crop", fuzz::check_crop), 0u);
}
TEST(FuzzReplay, RoundTrip) {
    EXPECT_GT(replay("round_trip", fuzz::check_round_trip), 0u);
}
TEST(FuzzReplay, RowEncoder) {
    EXPECT_GT(replay("row_encoder", fuzz::check_row_encoder), 0u);
}
TEST(FuzzReplay, BandTable) {
    EXPECT_GT(replay("band_table", fuzz::check_band_table), 0u);
}

}  // namespace
}  // namespace rast
