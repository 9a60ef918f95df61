// The processor's features where no tier of the build's family needs one
// (aarch64, whose NEON every processor has; WebAssembly, whose SIMD every
// engine that loads the module runs; a build with the portable tier alone):
// nothing is asked.
#include "kernels/kernels.hpp"

namespace rast::kernels {

const Features& processor_features() {
    static const Features none;
    return none;
}

}  // namespace rast::kernels
