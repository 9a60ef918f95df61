// The neon tier's source built once more, with a counter behind each of its
// vector paths (counted_paths.hpp). It is registered in
// counted_copies_aarch64.cpp.
#include "support/counted_paths.hpp"

namespace {
constexpr const char* kCountedTierName = "neon";
}  // namespace

#define kNeon kNeonCounted
#include "kernels/kernels_neon.cpp"
#undef kNeon
