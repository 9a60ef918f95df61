// The avx512 tier's source built once more, with a counter behind each of its
// vector paths (see counted_tiers.hpp); compiled with the tier's own flags.
#include "counted_tiers.hpp"
#include "tier_params.hpp"

namespace {
constexpr const char* kCountedTierName = "avx512";
}  // namespace

#define kAvx512 kAvx512Counted
#include "kernels_avx512.cpp"
#undef kAvx512

namespace {

// Tests run it only where the tier itself runs: its vector paths counted,
// and as the tier "avx512_counted" the per-tier tables, so that every line
// of the copy runs, as the tier's own lines do.
const bool registered =
    rast::test::register_counted_tier(kCountedTierName, &rast::kernels::kAvx512Counted) &&
    rast::test::register_tier("avx512_counted", &rast::kernels::kAvx512Counted, kCountedTierName);

}  // namespace
