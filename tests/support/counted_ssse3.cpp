// The ssse3 tier's source built once more, with a counter behind each of its
// vector paths (see counted_tiers.hpp); compiled with the tier's own flags.
#include "counted_tiers.hpp"
#include "tier_params.hpp"

namespace {
constexpr const char* kCountedTierName = "ssse3";
}  // namespace

#define kSsse3 kSsse3Counted
#include "kernels_ssse3.cpp"
#undef kSsse3

namespace {

// Tests run it only where the tier itself runs: its vector paths counted,
// and as the tier "ssse3_counted" the per-tier tables, so that every line
// of the copy runs, as the tier's own lines do.
const bool registered =
    rast::test::register_counted_tier(kCountedTierName, &rast::kernels::kSsse3Counted) &&
    rast::test::register_tier("ssse3_counted", &rast::kernels::kSsse3Counted, kCountedTierName);

}  // namespace
