// How often each vector path of a tier ran. The vector paths give the same
// bytes as the byte-at-a-time ones, so only a count shows that they run.
// The tiers' sources mark each path with RAST_VECTOR_PATH (tier_common.hpp),
// which stands for nothing in the library; the counted_*.cpp files build
// each tier's source once more for the tests, with a counter behind it.
// Include this header before a tier's source.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "kernels.hpp"

namespace rast::test {

struct CountedTier {
    const kernels::Tier* tier = nullptr;      // null when the processor lacks it
    std::map<std::string_view, size_t> runs;  // by path
};

inline std::map<std::string, CountedTier, std::less<>>& counted_tiers() {
    static std::map<std::string, CountedTier, std::less<>> tiers;
    return tiers;
}

// `tier` is the counted copy of the tier `name`, or null when the processor
// cannot run it.
inline bool register_counted_tier(const std::string& name, const kernels::Tier* tier) {
    counted_tiers()[name].tier = tier;
    return true;
}

// noexcept: the tier's code around the count then stays free of exception
// edges, as in the library (a count that cannot be had ends the test run).
inline void count_vector_path(std::string_view tier, std::string_view path) noexcept {
    ++counted_tiers().find(tier)->second.runs[path];
}

}  // namespace rast::test

#undef RAST_VECTOR_PATH
#define RAST_VECTOR_PATH(path) ::rast::test::count_vector_path(kCountedTierName, path)
