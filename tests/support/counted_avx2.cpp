// The avx2 tier's source built once more, with a counter behind each of its
// vector paths (counted_paths.hpp), compiled with the tier's own flags. It
// is registered in counted_copies.cpp.
#include "support/counted_paths.hpp"

namespace {
constexpr const char* kCountedTierName = "avx2";
}  // namespace

#define kAvx2 kAvx2Counted
#include "kernels/kernels_avx2.cpp"
#undef kAvx2
