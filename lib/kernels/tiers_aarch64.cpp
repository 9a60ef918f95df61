// The tiers of an aarch64 build: the portable one and NEON. AArch64 makes
// NEON (ASIMD) part of every processor, so no processor is asked and the
// NEON tier is chosen everywhere.
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

constexpr TierEntry kTiers[] = {
    {&kScalar, "", on_every_processor},
    {&kNeon, "NEON (part of every aarch64 processor)", on_every_processor},
};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

}  // namespace rast::kernels
