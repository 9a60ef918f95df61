// Replays the fuzz targets' seed corpora and every recorded crasher through
// the same property checks the fuzzers run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fuzz/band_table_check.hpp"
#include "fuzz/fuzz_checks.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;

using Check = std::function<void(const uint8_t*, size_t)>;
using TierCheck = void (*)(const kernels::Tier&, const uint8_t*, size_t);

size_t replay(const std::string& target, const Check& check) {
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

// The band-table check goes through the library, on the tier it chooses.
TEST(FuzzReplayLibrary, BandTable) {
    EXPECT_GT(replay("band_table", fuzz::check_band_table), 0u);
}

// Each tier on its own, compared with the scalar tier inside the checks.
class FuzzReplay : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        tier_ = test::tier(GetParam());
        if (tier_ == nullptr)
            GTEST_SKIP() << test::missing_tier(GetParam());
    }
    size_t replay_on_tier(const std::string& target, TierCheck check) const {
        return replay(target, [&](const uint8_t* data, size_t size) { check(*tier_, data, size); });
    }
    const kernels::Tier* tier_ = nullptr;
};

TEST_P(FuzzReplay, Crop) {
    EXPECT_GT(replay_on_tier("crop", fuzz::check_crop), 0u);
}
TEST_P(FuzzReplay, RoundTrip) {
    EXPECT_GT(replay_on_tier("round_trip", fuzz::check_round_trip), 0u);
}
TEST_P(FuzzReplay, RowEncoder) {
    EXPECT_GT(replay_on_tier("row_encoder", fuzz::check_row_encoder), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tiers, FuzzReplay, ::testing::ValuesIn(test::kTierNames),
                         test::TierName());

}  // namespace
}  // namespace rast
