// The tiers of an x86-64 build, from portable to widest, with the processor
// features each one needs. Compiled for plain x86-64, like the rest of the
// program: the checks run before any tier code does.
#include "kernels/features_x86.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

bool has_ssse3(const Features& f) {
    return f.ssse3;
}
bool has_avx2(const Features& f) {
    return f.avx2 && f.bmi1 && f.bmi2 && f.popcnt;
}
bool has_avx512(const Features& f) {
    return f.avx512f && f.avx512bw && f.avx512vbmi && f.avx512vbmi2 && has_avx2(f);
}

constexpr TierEntry kTiers[] = {
    {&kScalar, "", on_every_processor},
    {&kSsse3, "SSSE3", has_ssse3},
    {&kAvx2, "AVX2 (with BMI1, BMI2, POPCNT)", has_avx2},
    {&kAvx512, "AVX-512 (F, BW, VBMI, VBMI2)", has_avx512},
};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

const Features& processor_features() {
    static const Features have = ask_processor();
    return have;
}

}  // namespace rast::kernels
