// The scan-line rule (lib/format/scan_lines.hpp): the cutter against the
// rule byte by byte, and every user of it (rastcrop, read_rows(), the bytes
// the inspection hands its row sink, what it says rastcrop writes) cutting
// the same files the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "crop/crop.hpp"
#include "examine/examine.hpp"
#include "format/scan_lines.hpp"
#include "rast/rast.hpp"
#include "support/pcx_builder.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::Bytes;

// The rule, one decoded byte at a time: byte i is kept when it lies in the
// first min(bytes per row, L) bytes of its scan line, L taken as 1 when 0.
Bytes by_rule(const Bytes& decoded, size_t row, size_t line) {
    const size_t l = std::max<size_t>(line, 1);
    Bytes kept;
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (i % l < std::min(row, l))
            kept.push_back(decoded[i]);
    }
    return kept;
}

struct Geometry {
    size_t row;   // bytes per row
    size_t line;  // bytes per line
};

// Padded lines, lines shorter than a row, lines of one byte and of none,
// rows of no byte.
constexpr Geometry kGeometries[] = {{3, 3}, {3, 5}, {5, 3},   {1, 1},   {2, 1},   {0, 4},  {4, 0},
                                    {1, 0}, {0, 0}, {63, 64}, {64, 63}, {100, 7}, {7, 100}};

TEST(ScanLineCutter, KeepsWhatTheRuleKeeps) {
    Bytes decoded(300);
    for (size_t i = 0; i < decoded.size(); ++i)
        decoded[i] = static_cast<uint8_t>(i * 7);
    for (const Geometry& g : kGeometries) {
        const std::string what = std::to_string(g.row) + " of " + std::to_string(g.line);
        const Bytes want = by_rule(decoded, g.row, g.line);
        const size_t l = std::max<size_t>(g.line, 1);
        const pcx::ScanLineCutter rule(g.row, g.line);
        EXPECT_EQ(rule.line(), l) << what;
        EXPECT_EQ(rule.keep(), std::min(g.row, l)) << what;
        EXPECT_EQ(rule.keeps_all(), g.row >= l) << what;
        for (size_t n = 0; n <= decoded.size(); ++n) {
            ASSERT_EQ(rule.kept(n),
                      by_rule(Bytes(decoded.begin(), decoded.begin() + n), g.row, g.line).size())
                << what << ", " << n << " bytes";
        }
        // In pieces of every kind of length, across scan lines.
        for (size_t piece : {1, 2, 5, 63, 300}) {
            pcx::ScanLineCutter walker(g.row, g.line);
            pcx::ScanLineCutter cutter(g.row, g.line);
            Bytes walked;
            Bytes cut;
            size_t at = 0;
            size_t line_ends = 0;
            for (size_t start = 0; start < decoded.size(); start += piece) {
                const size_t n = std::min(piece, decoded.size() - start);
                walker.walk(
                    n,
                    [&](size_t k, bool kept) {
                        ASSERT_GT(k, 0u);
                        if (kept)
                            walked.insert(walked.end(), decoded.begin() + static_cast<long>(at),
                                          decoded.begin() + static_cast<long>(at + k));
                        at += k;
                    },
                    [&] { ++line_ends; });
                Bytes copy(decoded.begin() + static_cast<long>(start),
                           decoded.begin() + static_cast<long>(start + n));
                uint8_t* const end = cutter.cut(copy.data(), copy.size());
                cut.insert(cut.end(), copy.data(), end);
            }
            EXPECT_EQ(walked, want) << what << ", pieces of " << piece;
            EXPECT_EQ(cut, want) << what << ", pieces of " << piece;
            EXPECT_EQ(at, decoded.size()) << what;
            EXPECT_EQ(line_ends, decoded.size() / l) << what << ", pieces of " << piece;
            EXPECT_EQ(walker.column(), decoded.size() % l) << what << ", pieces of " << piece;
            EXPECT_EQ(cutter.column(), decoded.size() % l) << what << ", pieces of " << piece;
        }
    }
}

// Packets of every kind: literals, runs that cross scan lines, runs of
// nothing; `dangling`: a count byte at the end without its value.
Bytes packets(uint32_t seed, bool dangling) {
    std::mt19937 rng(seed);
    Bytes p;
    for (int i = 0; i < 200; ++i) {
        const unsigned kind = rng() % 4;
        if (kind == 0) {
            p.push_back(static_cast<uint8_t>(rng() % 0xC0));
        } else {
            p.push_back(static_cast<uint8_t>(0xC0 | (kind == 1 ? 0 : rng() % 64)));
            p.push_back(static_cast<uint8_t>(rng()));
        }
    }
    if (dangling)
        p.push_back(0xC7);
    return p;
}

TEST(ScanLines, EveryUserCutsTheSameRows) {
    for (const Geometry& g : kGeometries) {
        for (bool dangling : {false, true}) {
            const std::string what = std::to_string(g.row) + " of " + std::to_string(g.line) +
                                     (dangling ? ", a count byte at the end" : "");
            const Bytes data = packets(static_cast<uint32_t>(g.row * 1000 + g.line), dangling);
            const Bytes file = test::PcxHeaderBuilder()
                                   .size(static_cast<unsigned>(8 * g.row), 3)
                                   .bytes_per_line(static_cast<uint16_t>(g.line))
                                   .bytes(data);
            const Bytes want = by_rule(reference::unpack(data.data(), data.size()), g.row, g.line);

            const Bytes cropped = crop(file);
            ASSERT_GE(cropped.size(), 8u) << what;
            EXPECT_EQ(Bytes(cropped.begin() + 8, cropped.end()), want) << what << ": crop";

            if (g.line > 0) {
                const Rows rows = read_rows(file, 0, 100000);
                EXPECT_EQ(rows.row_bytes, std::min(g.row, g.line)) << what;
                EXPECT_EQ(rows.data, want) << what << ": read_rows";
            }

            Bytes sunk;
            const detail::RowSink sink{
                [](size_t, int) {},
                [&](std::span<const uint8_t> b) { sunk.insert(sunk.end(), b.begin(), b.end()); }};
            ByteReader in{std::span<const uint8_t>(file)};
            const Inspection r = detail::inspect(in, "f", &sink);
            EXPECT_EQ(sunk, want) << what << ": the inspection's rows";
            ASSERT_TRUE(r.crop) << what;
            EXPECT_EQ(r.crop->output_bytes, cropped.size()) << what << ": what rastcrop writes";
            if (g.row > 0) {
                EXPECT_EQ(r.crop->rows, want.size() / g.row) << what;
                EXPECT_EQ(r.crop->cut_row_bytes, want.size() % g.row) << what;
            }
        }
    }
}

}  // namespace
}  // namespace rast
