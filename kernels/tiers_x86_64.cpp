// The tiers of an x86-64 build, from portable to widest, with the processor
// features each one needs. Compiled for plain x86-64, like the rest of the
// program: the checks run before any tier code does.
#include "tiers.hpp"

namespace rast::kernels {

namespace {

bool always() {
    return true;
}
bool has_ssse3() {
    return __builtin_cpu_supports("ssse3");
}
// GCOVR_EXCL_START: a processor answers each of these checks one way only
bool has_avx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
bool has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           has_avx2();
}
// GCOVR_EXCL_STOP

constexpr TierEntry kTiers[] = {
    {&kScalar, "", always},
    {&kSsse3, "SSSE3", has_ssse3},
    {&kAvx2, "AVX2 (with BMI1, BMI2, POPCNT)", has_avx2},
    {&kAvx512, "AVX-512 (F, BW, VBMI, VBMI2)", has_avx512},
};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

}  // namespace rast::kernels
