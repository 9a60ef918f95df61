// The processor checks of the tiers against the operating system's own word:
// the flags that Linux lists in /proc/cpuinfo. Each tier must be usable
// exactly when the processor has, and the system has switched on, every
// instruction set the tier is compiled for, and the dispatcher must pick the
// widest such tier. The expectation is worked out here from the flags alone,
// never from the tiers' own checks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"

namespace rast {
namespace {

// The words of the first "flags" line of /proc/cpuinfo (empty on a
// processor whose kernel lists no such line).
std::set<std::string> cpu_flags() {
    std::ifstream in("/proc/cpuinfo");
    EXPECT_TRUE(in) << "cannot read /proc/cpuinfo";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0 || line.find(':') == std::string::npos)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;)
            flags.insert(w);
        return flags;
    }
    return {};
}

// Each tier, widest first, with the Linux names of what it is compiled for
// (kernels/CMakeLists.txt gives the same sets as compiler options). NEON is
// part of every aarch64 processor: it needs no flag.
struct TierFlags {
    const char* tier;
    std::vector<std::string> flags;
};
const std::vector<TierFlags>& tier_flags() {
    static const std::vector<TierFlags> table = {
        {"avx512",
         {"avx512f", "avx512bw", "avx512vbmi", "avx512_vbmi2", "avx2", "bmi1", "bmi2", "popcnt"}},
        {"avx2", {"avx2", "bmi1", "bmi2", "popcnt"}},
        {"ssse3", {"ssse3"}},
        {"neon", {}},
        {"scalar", {}},
    };
    return table;
}

bool has_all(const std::set<std::string>& have, const std::vector<std::string>& want) {
    for (const std::string& f : want) {
        if (have.count(f) == 0)
            return false;
    }
    return true;
}

TEST(TierFeatures, EachTierIsUsableExactlyWhenTheSystemListsItsFlags) {
    const std::set<std::string> flags = cpu_flags();
    std::map<std::string, const TierFlags*> by_name;
    for (const TierFlags& t : tier_flags())
        by_name[t.tier] = &t;
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        SCOPED_TRACE(entry.tier->name);
        const auto it = by_name.find(entry.tier->name);
        ASSERT_NE(it, by_name.end()) << "a tier this test does not know the flags of";
        EXPECT_EQ(entry.usable(), has_all(flags, it->second->flags));
    }
}

TEST(TierFeatures, DispatchPicksTheWidestTierTheSystemAllows) {
    const std::set<std::string> flags = cpu_flags();
    std::set<std::string> built;
    for (const kernels::TierEntry& entry : kernels::built_tiers())
        built.insert(entry.tier->name);
    std::string expected;
    for (const TierFlags& t : tier_flags()) {
        if (built.count(t.tier) != 0 && has_all(flags, t.flags)) {
            expected = t.tier;
            break;
        }
    }
    EXPECT_EQ(std::string(kernels::best().name), expected);
}

}  // namespace
}  // namespace rast
