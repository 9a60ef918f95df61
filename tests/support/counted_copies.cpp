// Registers the counted copies of the vector tiers (counted_ssse3.cpp,
// counted_avx2.cpp, counted_avx512.cpp). This file is compiled for plain
// x86-64: the copies themselves hold nothing but their tier's code.
//
// Tests run a copy only where the tier itself runs: its vector paths
// counted, and as the tier "NAME_counted" the per-tier tables, so that every
// line of the copy runs, as the tier's own lines do.
#include "support/counted_tiers.hpp"
#include "support/tier_params.hpp"

namespace rast::kernels {
extern const Tier kSsse3Counted;
extern const Tier kAvx2Counted;
extern const Tier kAvx512Counted;
}  // namespace rast::kernels

namespace {

bool register_copy(const char* tier, const char* as, const rast::kernels::Tier* copy) {
    return rast::test::register_counted_tier(tier, copy) &&
           rast::test::register_tier(as, copy, tier);
}

const bool registered = register_copy("ssse3", "ssse3_counted", &rast::kernels::kSsse3Counted) &&
                        register_copy("avx2", "avx2_counted", &rast::kernels::kAvx2Counted) &&
                        register_copy("avx512", "avx512_counted", &rast::kernels::kAvx512Counted);

}  // namespace
