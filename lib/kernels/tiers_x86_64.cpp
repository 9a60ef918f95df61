// The tiers of an x86-64 build, from portable to widest, with the processor
// features each one needs. Compiled for plain x86-64, like the rest of the
// program: the checks run before any tier code does.
#include "kernels/tiers.hpp"

// The C library of GNU systems (2.33 and later) has read the processor's
// features before main, for its own string functions: asking it costs no
// cpuid. __builtin_cpu_supports() links in a constructor of its own that runs
// a dozen cpuid instructions at every start, each of them a trap to the host
// on a virtual machine. Both count a feature only where the system saves its
// registers (AVX, AVX-512).
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define RAST_FEATURES_FROM_LIBC 1
#endif

namespace rast::kernels {

namespace {

bool always(const Features&) {
    return true;
}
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
    {&kScalar, "", always},
    {&kSsse3, "SSSE3", has_ssse3},
    {&kAvx2, "AVX2 (with BMI1, BMI2, POPCNT)", has_avx2},
    {&kAvx512, "AVX-512 (F, BW, VBMI, VBMI2)", has_avx512},
};

Features ask_processor() {
    Features f;
#ifdef RAST_FEATURES_FROM_LIBC
    f.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
    f.bmi1 = CPU_FEATURE_ACTIVE(BMI1);
    f.bmi2 = CPU_FEATURE_ACTIVE(BMI2);
    f.popcnt = CPU_FEATURE_ACTIVE(POPCNT);
    f.avx512f = CPU_FEATURE_ACTIVE(AVX512F);
    f.avx512bw = CPU_FEATURE_ACTIVE(AVX512BW);
    f.avx512vbmi = CPU_FEATURE_ACTIVE(AVX512_VBMI);
    f.avx512vbmi2 = CPU_FEATURE_ACTIVE(AVX512_VBMI2);
#else
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi1 = __builtin_cpu_supports("bmi");
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
    return f;
}

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

const Features& processor_features() {
    // GCOVR_EXCL_BR_START: the guard of the static, which one thread sets
    static const Features have = ask_processor();
    // GCOVR_EXCL_BR_STOP
    return have;
}

}  // namespace rast::kernels
