// The row encoder: bytes per row and image bytes against the packed bytes.
#include "pack/row_encoder.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/reference_codec.hpp"
#include "support/test_support.hpp"
#include "support/tier_params.hpp"

namespace rast {
namespace {

using test::Bytes;
using test::concat;
using test::hex;
using test::repeat;

// Packs `input` in rows of `bpr` bytes with the inner loops of `tier`,
// handing it to the encoder in pieces of `piece` bytes (1: a byte at a
// time), through an output stream of `buffer` bytes.
Bytes pack_rows(const kernels::Tier& tier, size_t bpr, const Bytes& input, size_t piece,
                size_t buffer = ByteWriter::kBufferSize) {
    Bytes out;
    {
        ByteWriter writer(out, buffer);
        // The header is there for the band table to fill in and is never written, so `out` holds
        // packed rows alone.
        PcxHeader header;
        BandTable bands(header);
        RowEncoder encoder(bpr, bands, writer, tier);
        // `piece` must be at least 1 or the loop would not advance. Pieces need not line up with
        // rows, so the encoder has to carry a run and a partial row from one call to the next.
        for (size_t i = 0; i < input.size(); i += piece) {
            size_t n = std::min(piece, input.size() - i);
            encoder.encode(std::span<const uint8_t>(input.data() + i, n));
        }
        // finish() comes before close() because it can still write: it ends a cut last row, and
        // for empty input, where encode() is never called, it produces the single 00.
        encoder.finish();
        writer.close();
    }
    return out;
}

// With two different values no run is longer than one byte.
Bytes alternating(uint8_t a, uint8_t b, size_t pairs) {
    Bytes out;
    for (size_t i = 0; i < pairs; ++i) {
        out.push_back(a);
        out.push_back(b);
    }
    return out;
}

// One input with its row length and the exact bytes expected; `what` appears in failure messages.
struct Case {
    const char* what;
    size_t bpr;
    Bytes input;
    Bytes packed;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Case. Without
// it, parameters would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// Each case on each processor tier.
class RowEncoderCases : public ::testing::TestWithParam<std::tuple<const char*, Case>> {};

TEST_P(RowEncoderCases, PacksExactly) {
    const auto& [name, c] = GetParam();
    const kernels::Tier* tier = test::tier(name);
    if (tier == nullptr)
        GTEST_SKIP() << test::missing_tier(name);
    // Whole blocks, odd pieces and single bytes must all give the same bytes,
    // through output buffers of a few bytes.
    const struct {
        // The last split is longer than the largest input, 80003 bytes, so it hands over
        // everything in one call. Pieces of 3 and 7 fall out of step with most row lengths.
        size_t piece, buffer;
    } splits[] = {{1, 1}, {1, 2}, {3, 4}, {7, 3}, {64, 5}, {100000, 1}};
    for (const auto& split : splits) {
        EXPECT_EQ(test::to_hex(pack_rows(*tier, c.bpr, c.input, split.piece, split.buffer)),
                  test::to_hex(c.packed))
            << c.what << ", pieces of " << split.piece << ", buffer of " << split.buffer;
    }
}

// The noise path: one row of 80 bytes (-X640 -Y1), b[i] = (7i + 1) mod 256,
// all runs of one but for the pair at 29 and 30.
Bytes noise_with_pair() {
    Bytes b(80);
    // Neighbours differ by 7, so none are equal until byte 30, which would be 211, is overwritten
    // with byte 29, 204 or CC. That pair packs to C2 CC.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(7 * i + 1);
    b[30] = b[29];
    return b;
}

// Random bytes, mostly runs of one, with a pair placed every `every` bytes.
Bytes noise(size_t size, size_t every, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(rng());
        // Flipping the lowest bit breaks an accidental match, so runs never exceed the deliberate
        // pairs.
        if (i > 0 && b[i] == b[i - 1])
            b[i] ^= 1;
        // With 37, bytes 36, 73 and so on repeat their predecessor. Testing for 0 first avoids a
        // division by zero.
        if (every != 0 && i % every == every - 1)
            b[i] = b[i - 1];
    }
    return b;
}

// Every case runs on every tier name. The expected bytes follow three rules: a run of n up to 63
// is C0 + n and then the value, a lone byte below C0 stands for itself, and no run passes the end
// of a row. So 160 zeros in rows of 80 give FF 00 D1 00 twice, for 63 + 17, and not packets of 63,
// 63 and 34.
INSTANTIATE_TEST_SUITE_P(
    Tiers, RowEncoderCases,
    ::testing::Combine(::testing::ValuesIn(test::kTierNames), ::testing::Values(
        Case{"run of two", 2, hex("00 00"), hex("C2 00")},
        Case{"lone byte from C0 up", 1, hex("C5"), hex("C1 C5")},
        Case{"lone byte below C0", 1, hex("3F"), hex("3F")},
        Case{"lone C0", 1, hex("C0"), hex("C1 C0")},
        Case{"BF is literal, CD is not", 2, hex("AB CD"), hex("AB C1 CD")},
        Case{"two literals", 2, hex("00 01"), hex("00 01")},
        Case{"64 = 63 + 1 literal", 64, repeat(0x55, 64), hex("FF 55 55")},
        Case{"64 = 63 + 1 high byte", 64, repeat(0xE0, 64), hex("FF E0 C1 E0")},
        Case{"64 = 63 + 1 of C5", 64, repeat(0xC5, 64), hex("FF C5 C1 C5")},
        Case{"exactly 63", 63, repeat(0x00, 63), hex("FF 00")},
        Case{"row ends on a packet of 63", 63, repeat(0x00, 126), hex("FF 00 FF 00")},
        Case{"run of 17 then 63, next row", 80,
             concat({repeat(0xAA, 17), repeat(0x00, 63), repeat(0x11, 80)}),
             hex("D1 AA FF 00 FF 11 D1 11")},
        Case{"127 = 63 + 63 + 1", 127, repeat(0x00, 127), hex("FF 00 FF 00 00")},
        Case{"254 zeros", 254, repeat(0x00, 254), hex("FF 00 FF 00 FF 00 FF 00 C2 00")},
        Case{"runs restart at each row", 80, repeat(0x00, 160), hex("FF 00 D1 00 FF 00 D1 00")},
        Case{"rows of two", 2, repeat(0x00, 4), hex("C2 00 C2 00")},
        Case{"rows of one", 1, repeat(0x00, 3), hex("00 00 00")},
        Case{"cut last row", 4, hex("00 00 00 00 C3 C3 07 07 41"), hex("C4 00 C2 C3 C2 07 41")},
        Case{"run then high byte", 4, hex("3F 3F 3F C0"), hex("C3 3F C1 C0")},
        Case{"worked example", 3, hex("11 11 11 C7 11 11"), hex("C3 11 C1 C7 C2 11")},
        Case{"no image bytes", 80, Bytes{}, hex("00")},
        Case{"first byte equal to the starting run", 3, hex("00"), hex("00")},
        Case{"run broken right after a 63", 70, concat({repeat(0x00, 63), hex("01 00")}),
             hex("FF 00 01 00")},
        Case{"run of 64 that starts where another ends", 70,
             concat({hex("00"), repeat(0xAA, 64), hex("01 02 03 04 05")}),
             hex("00 FF AA AA 01 02 03 04 05")},
        Case{"runs of 64 and 128 at every offset of a wide row", 300,
             concat({repeat(0x11, 7), repeat(0xC9, 64), repeat(0x22, 128), repeat(0x33, 101)}),
             hex("C7 11 FF C9 C1 C9 FF 22 FF 22 C2 22 FF 33 E6 33")},
        Case{"long run in a wide row", 8192, repeat(0x77, 8192),
             concat({[] {
                         Bytes b;
                         // 130 packets of 63 cover 8190 bytes; the C2 77 after them covers the
                         // remaining two.
                         for (int i = 0; i < 130; ++i) {
                             b.push_back(0xFF);
                             b.push_back(0x77);
                         }
                         return b;
                     }(),
                     hex("C2 77")})},
        Case{"alternating high bytes fill the row buffer", 254, alternating(0xC0, 0xC1, 127), [] {
                 Bytes b;
                 // No byte has an equal neighbour and all are at least C0, so 254 bytes become
                 // 508, the largest growth a row can have.
                 for (int i = 0; i < 127; ++i) {
                     for (uint8_t x : {0xC1, 0xC0, 0xC1, 0xC1})
                         b.push_back(x);
                 }
                 return b;
             }()},
        Case{"noise with one pair", 80, noise_with_pair(), [] {
                 // Too long to write out by hand, so the expected bytes come from the reference
                 // codec, run on the same input.
                 const Bytes b = noise_with_pair();
                 return reference::pack(80, b.data(), b.size());
             }()},
        Case{"noise, a pair every 37 bytes, rows of 1000", 1000, noise(3000, 37, 1), [] {
                 // The size, spacing and seed must match those of the input argument, or the two
                 // sides would pack different data.
                 const Bytes b = noise(3000, 37, 1);
                 return reference::pack(1000, b.data(), b.size());
             }()},
        Case{"pure noise, rows of 129", 129, noise(129 * 5, 0, 2), [] {
                 const Bytes b = noise(129 * 5, 0, 2);
                 return reference::pack(129, b.data(), b.size());
             }()},
        // Rows whose room passes the writer's direct room go through the row
        // buffer: noise packs to nearly twice its bytes.
        Case{"noise in rows wider than the direct room", 40000, noise(80003, 0, 3), [] {
                 // Stops the build if a changed buffer size would make this case take the direct
                 // path. The 80003 bytes are two complete rows and a third cut to 3 bytes.
                 static_assert(RowEncoder::row_buffer_size(40000) > ByteWriter::kDirectRoom);
                 const Bytes b = noise(80003, 0, 3);
                 return reference::pack(40000, b.data(), b.size());
             }()})),
    [](const ::testing::TestParamInfo<RowEncoderCases::ParamType>& info) {
        // Test names may hold only letters, digits and underscores, so the index is used instead
        // of the descriptive text with its spaces.
        return std::string(std::get<0>(info.param)) + "_case" + std::to_string(info.index);
    });

class RowEncoderTiers : public ::testing::TestWithParam<const char*> {};

TEST_P(RowEncoderTiers, MatchesReferenceOnGeneratedRows) {
    const kernels::Tier* tier = test::tier(GetParam());
    if (tier == nullptr)
        GTEST_SKIP() << test::missing_tier(GetParam());
    std::mt19937 rng(20261220);
    for (int round = 0; round < 300; ++round) {
        // One round in three allows rows up to 300 bytes, long enough for several packets of 63;
        // the others stay within 20, so row ends come often.
        size_t bpr = 1 + rng() % (round % 3 == 0 ? 300 : 20);
        // Usually not a multiple of the row length, which leaves a cut last row; 0 is possible
        // too.
        size_t size = rng() % (bpr * 6 + 3);
        Bytes input(size);
        // Starting at 0 lets some inputs open with zeros, the value of the encoder's starting run.
        uint8_t value = 0;
        for (auto& b : input) {
            // Mostly runs, of low and high values alike.
            if (rng() % 4 == 0)
                value = static_cast<uint8_t>(rng() % 3 == 0 ? 0xC0 + rng() % 64 : rng());
            b = value;
        }
        // Drawn apart from the row length, so calls begin and end in the middle of rows and runs.
        size_t piece = 1 + rng() % 100;
        ASSERT_EQ(pack_rows(*tier, bpr, input, piece),
                  reference::pack(bpr, input.data(), input.size()))
            << "bpr " << bpr << " size " << size << " piece " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, RowEncoderTiers, ::testing::ValuesIn(test::kTierNames),
                         test::TierName());

}  // namespace
}  // namespace rast
