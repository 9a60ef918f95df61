// The tier objects, one defined in each tier's source file. Only the list of
// tiers (tiers_*.cpp) refers to them by name.
#pragma once

#include "kernels/kernels.hpp"

namespace rast::kernels {

extern const Tier kScalar;
extern const Tier kSsse3;
extern const Tier kAvx2;
extern const Tier kAvx512;
extern const Tier kNeon;
extern const Tier kWasmSimd;

}  // namespace rast::kernels
