// The counters behind the counted copies of the tiers (counted_tiers.hpp),
// compiled for plain x86-64 like the rest of the tests.
#include "support/counted_tiers.hpp"

namespace rast::test {

std::map<std::string, CountedTier, std::less<>>& counted_tiers() {
    static std::map<std::string, CountedTier, std::less<>> tiers;
    return tiers;
}

bool register_counted_tier(const char* name, const kernels::Tier* tier) {
    counted_tiers()[name].tier = tier;
    return true;
}

void count_vector_path(const char* tier, const char* path) noexcept {
    ++counted_tiers().find(tier)->second.runs[path];
}

}  // namespace rast::test
