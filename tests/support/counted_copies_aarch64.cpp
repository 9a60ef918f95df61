// Registers the counted copy of the NEON tier (counted_neon.cpp): its
// vector paths counted, and as the tier "neon_counted" the per-tier tables,
// so that every line of the copy runs, as the tier's own lines do.
#include "support/counted_tiers.hpp"
#include "support/tier_params.hpp"

namespace rast::kernels {
extern const Tier kNeonCounted;
}  // namespace rast::kernels

namespace {

const bool registered =
    rast::test::register_counted_tier("neon", &rast::kernels::kNeonCounted) &&
    rast::test::register_tier("neon_counted", &rast::kernels::kNeonCounted, "neon");

}  // namespace
