// Prints which processor tiers this machine runs, for the CI log:
//   tiers: scalar ssse3 avx2 (not available: avx512)
//   chosen: avx2
#include <cstdio>
#include <string>

#include "kernels/kernels.hpp"

int main() {
    std::string ran;
    std::string missing;
    for (const rast::kernels::TierEntry& entry : rast::kernels::built_tiers())
        (entry.usable() ? ran : missing) += std::string(" ") + entry.tier->name;
    std::printf("tiers:%s%s%s%s\n", ran.c_str(),
                missing.empty() ? "" : " (not available:", missing.c_str(),
                missing.empty() ? "" : ")");
    std::printf("chosen: %s\n", rast::kernels::best().name);
    return 0;
}
