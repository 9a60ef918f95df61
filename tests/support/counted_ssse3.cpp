// The ssse3 tier's source built once more, with a counter behind each of its
// vector paths (see counted_tiers.hpp); compiled with the tier's own flags.
#include "counted_tiers.hpp"

namespace {
constexpr const char* kCountedTierName = "ssse3";
}  // namespace

#define kSsse3 kSsse3Counted
#include "kernels_ssse3.cpp"
#undef kSsse3

namespace {

// Tests run it only where the tier itself runs.
const bool registered =
    rast::test::register_counted_tier(kCountedTierName, &rast::kernels::kSsse3Counted);

}  // namespace
