// The tiers of an aarch64 build: the portable one and NEON. AArch64 makes
// NEON (ASIMD) part of every processor, so no processor is asked and the
// NEON tier is chosen everywhere.
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

bool always(const Features&) {
    return true;
}

constexpr TierEntry kTiers[] = {
    {&kScalar, "", always},
    {&kNeon, "NEON (part of every aarch64 processor)", always},
};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

const Features& processor_features() {
    static const Features none;
    return none;
}

}  // namespace rast::kernels
