// Whether the codec packs and decodes large inputs on workers with a tier.
//
// The parallel paths take the tier's work off the calling thread, but each
// byte is copied once more in each direction and every window costs a
// hand-over between threads. Measured on 33 MB images, four processors, the
// reads and writes on their own thread: with the scalar and SSSE3 tiers the
// workers took 0.5 to 0.85 of the time, with the AVX2 and AVX-512 tiers
// they cost up to 12 % more. Those two work faster than the reads and
// writes move the bytes, so the calling thread keeps their work.
#pragma once

#include <string_view>

#include "kernels.hpp"

namespace rast::io {

inline bool parallel_pays(const kernels::Tier& tier) {
    const std::string_view name = tier.name;
    return name == "scalar" || name == "ssse3";
}

}  // namespace rast::io
