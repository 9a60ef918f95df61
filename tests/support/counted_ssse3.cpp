// The ssse3 tier's source built once more, with a counter behind each of its
// vector paths (counted_paths.hpp), compiled with the tier's own flags. It
// is registered in counted_copies.cpp.
#include "support/counted_paths.hpp"

namespace {
constexpr const char* kCountedTierName = "ssse3";
}  // namespace

#define kSsse3 kSsse3Counted
#include "kernels/kernels_ssse3.cpp"
#undef kSsse3
