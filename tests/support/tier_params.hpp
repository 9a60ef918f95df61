// The processor tiers by name, for tests that run on each of them. A test
// takes its tier directly, not through the dispatcher, and skips with a
// message naming the tier when the processor (or the build) lacks it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "kernels/kernels.hpp"

namespace rast::test {

// The tiers of the build's processor family, portable first; a tier of
// another family could never run here, so no test is made for it. On
// x86-64: its tiers, and the AVX-512 tier's source built for plain x86-64
// with its instructions emulated (support/avx512_emulated.cpp), so that its
// algorithm runs on any x86-64 processor; on aarch64: NEON; in a WebAssembly
// build with SIMD: WebAssembly SIMD. A tier of the
// family that this processor lacks (AVX-512 on most) still has its tests,
// which skip and name the features it needs. kVectorTierNames are the
// tiers with vector paths, kCountedTierNames the copies of them that count
// those paths (support/counted_*.cpp).
#if defined(RAST_TIER_FAMILY_X86_64)
inline constexpr const char* kTierNames[] = {"scalar", "ssse3", "avx2", "avx512",
                                             "avx512_emulated"};
inline constexpr const char* kVectorTierNames[] = {"ssse3", "avx2", "avx512", "avx512_emulated"};
inline constexpr const char* kCountedTierNames[] = {"ssse3_counted", "avx2_counted",
                                                    "avx512_counted"};
#elif defined(RAST_TIER_FAMILY_AARCH64)
inline constexpr const char* kTierNames[] = {"scalar", "neon"};
inline constexpr const char* kVectorTierNames[] = {"neon"};
inline constexpr const char* kCountedTierNames[] = {"neon_counted"};
#elif defined(RAST_TIER_FAMILY_WASM)
inline constexpr const char* kTierNames[] = {"scalar", "wasm_simd"};
inline constexpr const char* kVectorTierNames[] = {"wasm_simd"};
inline constexpr const char* kCountedTierNames[] = {"wasm_simd_counted"};
#else
inline constexpr const char* kTierNames[] = {"scalar"};
#endif

// Tiers that only a test binary has (a tier built another way), by name,
// each with the built tier whose processor features it needs (none when
// empty).
struct ExtraTier {
    const kernels::Tier* tier = nullptr;
    std::string needs;
};
inline std::map<std::string, ExtraTier, std::less<>>& extra_tiers() {
    static std::map<std::string, ExtraTier, std::less<>> tiers;
    return tiers;
}
inline bool register_tier(const std::string& name, const kernels::Tier* tier,
                          const std::string& needs = "") {
    extra_tiers()[name] = {tier, needs};
    return true;
}

// Names parameterized tests by their tier ("Tiers/KernelTiers.X/avx2"), so
// that one tier's tests can be picked with --gtest_filter='*/avx2'.
struct TierName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param;
    }
};

// The tier, or null when it cannot run here.
inline const kernels::Tier* tier(std::string_view name) {
    const auto extra = extra_tiers().find(name);
    if (extra == extra_tiers().end())
        return kernels::find(name);
    const ExtraTier& e = extra->second;
    return e.needs.empty() || kernels::find(e.needs) != nullptr ? e.tier : nullptr;
}

// Why a tier cannot run here, for GTEST_SKIP().
inline std::string missing_tier(std::string_view name) {
    const auto extra = extra_tiers().find(name);
    if (extra != extra_tiers().end() && !extra->second.needs.empty())
        name = extra->second.needs;
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        if (name == entry.tier->name)
            return std::string(entry.features) + " not available";
    }
    return std::string(name) + " tier not built for this processor";
}

}  // namespace rast::test
