// The SSSE3 tier, compiled with -mssse3.
//
// Packing: the run ends of 64 bytes at a time as a bit mask (a byte differs
// from its successor). A chunk of nothing but runs of one (noise) is spread
// 8 bytes at a time by one of 256 shuffles, which also puts C1 before each
// byte from C0 up; otherwise each run end stores its packet without a branch
// on the data.
//
// Unpacking: the count bytes of 64 bytes at a time as a bit mask, then a
// 64-byte copy for the literals before each count byte and a 64-byte fill
// for its run; the write position moves on by the true lengths.
#include "kernels/tier_sse.hpp"
#include "kernels/tiers.hpp"

// The kernels, over the vector operations above.
#include "kernels/tier_16_kernels.hpp"

namespace rast::kernels {

const Tier kSsse3{"ssse3", pack_runs, unpack};

}  // namespace rast::kernels
