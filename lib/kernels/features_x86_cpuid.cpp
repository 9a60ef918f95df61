// Where the C library keeps no record of the processor's features (MinGW,
// older C libraries), the compiler's own cpuid asks for them; like the C
// library, it counts AVX and AVX-512 only where the system saves their
// registers.
#include "kernels/features_x86.hpp"

namespace rast::kernels {

Features ask_processor() {
    Features f;
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi1 = __builtin_cpu_supports("bmi");
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
    return f;
}

}  // namespace rast::kernels
