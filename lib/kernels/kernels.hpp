// The inner loops of packing and unpacking, once per processor tier.
//
// Each tier is one source file compiled for its own instruction set
// (kernels_scalar.cpp; kernels_ssse3.cpp, kernels_avx2.cpp and
// kernels_avx512.cpp on x86-64; kernels_neon.cpp on aarch64;
// kernels_wasm_simd.cpp in WebAssembly); all of them make exactly the same
// bytes. The codec keeps the stream handling, rows and scan lines, and
// hands each tier only stretches of bytes that lie in memory with room
// around them. best() picks the fastest tier the processor
// runs, once; tests take each tier directly.
//
// The packets they write and read: lib/format/pcx_packets.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rast::kernels {

// Bytes that a tier may write past the end of what it produces, in either
// direction of work: its stores are up to this wide.
inline constexpr size_t kSlack = 64;

struct PackResult {
    uint8_t* out;          // the end of the packets written
    const uint8_t* start;  // the first byte of the run still pending
};

struct UnpackResult {
    const uint8_t* in;  // the first byte of the first packet not decoded
    uint8_t* out;       // the end of the bytes decoded
};

struct Tier {
    const char* name;
    // Packs every run of [first, last] that ends before `last`, where a run
    // ends at i when p[i] != p[i + 1] and `first` starts a run. The run that
    // holds *last stays pending: its start is returned. Writes at most
    // 2 * (last - first) bytes at `out`, plus kSlack of scratch beyond them.
    PackResult (*pack_runs)(const uint8_t* first, const uint8_t* last, uint8_t* out);
    // Decodes every packet that starts before `stop`, from `in` on; each of
    // them lies wholly before `readable` (so stop < readable), and the tier
    // may read up to `readable`. Writes at most 63 bytes per two input
    // bytes, plus kSlack of scratch beyond them.
    UnpackResult (*unpack)(const uint8_t* in, const uint8_t* stop, const uint8_t* readable,
                           uint8_t* out);
};

// The processor features that some tier needs. A build without vector
// tiers asks for none of them.
struct Features {
    bool ssse3 = false;
    bool avx2 = false;
    bool bmi1 = false;
    bool bmi2 = false;
    bool popcnt = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vbmi = false;
    bool avx512vbmi2 = false;
};

// What this processor has, asked once.
const Features& processor_features();

// The tiers of this build, portable first, each with whether a processor of
// the given features runs it.
struct TierEntry {
    const Tier* tier;
    const char* features;  // what the processor must have, for messages
    bool (*runs_on)(const Features&);
    bool usable() const { return runs_on(processor_features()); }
};
// The test of a tier that every processor of the build's family runs: the
// portable one, and NEON and WebAssembly SIMD in their families.
inline bool on_every_processor(const Features&) {
    return true;
}
std::span<const TierEntry> built_tiers();

// The tier named `name` when it is built and the processor runs it, or null.
const Tier* find(std::string_view name);
// The same for a processor with the features `have`: tests ask with sets of
// features that this processor does not have.
const Tier* find(std::string_view name, const Features& have);

// The fastest built tier that a processor with the features `have` runs.
const Tier& best_for(const Features& have);

// The portable tier: the plain statement of both algorithms.
const Tier& scalar();

// The fastest tier that the processor runs, chosen at the first call.
const Tier& best();

}  // namespace rast::kernels
