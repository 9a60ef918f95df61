// The choice of tier for processors other than this one: each feature a
// tier needs is cleared in turn, and the tiers left usable and the one
// chosen must follow.
#include <gtest/gtest.h>

#include <string>

#include "kernels/kernels.hpp"

namespace rast {
namespace {

using kernels::Features;

// The usable tiers of the build for `have`, in the build's order.
std::string usable_tiers(const Features& have) {
    std::string names;
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        if (kernels::find(entry.tier->name, have) == nullptr)
            continue;
        if (!names.empty())
            names += ' ';
        names += entry.tier->name;
    }
    return names;
}

// The built tiers, in the build's order.
std::string built_tiers() {
    std::string names;
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        if (!names.empty())
            names += ' ';
        names += entry.tier->name;
    }
    return names;
}

// Each family's tests are built for it alone (support/tier_params.hpp).
#if defined(RAST_TIER_FAMILY_X86_64)
TEST(Dispatch, EachTierNeedsEveryFeatureItNames) {
    ASSERT_EQ(built_tiers(), "scalar ssse3 avx2 avx512");
    const Features all{true, true, true, true, true, true, true, true, true};
    struct Case {
        bool Features::*cleared;
        const char* usable;
    };
    const Case cases[] = {
        {nullptr, "scalar ssse3 avx2 avx512"},
        {&Features::ssse3, "scalar avx2 avx512"},
        {&Features::avx2, "scalar ssse3"},
        {&Features::bmi1, "scalar ssse3"},
        {&Features::bmi2, "scalar ssse3"},
        {&Features::popcnt, "scalar ssse3"},
        {&Features::avx512f, "scalar ssse3 avx2"},
        {&Features::avx512bw, "scalar ssse3 avx2"},
        {&Features::avx512vbmi, "scalar ssse3 avx2"},
        {&Features::avx512vbmi2, "scalar ssse3 avx2"},
    };
    for (const Case& c : cases) {
        Features have = all;
        if (c.cleared != nullptr)
            have.*c.cleared = false;
        const std::string usable = usable_tiers(have);
        EXPECT_EQ(usable, c.usable);
        const std::string last = usable.substr(usable.rfind(' ') + 1);
        EXPECT_EQ(kernels::best_for(have).name, last) << usable;
    }
    EXPECT_EQ(usable_tiers(Features{}), "scalar");
    EXPECT_EQ(&kernels::best_for(Features{}), &kernels::scalar());
}
#endif

// AArch64 makes NEON part of every processor: the tier needs no feature and
// is chosen whatever the processor reports.
#if defined(RAST_TIER_FAMILY_AARCH64)
TEST(Dispatch, NeonRunsOnEveryAarch64Processor) {
    ASSERT_EQ(built_tiers(), "scalar neon");
    const Features all{true, true, true, true, true, true, true, true, true};
    for (const Features& have : {Features{}, all}) {
        EXPECT_EQ(usable_tiers(have), "scalar neon");
        EXPECT_EQ(std::string(kernels::best_for(have).name), "neon");
    }
    EXPECT_EQ(std::string(kernels::best().name), "neon");
    EXPECT_NE(&kernels::best(), &kernels::scalar());
}
#endif

// A WebAssembly module with SIMD instructions loads only where the engine
// has them all: the SIMD tier needs no feature and is chosen everywhere.
#if defined(RAST_TIER_FAMILY_WASM)
TEST(Dispatch, WasmSimdRunsWhereverTheModuleLoads) {
    ASSERT_EQ(built_tiers(), "scalar wasm_simd");
    const Features all{true, true, true, true, true, true, true, true, true};
    for (const Features& have : {Features{}, all}) {
        EXPECT_EQ(usable_tiers(have), "scalar wasm_simd");
        EXPECT_EQ(std::string(kernels::best_for(have).name), "wasm_simd");
    }
    EXPECT_EQ(std::string(kernels::best().name), "wasm_simd");
    EXPECT_NE(&kernels::best(), &kernels::scalar());
}
#endif

TEST(Dispatch, UnknownNamesFindNothing) {
    EXPECT_EQ(kernels::find("no such tier", Features{}), nullptr);
    EXPECT_EQ(kernels::find("avx", kernels::processor_features()), nullptr);
    EXPECT_EQ(kernels::find("scalar", Features{}), &kernels::scalar());
}

}  // namespace
}  // namespace rast
