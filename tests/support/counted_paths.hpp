// What a tier's source needs to be built as a counted copy for the tests
// (counted_tiers.hpp): the tiers mark each vector path with RAST_VECTOR_PATH
// (tier_common.hpp), which stands for nothing in the library and here for
// a call of count_vector_path(). A counted copy is compiled for its tier's
// instruction set, so it holds nothing but the tier and this call: every
// function with a body in a header that such a file compiles could be handed
// by the linker to code that runs on a processor without that set. Include
// this header, define kCountedTierName, then include the tier's source.
#pragma once

namespace rast::test {

// Counts one run of `path` of the counted copy `tier` (counted_tiers.cpp).
// noexcept: the tier's code around the count then stays free of exception
// edges, as in the library.
void count_vector_path(const char* tier, const char* path) noexcept;

}  // namespace rast::test

#undef RAST_VECTOR_PATH
#define RAST_VECTOR_PATH(path) ::rast::test::count_vector_path(kCountedTierName, path)
