// Each tier's vector paths shown to run. They give the same bytes as the
// byte-at-a-time ones, so a tier whose vector loop never runs would pass
// every test against the scalar tier: here the counted copies of the tiers
// (support/counted_*.cpp) tell how often each path ran, on inputs of which
// one path should take nearly every 64-byte chunk.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "support/counted_tiers.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

namespace rast {
namespace {

using test::Bytes;

constexpr size_t kSize = 4096;
// Of the 64 chunks of kSize bytes, the ones the path must take at least: a
// tier may leave the last one or two to the byte-at-a-time loop.
constexpr size_t kLeastChunks = kSize / 64 - 2;

// Bytes to pack: runs of one (no two neighbours equal), or runs of 2 to 5.
Bytes noise(std::mt19937& rng) {
    Bytes b(kSize + 1);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(rng());
        if (i > 0 && b[i] == b[i - 1])
            b[i] = static_cast<uint8_t>(b[i] + 1);
    }
    return b;
}
Bytes short_runs(std::mt19937& rng) {
    Bytes b;
    uint8_t value = 0;
    while (b.size() < kSize + 1) {
        value = static_cast<uint8_t>(value + 1 + rng() % 255);
        b.insert(b.end(), 2 + rng() % 4, value);
    }
    b.resize(kSize + 1);
    return b;
}

// Packets to unpack: literals only; literals and C1 packets (packed noise);
// runs of 2 with C1 packets and literals; runs of 63 and 32.
Bytes literal_packets(std::mt19937& rng) {
    Bytes b(kSize);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng() % 0xC0);
    return b;
}
Bytes noise_packets(std::mt19937& rng) {
    Bytes b;
    while (b.size() < kSize) {
        if (rng() % 2 != 0)
            b.push_back(0xC1);
        b.push_back(static_cast<uint8_t>(rng() % 0xC0));
    }
    b.resize(kSize);
    return b;
}
Bytes short_run_packets(std::mt19937& rng) {
    Bytes b;
    while (b.size() < kSize) {
        b.insert(b.end(), {0xC2, static_cast<uint8_t>(rng()), 0xC1, static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng() % 0xC0)});
    }
    b.resize(kSize);
    return b;
}
Bytes long_run_packets(std::mt19937& rng) {
    Bytes b;
    while (b.size() < kSize)
        b.insert(b.end(),
                 {rng() % 2 != 0 ? uint8_t{0xFF} : uint8_t{0xE0}, static_cast<uint8_t>(rng())});
    b.resize(kSize);
    return b;
}

enum class Work { kPack, kUnpack };

struct PathCase {
    const char* tier;  // the AVX-512 cases serve its emulated build too
    const char* path;  // as the tier's source names it
    Work work;
    Bytes (*input)(std::mt19937&);
};

constexpr PathCase kPathCases[] = {
    {"ssse3", "pack noise", Work::kPack, noise},
    {"ssse3", "pack runs", Work::kPack, short_runs},
    {"ssse3", "unpack chunk", Work::kUnpack, literal_packets},
    {"ssse3", "unpack chunk", Work::kUnpack, long_run_packets},
    {"avx2", "pack noise", Work::kPack, noise},
    {"avx2", "pack groups", Work::kPack, short_runs},
    {"avx2", "unpack literals", Work::kUnpack, literal_packets},
    {"avx2", "unpack noise", Work::kUnpack, noise_packets},
    {"avx2", "unpack runs", Work::kUnpack, short_run_packets},
    {"avx2", "unpack runs", Work::kUnpack, long_run_packets},
    {"avx512", "pack noise", Work::kPack, noise},
    {"avx512", "pack runs", Work::kPack, short_runs},
    {"avx512", "unpack literals", Work::kUnpack, literal_packets},
    {"avx512", "unpack noise", Work::kUnpack, noise_packets},
    {"avx512", "unpack short runs", Work::kUnpack, short_run_packets},
    {"avx512", "unpack runs", Work::kUnpack, long_run_packets},
    {"neon", "pack noise", Work::kPack, noise},
    {"neon", "pack runs", Work::kPack, short_runs},
    {"neon", "unpack chunk", Work::kUnpack, literal_packets},
    {"neon", "unpack chunk", Work::kUnpack, long_run_packets},
    {"wasm_simd", "pack noise", Work::kPack, noise},
    {"wasm_simd", "pack runs", Work::kPack, short_runs},
    {"wasm_simd", "unpack noise", Work::kUnpack, literal_packets},
    {"wasm_simd", "unpack noise", Work::kUnpack, noise_packets},
    {"wasm_simd", "unpack chunk", Work::kUnpack, short_run_packets},
    {"wasm_simd", "unpack chunk", Work::kUnpack, long_run_packets},
};

// The output of one tier on `input`, the whole of it packed (up to its last
// byte) or unpacked (up to its last byte as the stop).
Bytes run(const kernels::Tier& tier, Work work, const Bytes& input) {
    if (work == Work::kPack) {
        Bytes out(2 * input.size() + kernels::kSlack);
        const kernels::PackResult r =
            tier.pack_runs(input.data(), input.data() + input.size() - 1, out.data());
        out.resize(static_cast<size_t>(r.out - out.data()));
        return out;
    }
    Bytes out((input.size() / 2 + 1) * 63 + kernels::kSlack);
    const kernels::UnpackResult r = tier.unpack(input.data(), input.data() + input.size() - 1,
                                                input.data() + input.size(), out.data());
    out.resize(static_cast<size_t>(r.out - out.data()));
    return out;
}

class VectorPaths : public ::testing::TestWithParam<const char*> {};

TEST_P(VectorPaths, TakeNearlyEveryChunkOfTheirInput) {
    const std::string name = GetParam();
    if (test::tier(name) == nullptr)
        GTEST_SKIP() << test::missing_tier(name);
    test::CountedTier& counted = test::counted_tiers().at(name);
    const std::string cases = name == "avx512_emulated" ? "avx512" : name;
    std::mt19937 rng(20);
    size_t checked = 0;
    for (const PathCase& c : kPathCases) {
        if (cases != c.tier)
            continue;
        const Bytes input = c.input(rng);
        counted.runs.clear();
        const Bytes got = run(*counted.tier, c.work, input);
        EXPECT_GE(counted.runs[c.path], kLeastChunks) << c.path;
        EXPECT_EQ(test::to_hex(got), test::to_hex(run(kernels::scalar(), c.work, input))) << c.path;
        ++checked;
    }
    EXPECT_GE(checked, 4u) << "no cases for " << name;
}

INSTANTIATE_TEST_SUITE_P(Tiers, VectorPaths, ::testing::ValuesIn(test::kVectorTierNames),
                         test::TierName());

}  // namespace
}  // namespace rast
