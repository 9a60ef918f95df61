// The tiers of a build for a processor without vector tiers: only the
// portable one.
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

constexpr TierEntry kTiers[] = {{&kScalar, "", on_every_processor}};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

}  // namespace rast::kernels
