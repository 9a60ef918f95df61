// The WebAssembly SIMD tier's source built once more, with a counter behind
// each of its vector paths (counted_paths.hpp). It is registered in
// counted_copies_wasm.cpp.
#include "support/counted_paths.hpp"

namespace {
constexpr const char* kCountedTierName = "wasm_simd";
}  // namespace

#define kWasmSimd kWasmSimdCounted
#include "kernels/kernels_wasm_simd.cpp"
#undef kWasmSimd
