// The processor tiers by name, for tests that run on each of them. A test
// takes its tier directly, not through the dispatcher, and skips with a
// message naming the tier when the processor (or the build) lacks it.
#pragma once

#include <string>
#include <string_view>

#include "kernels.hpp"

namespace rast::test {

// Every tier that any build has, portable first.
inline constexpr const char* kTierNames[] = {"scalar", "ssse3", "avx2", "avx512"};

// The tier, or null when it cannot run here.
inline const kernels::Tier* tier(std::string_view name) {
    return kernels::find(name);
}

// Why a tier cannot run here, for GTEST_SKIP().
inline std::string missing_tier(std::string_view name) {
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        if (name == entry.tier->name)
            return std::string(entry.features) + " not available";
    }
    return std::string(name) + " tier not built for this processor";
}

}  // namespace rast::test
