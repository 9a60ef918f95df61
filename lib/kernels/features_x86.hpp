// What the processor of an x86-64 build offers, asked once by the list of
// tiers (tiers_x86_64.cpp). One source file for each way of asking, chosen
// by CMake: the C library's own record where it has one
// (features_x86_libc.cpp), the compiler's cpuid otherwise
// (features_x86_cpuid.cpp).
#pragma once

#include "kernels/kernels.hpp"

namespace rast::kernels {

Features ask_processor();

}  // namespace rast::kernels
