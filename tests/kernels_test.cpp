// Each processor tier's inner loops on their own, against the scalar tier:
// stretches of every length around the 16-, 32- and 64-byte steps, in
// buffers of exactly the size that the interface promises, so that a read
// or write out of bounds shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "format/pcx_packets.hpp"
#include "kernels/kernels.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

namespace rast {
namespace {

using test::Bytes;

// Bytes of one of four kinds: runs of one (noise), short runs, long runs,
// and a mixture; from C0 up or not, by chance.
Bytes generate(std::mt19937& rng, size_t size, unsigned kind) {
    Bytes b(size);
    uint8_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned r = rng() % 64;
        bool change = false;
        switch (kind % 4) {
            case 0:
                change = true;
                break;
            case 1:
                change = r < 24;
                break;
            case 2:
                change = r == 0;
                break;
            default:
                change = r < 40;
                break;
        }
        if (change) {
            const auto next = static_cast<uint8_t>(rng() % 2 ? rng() : 0xC0 + rng() % 64);
            value = next == value && kind % 4 == 0 ? static_cast<uint8_t>(next + 1) : next;
        }
        b[i] = value;
    }
    return b;
}

class KernelTiers : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        tier_ = test::tier(GetParam());
        if (tier_ == nullptr)
            GTEST_SKIP() << test::missing_tier(GetParam());
    }
    const kernels::Tier* tier_ = nullptr;
};

struct Packed {
    Bytes out;
    size_t pending;  // where the pending run starts
};

Packed pack(const kernels::Tier& tier, const Bytes& stretch) {
    // Exactly the bytes first..last, and the room the interface promises.
    auto in = std::make_unique<uint8_t[]>(stretch.size());
    std::copy(stretch.begin(), stretch.end(), in.get());
    const size_t room = 2 * (stretch.size() - 1) + kernels::kSlack;
    auto out = std::make_unique<uint8_t[]>(room);
    const kernels::PackResult r =
        tier.pack_runs(in.get(), in.get() + stretch.size() - 1, out.get());
    return {Bytes(out.get(), r.out), static_cast<size_t>(r.start - in.get())};
}

TEST_P(KernelTiers, PacksLikeTheScalarTier) {
    std::mt19937 rng(64);
    for (size_t size = 1; size <= 300; ++size) {
        for (unsigned kind = 0; kind < 8; ++kind) {
            Bytes stretch = generate(rng, size, kind);
            // The first byte starts a run.
            stretch[0] = static_cast<uint8_t>(rng());
            const Packed want = pack(kernels::scalar(), stretch);
            const Packed got = pack(*tier_, stretch);
            ASSERT_EQ(test::to_hex(got.out), test::to_hex(want.out))
                << "size " << size << ", kind " << kind;
            ASSERT_EQ(got.pending, want.pending) << "size " << size << ", kind " << kind;
        }
    }
}

TEST_P(KernelTiers, PacksLongRunsAcrossChunks) {
    // Runs of 1 to 200 at every offset of a 64-byte chunk: counts of 63 and
    // their rest where a run crosses one or two chunk borders.
    for (size_t offset = 0; offset < 64; ++offset) {
        for (size_t length : {1, 2, 62, 63, 64, 65, 126, 127, 128, 129, 200}) {
            Bytes stretch =
                test::concat({Bytes(offset, 0x11), Bytes(length, 0xC7), Bytes(70, 0x22)});
            for (size_t i = 0; i < offset; i += 2)
                stretch[i] = 0x33;  // runs of one and two before it
            stretch.push_back(0x44);
            const Packed want = pack(kernels::scalar(), stretch);
            const Packed got = pack(*tier_, stretch);
            ASSERT_EQ(test::to_hex(got.out), test::to_hex(want.out))
                << "offset " << offset << ", length " << length;
            ASSERT_EQ(got.pending, want.pending);
        }
    }
}

// Packets of every kind, with counts up to `most`; C1 packets common, as in
// packed noise.
Bytes packets(std::mt19937& rng, size_t size, unsigned most = 63) {
    Bytes data;
    const unsigned style = rng() % 4;
    while (data.size() < size) {
        const unsigned r = rng() % 16;
        if (style == 0 || r < 5) {
            data.push_back(static_cast<uint8_t>(rng() % 0xC0));
        } else if (style == 1 || r < 10) {
            data.push_back(0xC1);
            data.push_back(static_cast<uint8_t>(rng()));
        } else {
            data.push_back(static_cast<uint8_t>(0xC0 + rng() % (most + 1)));
            data.push_back(static_cast<uint8_t>(rng() % 2 ? 0xC0 + rng() % 64 : rng()));
        }
    }
    data.resize(size);
    return data;
}

struct Unpacked {
    Bytes out;
    size_t next;  // the first input byte not decoded
};

Unpacked unpack(const kernels::Tier& tier, const Bytes& data, size_t stop) {
    auto in = std::make_unique<uint8_t[]>(data.size());
    std::copy(data.begin(), data.end(), in.get());
    const size_t room = (stop / 2 + 1) * 63 + kernels::kSlack;
    auto out = std::make_unique<uint8_t[]>(room);
    const kernels::UnpackResult r =
        tier.unpack(in.get(), in.get() + stop, in.get() + data.size(), out.get());
    return {Bytes(out.get(), r.out), static_cast<size_t>(r.in - in.get())};
}

