// The counters behind the counted copies of the tiers (counted_tiers.hpp),
// compiled for plain x86-64 like the rest of the tests.
#include "counted_tiers.hpp"

#include <mutex>

namespace rast::test {

std::map<std::string, CountedTier, std::less<>>& counted_tiers() {
    static std::map<std::string, CountedTier, std::less<>> tiers;
    return tiers;
}

bool register_counted_tier(const char* name, const kernels::Tier* tier) {
    counted_tiers()[name].tier = tier;
    return true;
}

// The codec's workers run a tier on several threads at once: the counts
// are taken one at a time.
void count_vector_path(const char* tier, const char* path) noexcept {
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    ++counted_tiers().find(tier)->second.runs[path];
}

}  // namespace rast::test
