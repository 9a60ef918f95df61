// The tiers of a build for a processor without vector tiers: only the
// portable one.
#include "tiers.hpp"

namespace rast::kernels {

namespace {

bool always() {
    return true;
}

constexpr TierEntry kTiers[] = {{&kScalar, "", always}};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

}  // namespace rast::kernels
