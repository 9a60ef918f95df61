// The tiers of a build for a processor without vector tiers: only the
// portable one.
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

bool always(const Features&) {
    return true;
}

constexpr TierEntry kTiers[] = {{&kScalar, "", always}};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

const Features& processor_features() {
    static const Features none;
    return none;
}

}  // namespace rast::kernels
