// The tiers of a WebAssembly build: the portable one and WebAssembly SIMD.
// A module holding SIMD instructions is refused as a whole by an engine
// without them, so there is nothing to ask at run time: where the module
// runs, its SIMD tier does, and it is chosen everywhere. The module for
// engines without SIMD is another build, of the portable tier alone
// (tiers_portable.cpp, RAST_WASM_SIMD=OFF).
#include "kernels/tiers.hpp"

namespace rast::kernels {

namespace {

constexpr TierEntry kTiers[] = {
    {&kScalar, "", on_every_processor},
    {&kWasmSimd, "WebAssembly SIMD (part of every engine this module loads in)",
     on_every_processor},
};

}  // namespace

std::span<const TierEntry> built_tiers() {
    return kTiers;
}

}  // namespace rast::kernels
