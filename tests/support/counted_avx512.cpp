// The avx512 tier's source built once more, with a counter behind each of its
// vector paths (counted_paths.hpp), compiled with the tier's own flags. It
// is registered in counted_copies.cpp.
#include "support/counted_paths.hpp"

namespace {
constexpr const char* kCountedTierName = "avx512";
}  // namespace

#define kAvx512 kAvx512Counted
#include "kernels/kernels_avx512.cpp"
#undef kAvx512
