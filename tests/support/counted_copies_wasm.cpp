// Registers the counted copy of the WebAssembly SIMD tier
// (counted_wasm_simd.cpp): its vector paths counted, and as the tier
// "wasm_simd_counted" the per-tier tables, so that every line of the copy
// runs, as the tier's own lines do.
#include "support/counted_tiers.hpp"
#include "support/tier_params.hpp"

namespace rast::kernels {
extern const Tier kWasmSimdCounted;
}  // namespace rast::kernels

namespace {

const bool registered =
    rast::test::register_counted_tier("wasm_simd", &rast::kernels::kWasmSimdCounted) &&
    rast::test::register_tier("wasm_simd_counted", &rast::kernels::kWasmSimdCounted, "wasm_simd");

}  // namespace
