// The GNU C library (2.33 and later) reads the processor's features before
// main, for its own string functions, and keeps them: asking it costs no
// cpuid. The compiler's __builtin_cpu_supports() links in a constructor of
// its own that runs a dozen cpuid instructions at every start, each of them
// a trap to the host on a virtual machine. A feature counts only where the
// system also saves its registers (AVX, AVX-512): "active", not "present".
#include <sys/platform/x86.h>

#include "kernels/features_x86.hpp"

namespace rast::kernels {

Features ask_processor() {
    Features f;
    f.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
    f.bmi1 = CPU_FEATURE_ACTIVE(BMI1);
    f.bmi2 = CPU_FEATURE_ACTIVE(BMI2);
    f.popcnt = CPU_FEATURE_ACTIVE(POPCNT);
    f.avx512f = CPU_FEATURE_ACTIVE(AVX512F);
    f.avx512bw = CPU_FEATURE_ACTIVE(AVX512BW);
    f.avx512vbmi = CPU_FEATURE_ACTIVE(AVX512_VBMI);
    f.avx512vbmi2 = CPU_FEATURE_ACTIVE(AVX512_VBMI2);
    return f;
}

}  // namespace rast::kernels