TEST_P(KernelTiers, UnpacksLikeTheScalarTier) {
    std::mt19937 rng(128);
    for (size_t size = 2; size <= 400; ++size) {
        for (int round = 0; round < 6; ++round) {
            const Bytes data = packets(rng, size);
            // Every packet starting before `stop` lies before the end.
            size_t stop = size - 1 - rng() % (size > 70 ? 70 : size - 1);
            if (stop == 0)
                stop = 1;
            const Unpacked want = unpack(kernels::scalar(), data, stop);
            const Unpacked got = unpack(*tier_, data, stop);
            ASSERT_EQ(test::to_hex(got.out), test::to_hex(want.out))
                << "size " << size << ", stop " << stop;
            ASSERT_EQ(got.next, want.next) << "size " << size << ", stop " << stop;
        }
    }
}

TEST_P(KernelTiers, UnpacksShortRunsLikeTheScalarTier) {
    // Counts of 0 to 4 only, with a count byte of 5 or 63 put in at some
    // place or none: chunks of short runs alone, and with one longer run.
    std::mt19937 rng(129);
    for (size_t size = 2; size <= 300; ++size) {
        for (const uint8_t longer : {0x00, 0xC5, 0xFF}) {
            Bytes data = packets(rng, size, 4);
            if (longer != 0) {
                // A count byte, where one stood, becomes a longer one.
                const size_t at = rng() % size;
                for (size_t i = 0; i < size; i += pcx::is_count_byte(data[i]) ? 2 : 1) {
                    if (i >= at && pcx::is_count_byte(data[i])) {
                        data[i] = longer;
                        break;
                    }
                }
            }
            const size_t stop = size - 1;
            const Unpacked want = unpack(kernels::scalar(), data, stop);
            const Unpacked got = unpack(*tier_, data, stop);
            ASSERT_EQ(test::to_hex(got.out), test::to_hex(want.out))
                << "size " << size << ", longer " << int{longer};
            ASSERT_EQ(got.next, want.next) << "size " << size;
        }
    }
}

TEST_P(KernelTiers, UnpacksCountBytesAtEveryChunkLane) {
    // A stretch of bytes from C0 up, begun at each lane: every other one a
    // count byte, the last count byte of a chunk with its value in the next.
    for (size_t lead = 0; lead < 70; ++lead) {
        for (size_t stretch : {1, 2, 3, 63, 64, 65, 128}) {
            Bytes data(lead, 0x05);
            for (size_t i = 0; i < stretch; ++i)
                data.push_back(static_cast<uint8_t>(0xC1 + i % 5));
            data.resize(data.size() + 200, 0x07);
            const Unpacked want = unpack(kernels::scalar(), data, data.size() - 1);
            const Unpacked got = unpack(*tier_, data, data.size() - 1);
            ASSERT_EQ(test::to_hex(got.out), test::to_hex(want.out))
                << "lead " << lead << ", stretch " << stretch;
            ASSERT_EQ(got.next, want.next);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, KernelTiers, ::testing::ValuesIn(test::kTierNames),
                         test::TierName());
// The copies of the tiers that count their vector paths (vector_paths_test),
// built for this test program only, in a build with vector tiers.
#if defined(RAST_TIER_FAMILY_X86_64) || defined(RAST_TIER_FAMILY_AARCH64) || \
    defined(RAST_TIER_FAMILY_WASM)
INSTANTIATE_TEST_SUITE_P(CountedTiers, KernelTiers, ::testing::ValuesIn(test::kCountedTierNames),
                         test::TierName());
#endif

// The per-tier tests are made for the build's own tiers: every built tier
// is listed, and every name listed is a built tier or one that the test
// programs add (the emulated AVX-512 tier, the counted copies).
TEST(Kernels, TierListsAreTheBuildsOwn) {
    const std::span<const kernels::TierEntry> built = kernels::built_tiers();
    auto is_built = [&built](std::string_view name) {
        return std::any_of(built.begin(), built.end(),
                           [name](const kernels::TierEntry& e) { return name == e.tier->name; });
    };
    const std::vector<std::string_view> listed(std::begin(test::kTierNames),
                                               std::end(test::kTierNames));
    for (const kernels::TierEntry& entry : built)
        EXPECT_NE(std::find(listed.begin(), listed.end(), entry.tier->name), listed.end())
            << entry.tier->name;
    for (const std::string_view name : listed)
        EXPECT_TRUE(is_built(name) || test::extra_tiers().count(name) == 1) << name;
#if defined(RAST_TIER_FAMILY_X86_64) || defined(RAST_TIER_FAMILY_AARCH64) || \
    defined(RAST_TIER_FAMILY_WASM)
    for (const std::string_view name : test::kCountedTierNames)
        EXPECT_EQ(test::extra_tiers().count(name), 1u) << name;
#endif
}

// Which tier the processor should get is worked out from the system's own
// list of processor flags, in tier_features_test and the print_tiers check.
TEST(Kernels, FindGivesOnlyUsableTiers) {
    for (const kernels::TierEntry& entry : kernels::built_tiers())
        EXPECT_EQ(kernels::find(entry.tier->name), entry.usable() ? entry.tier : nullptr);
    EXPECT_EQ(kernels::find(kernels::best().name), &kernels::best());
    EXPECT_EQ(&kernels::scalar(), kernels::find("scalar"));
    EXPECT_EQ(kernels::find("no such tier"), nullptr);
}

}  // namespace
}  // namespace rast
