// Each tier with nothing readable or writable right behind its buffers, and
// then right before them: the input ends where a page without access
// begins (or begins where one ends), and so does the output, which has
// exactly the room the tier interface promises for what the tier makes (the
// bytes the scalar tier writes, plus kernels::kSlack). A read outside the
// input or a store outside that room faults at once, in any build. POSIX
// only: the pages are set up with mmap and mprotect.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "kernels/kernels.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

namespace rast {
namespace {

using test::Bytes;

// Which side of the bytes a page without access lies on.
enum class Guard { behind, before };

// `size` bytes that end where a page without access begins, or that begin
// where one ends.
class GuardedBytes {
  public:
    explicit GuardedBytes(const Bytes& bytes, Guard side = Guard::behind)
        : GuardedBytes(bytes.size(), side) {
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    explicit GuardedBytes(size_t size, Guard side = Guard::behind) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (size + page - 1) / page;
        map_size_ = (pages + 1) * page;
        map_ = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map_ == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        uint8_t* const base = static_cast<uint8_t*>(map_);
        uint8_t* const guard = side == Guard::behind ? base + pages * page : base;
        if (mprotect(guard, page, PROT_NONE) != 0) {
            munmap(map_, map_size_);
            throw std::runtime_error("mprotect failed");
        }
        data_ = side == Guard::behind ? guard - size : guard + page;
    }
    ~GuardedBytes() { munmap(map_, map_size_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() const { return data_; }

  private:
    void* map_ = nullptr;
    size_t map_size_ = 0;
    uint8_t* data_ = nullptr;
};

TEST(GuardedBytes, TheByteBehindFaults) {
    GuardedBytes bytes(10);
    bytes.data()[9] = 1;
    EXPECT_DEATH(bytes.data()[10] = static_cast<uint8_t>(bytes.data()[9] + 1), "");
    GuardedBytes after(10, Guard::before);
    after.data()[0] = 1;
    EXPECT_DEATH(after.data()[-1] = static_cast<uint8_t>(after.data()[0] + 1), "");
}

// Stretches to pack: runs of one, the worst case (two bytes from C0 up in
// turn: each a packet of two, so the output fills the whole room the
// interface promises), short runs, runs of 40 to 70 and a mixture.
Bytes stretch(std::mt19937& rng, unsigned kind, size_t size) {
    Bytes b(size);
    uint8_t value = 0;
    size_t left = 0;  // of the current run
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
            case 0:
                value = static_cast<uint8_t>(value + 1 + rng() % 255);
                break;
            case 1:
                value = i % 2 == 0 ? 0xC0 : 0xC1;
                break;
            default:
                if (left == 0) {
                    value = static_cast<uint8_t>(value + 1 + rng() % 255);
                    left = kind == 2 ? 1 + rng() % 4 : kind == 3 ? 40 + rng() % 31 : 1 + rng() % 70;
                }
                --left;
                break;
        }
        b[i] = value;
    }
    return b;
}

// Packets: literals, packed noise (C1 packets), short runs, runs of 63;
// each kind also followed by packets of count 0, so that the last of the
// tier's stores come right at the end of what it decodes.
Bytes packets(std::mt19937& rng, unsigned kind, size_t size) {
    Bytes b;
    while (b.size() < size) {
        const auto value = static_cast<uint8_t>(rng());
        switch (kind % 4) {
            case 0:
                b.push_back(value % 0xC0);
                break;
            case 1:
                b.insert(b.end(), {0xC1, value});
                break;
            case 2:
                b.insert(b.end(), {static_cast<uint8_t>(0xC2 + rng() % 4), value});
                break;
            default:
                b.insert(b.end(), {0xFF, value});
                break;
        }
    }
    b.resize(size);
    if (kind >= 4) {
        for (size_t i = size / 2; i < size; i += 2) {
            b[i] = 0xC0;
            if (i + 1 < size)
                b[i + 1] = static_cast<uint8_t>(rng());
        }
    }
    return b;
}

constexpr size_t kSizes[] = {1,   2,   3,   15,  16,  17,  63,  64,  65,
                             127, 128, 129, 191, 200, 255, 256, 257, 1000};

class GuardedTiers : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        tier_ = test::tier(GetParam());
        if (tier_ == nullptr)
            GTEST_SKIP() << test::missing_tier(GetParam());
    }
    const kernels::Tier* tier_ = nullptr;
};

TEST_P(GuardedTiers, PackWithinTheirBuffers) {
    std::mt19937 rng(19);
    for (unsigned kind = 0; kind < 5; ++kind) {
        for (size_t size : kSizes) {
            const Bytes data = stretch(rng, kind, size);
            const size_t n = size - 1;  // first..last
            Bytes want(2 * n + kernels::kSlack);
            const kernels::PackResult s =
                kernels::scalar().pack_runs(data.data(), data.data() + n, want.data());
            want.resize(static_cast<size_t>(s.out - want.data()));
            if (kind == 1) {
                ASSERT_EQ(want.size(), 2 * n) << "the worst case fills the room";
            }

            // Nothing read or written behind the buffers, nor before them.
            for (const Guard side : {Guard::behind, Guard::before}) {
                const GuardedBytes in(data, side);
                const GuardedBytes out(want.size() + kernels::kSlack, side);
                const kernels::PackResult r =
                    tier_->pack_runs(in.data(), in.data() + n, out.data());
                ASSERT_EQ(test::to_hex(Bytes(out.data(), r.out)), test::to_hex(want))
                    << "kind " << kind << ", size " << size;
                ASSERT_EQ(r.start - in.data(), s.start - data.data());
            }
        }
    }
}

TEST_P(GuardedTiers, UnpackWithinTheirBuffers) {
    std::mt19937 rng(91);
    for (unsigned kind = 0; kind < 8; ++kind) {
        for (size_t size : kSizes) {
            if (size < 2)
                continue;
            const Bytes data = packets(rng, kind, size);
            // Every packet that starts before the stop lies before the end.
            for (size_t stop : {size - 1, size > 70 ? size - 70 : size / 2}) {
                Bytes want((stop + 1) / 2 * 63 + kernels::kSlack);
                const kernels::UnpackResult s = kernels::scalar().unpack(
                    data.data(), data.data() + stop, data.data() + size, want.data());
                want.resize(static_cast<size_t>(s.out - want.data()));

                for (const Guard side : {Guard::behind, Guard::before}) {
                    const GuardedBytes in(data, side);
                    const GuardedBytes out(want.size() + kernels::kSlack, side);
                    const kernels::UnpackResult r =
                        tier_->unpack(in.data(), in.data() + stop, in.data() + size, out.data());
                    ASSERT_EQ(test::to_hex(Bytes(out.data(), r.out)), test::to_hex(want))
                        << "kind " << kind << ", size " << size << ", stop " << stop;
                    ASSERT_EQ(r.in - in.data(), s.in - data.data());
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, GuardedTiers, ::testing::ValuesIn(test::kTierNames),
                         test::TierName());

}  // namespace
}  // namespace rast
