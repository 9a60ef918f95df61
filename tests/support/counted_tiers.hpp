// How often each vector path of a tier ran. The vector paths give the same
// bytes as the byte-at-a-time ones, so only a count shows that they run. The
// counted_*.cpp files build each tier's source once more for the tests, with
// a counter behind each path (counted_paths.hpp).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "kernels/kernels.hpp"
#include "support/counted_paths.hpp"

namespace rast::test {

struct CountedTier {
    const kernels::Tier* tier = nullptr;      // the counted copy
    std::map<std::string_view, size_t> runs;  // by path
};

// Every counted copy, by the name of the tier it copies.
std::map<std::string, CountedTier, std::less<>>& counted_tiers();

// `tier` is the counted copy of the tier `name`.
bool register_counted_tier(const char* name, const kernels::Tier* tier);

}  // namespace rast::test
