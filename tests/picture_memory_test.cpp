// The picture path in constant memory: a 20000 x 20000 grey picture (400
// MB of pixels) goes through the C calls a row at a time, its rows made on
// the fly into one buffer, while this program's own operator new counts
// every byte the library holds; and the converter whose memory cannot be
// had. A program of its own: it replaces the global operator new.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "rast/picture.hpp"
#include "rast/rast.h"

namespace {

// Every operator new of the program, counted: the bytes live now, the
// most at once since the last reset, and a limit past which a request
// fails as when memory runs out (0: none).
std::size_t g_live = 0;
std::size_t g_peak = 0;
std::size_t g_limit = 0;

// Each block carries its size in front of it, aligned for any object.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

void reset_peak() {
    g_peak = g_live;
}

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

void* operator new(std::size_t size) {
    if (g_limit != 0 && g_live + size > g_limit)
        throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (block == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    g_live += size;
    g_peak = std::max(g_peak, g_live);
    return block + kPrefix;
}

void operator delete(void* p) noexcept {
    if (p == nullptr)
        return;
    // Back to the block's start by its address: what the compiler sees is
    // only the pointer handed out, and it would take the prefix for a
    // read before it.
    auto* block = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(p) - kPrefix);
    g_live -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr std::uint32_t kSide = 20000;

// What the writer of the rows sees: their count and size, their white
// pixels, and three rows kept whole (0, 1 and the last), in room made
// before the count starts.
struct Seen {
    std::uint32_t rows = 0;
    std::size_t wrong_sizes = 0;
    std::uint64_t white = 0;
    std::uint32_t last = 0;
    std::size_t row_bytes = 0;
    std::vector<std::vector<std::uint8_t>> kept;
};

int see_row(void* user, const uint8_t* data, size_t size) {
    auto& seen = *static_cast<Seen*>(user);
    if (size != seen.row_bytes) {
        ++seen.wrong_sizes;
        return 1;
    }
    // Eight bytes at a time: the count should not take longer than the work.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        seen.white += static_cast<std::uint64_t>(std::popcount(word));
    }
    for (; i < size; ++i)
        seen.white += static_cast<std::uint64_t>(std::popcount(data[i]));
    const std::size_t k = seen.rows == 0 ? 0 : seen.rows == 1 ? 1 : 2;
    if (seen.rows < 2 || seen.rows == seen.last)
        std::copy(data, data + size, seen.kept[k].begin());
    ++seen.rows;
    return 0;
}

// Pushes the rows of a kSide x `height` grey picture, row y made by
// make(y, row), through a converter of `settings`; returns what the
// writer saw, and the peak of the bytes held past those held before.
template <typename Make>
Seen convert(std::uint32_t height, const rast_picture_settings& settings, Make make,
             std::size_t& peak_held) {
    Seen seen;
    EXPECT_EQ(rast_picture_output(kSide, height, 1, &settings, nullptr, &seen.last, &seen.row_bytes,
                                  nullptr, 0),
              RAST_OK);
    seen.last -= 1;
    seen.kept.assign(3, std::vector<std::uint8_t>(seen.row_bytes));
    std::vector<std::uint8_t> row(kSide);
    const std::size_t before = g_live;
    reset_peak();
    rast_picture* picture = nullptr;
    EXPECT_EQ(rast_picture_open(kSide, height, 1, &settings, &picture), RAST_OK);
    const rast_writer writer{see_row, nullptr, &seen};
    for (std::uint32_t y = 0; y < height; ++y) {
        make(y, row);
        if (rast_picture_push_row(picture, row.data(), row.size(), &writer) != RAST_OK) {
            ADD_FAILURE() << "row " << y;
            break;
        }
    }
    rast_picture_close(picture);
    peak_held = g_peak - before;
    EXPECT_EQ(g_live, before) << "the converter gave back all it held";
    return seen;
}

TEST(PictureMemory, TwentyThousandSquareInConstantMemory) {
    const long rss_before = max_rss_kib();
    // Grey (x + y) mod 256: white where it is 128 or more, so that row y
    // is row 0 shifted left by y, copied from a pattern 256 longer.
    std::vector<std::uint8_t> pattern(kSide + 256);
    for (std::size_t x = 0; x < pattern.size(); ++x)
        pattern[x] = static_cast<std::uint8_t>(x);
    rast_picture_settings settings = RAST_PICTURE_SETTINGS_DEFAULT;
    std::size_t held = 0;
    const Seen seen = convert(
        kSide, settings,
        [&](std::uint32_t y, std::vector<std::uint8_t>& row) {
            std::memcpy(row.data(), pattern.data() + y % 256, kSide);
        },
        held);
    EXPECT_EQ(seen.rows, kSide);
    EXPECT_EQ(seen.wrong_sizes, 0u);
    // Each run of 256 columns has 128 white; row y's last 32 columns
    // (19968 to 19999) hold greys (y + 0) to (y + 31) mod 256 (19968 is
    // 78 x 256), of which those of 128 to 255 are white.
    std::uint64_t white = 0;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        white += 78 * 128;
        for (std::uint32_t x = 0; x < 32; ++x)
            white += (x + y) % 256 >= 128 ? 1 : 0;
    }
    EXPECT_EQ(seen.white, white);
    // Rows 0, 1 and 19999 bit by bit.
    const std::uint32_t rows[] = {0, 1, kSide - 1};
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> expected((kSide + 7) / 8, 0);
        for (std::uint32_t x = 0; x < kSide; ++x) {
            if ((x + rows[k]) % 256 >= 128)
                expected[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        EXPECT_EQ(seen.kept[k], expected) << "row " << rows[k];
    }
    // A row of grey levels and a packed row, give or take: far from the
    // picture's 400 MB.
    EXPECT_LT(held, std::size_t{64} * 1024) << held;
    EXPECT_GT(held, std::size_t{kSide}) << "the count sees the converter";
    const long rss_growth_kib = max_rss_kib() - rss_before;
    EXPECT_LT(rss_growth_kib, 32 * 1024) << rss_growth_kib;
    RecordProperty("held_bytes", static_cast<int>(held));
    RecordProperty("max_rss_growth_kib", static_cast<int>(rss_growth_kib));
    std::printf("held at most %zu bytes; max RSS grew by %ld KiB\n", held, rss_growth_kib);
}

TEST(PictureMemory, TwentyThousandSquareToA384DotPrinterWithFloydSteinberg) {
    // A flat grey averages to itself: 20000 x 20000 of 100 to width 384
    // (height 384 by the aspect) gives the bits of 384 x 384 of 100.
    rast_picture_settings settings = RAST_PICTURE_SETTINGS_DEFAULT;
    settings.width = 384;
    settings.dither = RAST_DITHER_FLOYD_STEINBERG;
    std::size_t held = 0;
    const Seen seen = convert(
        kSide, settings,
        [](std::uint32_t y, std::vector<std::uint8_t>& row) {
            if (y == 0)
                std::fill(row.begin(), row.end(), std::uint8_t{100});
        },
        held);
    EXPECT_EQ(seen.rows, 384u);
    EXPECT_EQ(seen.wrong_sizes, 0u);
    rast::PictureSettings direct;
    direct.dither = rast::Dither::floyd_steinberg;
    const rast::Bytes file =
        rast::picture_bitmap(std::vector<std::uint8_t>(384 * 384, 100), 384, 384, 1, direct);
    // Only rows 0, 1 and 383 were kept: the rest counted by their white.
    const std::size_t row_bytes = 48;
    const std::size_t rows[] = {0, 1, 383};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto* at = file.data() + rast::kBitmapHeaderSize + rows[k] * row_bytes;
        EXPECT_EQ(seen.kept[k], std::vector<std::uint8_t>(at, at + row_bytes)) << rows[k];
    }
    std::uint64_t white = 0;
    for (std::size_t i = rast::kBitmapHeaderSize; i < file.size(); ++i)
        white += static_cast<std::uint64_t>(std::popcount(file[i]));
    EXPECT_EQ(seen.white, white);
    // Sums across and down for 384 columns, the picture row, two rows of
    // error: some 30 KB, still far below the picture's 400 MB.
    EXPECT_LT(held, std::size_t{64} * 1024) << held;
    std::printf("held at most %zu bytes\n", held);
}

TEST(PictureMemory, AConverterWhoseMemoryCannotBeHad) {
    // Enough for nothing but the smallest requests.
    g_limit = g_live + 1024;
    const rast::Error e = [] {
        try {
            rast::PictureConverter converter(kSide, 2, 1);
        } catch (const rast::Error& error) {
            return error;
        }
        return rast::Error(rast::ErrorCode{}, 0, "no failure");
    }();
    rast_picture* picture = nullptr;
    const rast_status status = rast_picture_open(kSide, 2, 1, nullptr, &picture);
    g_limit = 0;
    EXPECT_EQ(e.code(), rast::ErrorCode::out_of_memory);
    EXPECT_STREQ(e.what(), "not enough memory");
    EXPECT_EQ(status, RAST_E_OUT_OF_MEMORY);
    EXPECT_EQ(picture, nullptr);
}

}  // namespace
