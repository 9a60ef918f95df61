// The edges of each building block, in tables: the numbers the command line
// takes, the size limits, the header marker, and streams whose buffers are a
// few bytes, so that every boundary of a file (a header split, a row split,
// a count byte and its value in different reads) falls between two reads or
// two writes on small inputs.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/failure_text.hpp"
#include "crop/crop.hpp"
#include "format/bitmap_header.hpp"
#include "format/pcx_format.hpp"
#include "io/byte_io.hpp"
#include "pack/header_writer.hpp"
#include "pack/pack.hpp"
#include "pack/row_encoder.hpp"
#include "rastpack/rastpack.hpp"
#include "support/pcx_builder.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using detail::ScanLineCropper;
using test::Bytes;
using test::hex;

// Buffer sizes every stream test runs with: one byte up (0 is taken as 1),
// and the programs'.
const size_t kBufferSizes[] = {0, 1, 2, 3, 5, 8, 13, 64, ByteWriter::kBufferSize};

Bytes noise(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// ------------------------------------------------------------ numbers

TEST(ParseDecimal, AsCReadsThem) {
    struct {
        std::string text;
        long long value;
    } cases[] = {
        // Every blank that C's atoi skips, alone and together.
        {" 16", 16},
        {"\t16", 16},
        {"\n16", 16},
        {"\v16", 16},
        {"\f16", 16},
        {"\r16", 16},
        {" \t\n\v\f\r-16", -16},
        // Blanks count only before the number, and other characters do not.
        {"\x01"
         "16",
         0},
        {"\x1F"
         "16",
         0},
        {"\b16", 0},
        // The digits end at the first character that is not one: below '0'
        // and above '9'.
        {"320.", 320},
        {"320/", 320},
        {"320 5", 320},
        {"320:", 320},
        {"320a", 320},
        {"0", 0},
        {"9", 9},
        {"+-5", 0},
        {"-+5", 0},
        {"007", 7},
        {"65535", 65535},
        {"65536", 65536},
        {"999999999", 999'999'999},
        {"1000000000", 1'000'000'000},
        {"1000000001", 1'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rastpack::parse_decimal(c.text), c.value)
            << test::to_hex(Bytes(c.text.begin(), c.text.end()));
}

// The message pack() ends with for the given -X and -Y over a few bytes
// without a header, or "" when it converts.
std::string pack_outcome(long long width, long long height) {
    const Bytes input = hex("12 34 56");
    rastpack::Options options;
    options.width = width;
    options.height = height;
    Bytes pcx;
    try {
        ByteReader in(input);
        ByteWriter out(pcx);
        detail::pack(in, out, options);
        out.close();
    } catch (const Error& e) {
        return failure_text(Program::rastpack, e);
    }
    return "";
}

TEST(SizeLimits, WidthAndHeight) {
    struct {
        long long width, height;
        const char* outcome;
    } cases[] = {
        {1, 1, ""},
        {65535, 65535, ""},
        {65536, 1, "X size out of range."},
        {-1, 1, "X size out of range."},
        {0, 1, "memory not enough"},
        {0, 0, "memory not enough"},  // the width is checked first
        {1, 65536, "Y size out of range."},
        {1, 0, "Y size out of range."},
        {1, -1, "Y size out of range."},
        {65536, 65536, "X size out of range."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pack_outcome(c.width, c.height), c.outcome) << c.width << " x " << c.height;
}

TEST(SizeLimits, CommandLineBlanksBeforeTheNumber) {
    // "-X\n16" is a width of 16, as "-X 16" is: not 0 ("memory not enough").
    for (const char* arg : {"-X\n16", "-X\v16", "-X\f16", "-X\r16"}) {
        const rastpack::Options o = rastpack::parse_command_line({arg, "-Y\n2", "a", "b"});
        EXPECT_EQ(o.width, 16);
        EXPECT_EQ(o.height, 2);
        EXPECT_EQ(pack_outcome(o.width, o.height), "");
    }
    EXPECT_EQ(pack_outcome(640, rastpack::parse_command_line({"-Y65536", "a", "b"}).height),
              "Y size out of range.");
    EXPECT_EQ(pack_outcome(640, rastpack::parse_command_line({"-Y65535", "a", "b"}).height), "");
}

TEST(CommandLineOptions, EachOptionSetsItsOwnField) {
    struct {
        std::vector<std::string> args;
        long long width, height;
        bool reverse;
        const char *input, *output;
    } cases[] = {
        {{"-X320", "a", "b"}, 320, 200, false, "a", "b"},
        {{"-x320", "a", "b"}, 320, 200, false, "a", "b"},
        {{"-Y50", "a", "b"}, 640, 50, false, "a", "b"},
        {{"-y50", "a", "b"}, 640, 50, false, "a", "b"},
        {{"-R", "a", "b"}, 640, 200, true, "a", "b"},
        {{"-r", "-X8", "a", "b"}, 8, 200, true, "a", "b"},
        {{"-Y9", "-X8", "a", "b"}, 8, 9, false, "a", "b"},
        // A name that starts with "/" and has a further "/" anywhere in it,
        // also right after the first, is a name; "/X8" is an option.
        {{"//in.icn", "/out/x.pcx", "/X8"}, 8, 200, false, "//in.icn", "/out/x.pcx"},
        {{"/a/", "b"}, 640, 200, false, "/a/", "b"},
    };
    for (const auto& c : cases) {
        const rastpack::Options o = rastpack::parse_command_line(c.args);
        EXPECT_EQ(o.width, c.width) << c.args[0];
        EXPECT_EQ(o.height, c.height) << c.args[0];
        EXPECT_EQ(o.reverse, c.reverse) << c.args[0];
        EXPECT_EQ(o.input, c.input) << c.args[0];
        EXPECT_EQ(o.output, c.output) << c.args[0];
    }
}

TEST(BandTableLimits, NothingWrittenPastTheTwentyFifthSlot) {
    // Forty complete bands: the table takes the first 25, and no byte after
    // the header's 128 is touched.
    struct Guarded {
        PcxHeader header;
        std::array<uint8_t, 16> after{};
    } g;
    BandTable bands(g.header);
    for (int row = 0; row < 40 * 64; ++row)
        bands.account_row(1);
    for (size_t k = 0; k < pcx::kBandSlots; ++k)
        EXPECT_EQ(g.header.bytes()[pcx::kBandTable + 2 * k], 64) << k;
    EXPECT_EQ(g.after, (std::array<uint8_t, 16>{}));
}

// ------------------------------------------------------------ header marker

TEST(BitmapHeaderMarker, OnlyTheExactMarker) {
    struct {
        const char* first;
        bool header;
    } cases[] = {
        {"01 00 01 00 10 00 02 00", true},  {"01 00 01 00 00 00 00 00", true},
        {"01 00 01 00 10 00 02", false},  // 7 bytes
        {"00 00 01 00 10 00 02 00", false}, {"01 05 01 00 10 00 02 00", false},
        {"01 00 00 00 10 00 02 00", false}, {"01 00 01 05 10 00 02 00", false},
        {"02 00 01 00 10 00 02 00", false}, {"01 00 02 00 10 00 02 00", false},
        {"01 01 01 01 10 00 02 00", false}, {"", false},
    };
    for (const auto& c : cases) {
        const Bytes b = hex(c.first);
        const auto h = BitmapHeader::parse(b);
        EXPECT_EQ(h.has_value(), c.header) << c.first;
        if (h) {
            EXPECT_EQ(h->width, b[4] | b[5] << 8);
            EXPECT_EQ(h->height, b[6] | b[7] << 8);
        }
    }
}

TEST(BitmapHeaderMarker, RastpackTakesANearMarkerAsImageBytes) {
    // At the default 640 x 200 the eight bytes are pixels of the first row.
    for (const char* first : {"01 05 01 00 10 00 02 00", "01 00 01 05 10 00 02 00"}) {
        const Bytes input = hex(first);
        Bytes pcx;
        ByteReader in(input);
        ByteWriter out(pcx);
        detail::pack(in, out, rastpack::Options{});
        out.close();
        EXPECT_EQ(Bytes(pcx.begin() + 8, pcx.begin() + 12), hex("7F 02 C7 00")) << first;
        EXPECT_EQ(Bytes(pcx.begin() + 128, pcx.end()), reference::pack(80, input.data(), 8))
            << first;
    }
}

// ------------------------------------------------------------ byte streams

TEST(ByteWriterBuffers, FillPutAndWriteAcrossFullBuffers) {
    for (size_t size : kBufferSizes) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        Bytes out;
        Bytes expected;
        {
            ByteWriter w(out, size);
            // More than the programs' buffer holds, in one call.
            w.fill(0xAB, 300000);
            expected.insert(expected.end(), 300000, 0xAB);
            // One byte at a time across many full buffers.
            for (size_t i = 0; i < 3 * size + 700; ++i) {
                w.put(static_cast<uint8_t>(i));
                expected.push_back(static_cast<uint8_t>(i));
            }
            const Bytes block = noise(size + 3, 5);
            w.write(block.data(), block.size());
            expected.insert(expected.end(), block.begin(), block.end());
            w.fill(0x00, 0);
            w.write(block.data(), 0);
            w.fill(0xCD, size);
            expected.insert(expected.end(), size, 0xCD);
            w.close();
        }
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(ByteWriterBuffers, MemoryIsWrittenFromItsStart) {
    // Whatever the vector held before is gone, also past the new end.
    Bytes out = hex("AA BB CC DD EE");
    {
        ByteWriter w(out, 2);
        w.write(hex("01 02 03").data(), 3);
        w.close();
    }
    EXPECT_EQ(out, hex("01 02 03"));
    // After a rewind the output is overwritten from its start and keeps
    // what lies beyond.
    {
        ByteWriter w(out, 2);
        w.fill(0x11, 4);
        w.rewind();
        w.put(0x22);
        w.close();
    }
    EXPECT_EQ(out, hex("22 11 11 11"));
}

TEST(ByteReaderBuffers, ReadAndPeekOverEveryBufferSize) {
    const Bytes data = noise(1000, 9);
    for (size_t size : kBufferSizes) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        ByteReader in(data, size);
        Bytes got;
        got.push_back(static_cast<uint8_t>(in.get()));
        const auto seen = in.peek(300);
        // A view holds up to the buffer size, and never fewer than kMinimumView.
        ASSERT_EQ(seen.size(), std::min<size_t>(300, std::max(size, ByteReader::kMinimumView)));
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), data.begin() + 1));
        Bytes chunk(450);
        ASSERT_EQ(in.read(chunk.data(), chunk.size()), chunk.size());
        got.insert(got.end(), chunk.begin(), chunk.end());
        for (auto block = in.next_block(); !block.empty(); block = in.next_block())
            got.insert(got.end(), block.begin(), block.end());
        EXPECT_EQ(got, data);
        EXPECT_EQ(in.get(), ByteReader::kEnd);
        EXPECT_EQ(in.read(chunk.data(), 1), 0u);
        EXPECT_TRUE(in.peek(1).empty());
    }
}

// ------------------------------------------------------------ packets

// Every packet up to the end of the data, decoded with no padding to drop:
// what place_all() writes, and whether it left anything in the stream.
Bytes place_all(const Bytes& data, size_t buffer_size, bool* stream_used_up) {
    ByteReader in(data, buffer_size);
    Bytes out;
    {
        ByteWriter w(out, buffer_size);
        detail::ScanLineCropper cropper(1, 1);
        cropper.place_all(in, w);
        w.close();
    }
    *stream_used_up = in.get() == ByteReader::kEnd;
    return out;
}

TEST(PlaceAll, TakesEveryByteUpToTheEnd) {
    const char* cases[] = {
        "12",           // one literal, the last byte of the file
        "C3 41 12",     // a run, then a last literal
        "C3 41 C2",     // a count byte without its value: dropped
        "C3",           //
        "C0 41 12 13",  // a run of nothing
        "",             //
    };
    for (const char* text : cases) {
        const Bytes data = hex(text);
        for (size_t size : kBufferSizes) {
            bool used_up = false;
            EXPECT_EQ(place_all(data, size, &used_up), reference::unpack(data.data(), data.size()))
                << text << ", buffer of " << size;
            EXPECT_TRUE(used_up) << text << ", buffer of " << size;
        }
    }
}

TEST(PlaceAll, SameAsOnePacketAtATime) {
    Bytes data = noise(5000, 11);
    for (size_t size : kBufferSizes) {
        bool used_up = false;
        ASSERT_EQ(place_all(data, size, &used_up), reference::unpack(data.data(), data.size()))
            << size;
        EXPECT_TRUE(used_up) << size;
    }
}

// ------------------------------------------------------------ row encoder

Bytes encode_pieces(size_t bpr, const std::vector<std::span<const uint8_t>>& pieces) {
    Bytes out;
    ByteWriter w(out, 3);
    PcxHeader header;
    BandTable bands(header);
    RowEncoder e(bpr, bands, w);
    for (auto piece : pieces)
        e.encode(piece);
    e.finish();
    w.close();
    return out;
}

TEST(RowEncoderSpans, EmptySpansAnywhere) {
    // The empty spans point at real bytes, which they must not take.
    const Bytes data = hex("AB C5 C5 C5 01 02");
    const std::span<const uint8_t> all(data);
    const auto none = all.subspan(0, 0);
    EXPECT_EQ(encode_pieces(4, {none}), hex("00"));
    EXPECT_EQ(encode_pieces(4, {none, all}), reference::pack(4, data.data(), data.size()));
    EXPECT_EQ(encode_pieces(4, {all.subspan(0, 2), all.subspan(2, 0), all.subspan(2)}),
              reference::pack(4, data.data(), data.size()));
    EXPECT_EQ(encode_pieces(4, {all.subspan(0, 4), all.subspan(4, 0), all.subspan(4)}),
              reference::pack(4, data.data(), data.size()));
    EXPECT_EQ(encode_pieces(4, {all, all.subspan(6)}),
              reference::pack(4, data.data(), data.size()));
}

TEST(RowEncoderSpans, NothingPastAPieceCounts) {
    // A stream hands the encoder blocks whose next byte in memory is not
    // the next byte of the image (it is left over from an earlier read).
    // Each piece here is a copy of its own, followed by a byte that differs
    // from its last, while the image goes on with the same byte: the runs
    // must be packed from the image alone.
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        const size_t bpr = 1 + rng() % 200;
        Bytes image(rng() % (bpr * 4 + 80));
        uint8_t value = 0;
        for (auto& b : image) {
            if (rng() % 5 == 0)
                value = static_cast<uint8_t>(rng() % 2 == 0 ? 0xC0 + rng() % 64 : rng() % 4);
            b = value;
        }
        std::vector<Bytes> copies;
        for (size_t i = 0; i < image.size();) {
            const size_t n = std::min<size_t>(1 + rng() % 70, image.size() - i);
            Bytes piece(image.begin() + static_cast<long>(i),
                        image.begin() + static_cast<long>(i + n));
            piece.push_back(static_cast<uint8_t>(~piece.back()));
            copies.push_back(std::move(piece));
            i += n;
        }
        std::vector<std::span<const uint8_t>> pieces;
        for (const Bytes& c : copies)
            pieces.emplace_back(c.data(), c.size() - 1);
        ASSERT_EQ(encode_pieces(bpr, pieces), reference::pack(bpr, image.data(), image.size()))
            << "round " << round << ", rows of " << bpr;
    }
}

// ------------------------------------------------------------ whole conversions

// Memory is read in place; this source hands out copies through read()
// alone, as a file does.
class CopyingSource final : public Source {
  public:
    explicit CopyingSource(const Bytes& data) : memory_(data) {}
    size_t read(uint8_t* dst, size_t capacity) override { return memory_.read(dst, capacity); }

  private:
    MemorySource memory_;
};

enum class Reading { in_place, through_read };

Bytes pack_with(const Bytes& input, size_t in_size, size_t out_size, rastpack::Options options,
                Reading reading = Reading::in_place) {
    Bytes pcx;
    CopyingSource copies(input);
    std::optional<ByteReader> in;
    if (reading == Reading::in_place) {
        in.emplace(input, in_size);
    } else {
        in.emplace(copies, in_size);
    }
    ByteWriter out(pcx, out_size);
    detail::pack(*in, out, options);
    out.close();
    return pcx;
}

Bytes crop_with(const Bytes& pcx, size_t in_size, size_t out_size,
                Reading reading = Reading::in_place) {
    Bytes icn;
    CopyingSource copies(pcx);
    std::optional<ByteReader> in;
    if (reading == Reading::in_place) {
        in.emplace(pcx, in_size);
    } else {
        in.emplace(copies, in_size);
    }
    ByteWriter out(icn, out_size);
    detail::crop(*in, out);
    out.close();
    return icn;
}

TEST(SmallBufferConversions, SameBytesWhateverTheBufferSizes) {
    // Rows of 5 bytes with runs that cross rows, high bytes, and runs longer
    // than 63; after a header of 8 bytes.
    Bytes rows = noise(40, 2);
    rows.insert(rows.end(), 70, 0xC7);
    rows.insert(rows.end(), 13, 0x00);
    for (int i = 0; i < 20; ++i)
        rows.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0xC0 : i));
    const auto h = BitmapHeader{40, static_cast<uint16_t>(rows.size() / 5 + 1)}.bytes();
    const Bytes icn = test::concat({Bytes(h.begin(), h.end()), rows});

    const Bytes pcx = pack_with(icn, ByteReader::kBufferSize, ByteWriter::kBufferSize, {});
    ASSERT_EQ(Bytes(pcx.begin() + 128, pcx.end()), reference::pack(5, rows.data(), rows.size()));
    const Bytes back = crop_with(pcx, ByteReader::kBufferSize, ByteWriter::kBufferSize);
    ASSERT_EQ(back, icn);
    for (size_t in_size : kBufferSizes) {
        for (size_t out_size : kBufferSizes) {
            SCOPED_TRACE("buffers of " + std::to_string(in_size) + " and " +
                         std::to_string(out_size));
            EXPECT_EQ(pack_with(icn, in_size, out_size, {}), pcx);
            EXPECT_EQ(crop_with(pcx, in_size, out_size), icn);
            EXPECT_EQ(pack_with(icn, in_size, out_size, {}, Reading::through_read), pcx);
            EXPECT_EQ(crop_with(pcx, in_size, out_size, Reading::through_read), icn);
        }
    }
}

TEST(SmallBufferConversions, InPlaceReadingGivesTheBytesOfCopiedReading) {
    // -R inverts the bytes on their way to the encoder, in pieces of 16 KiB:
    // an input of several pieces with no header, and rows that straddle
    // the pieces and the windows of every buffer size.
    rastpack::Options reverse;
    reverse.width = 8 * 33;
    reverse.height = 2000;
    reverse.reverse = true;
    Bytes rows = noise(20000, 11);
    rows.insert(rows.end(), 17000, 0x3F);  // 0xC0 once inverted
    const Bytes tail = noise(9001, 12);
    rows.insert(rows.end(), tail.begin(), tail.end());
    const Bytes pcx = pack_with(rows, ByteReader::kBufferSize, ByteWriter::kBufferSize, reverse,
                                Reading::through_read);
    Bytes inverted = rows;
    for (uint8_t& b : inverted)
        b = static_cast<uint8_t>(~b);
    ASSERT_EQ(Bytes(pcx.begin() + 128, pcx.end()),
              reference::pack(33, inverted.data(), inverted.size()));
    for (size_t size : kBufferSizes) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        EXPECT_EQ(pack_with(rows, size, ByteWriter::kBufferSize, reverse), pcx);
        EXPECT_EQ(pack_with(rows, size, ByteWriter::kBufferSize, reverse, Reading::through_read),
                  pcx);
    }
}

// A PCX header for rows of `bpr` bytes in scan lines of `line` bytes.
Bytes pcx_header(size_t bpr, size_t line) {
    return test::PcxHeaderBuilder()
        .size(static_cast<unsigned>(8 * bpr), 1)
        .bytes_per_line(static_cast<uint16_t>(line))
        .bytes();
}

TEST(CropRuns, EveryCountWholeWithAndWithoutPadding) {
    // Each run a value of its own, so that a byte left unwritten shows.
    Bytes data;
    Bytes decoded;
    for (unsigned round = 0; round < 3; ++round) {
        for (unsigned count = 0; count <= 63; ++count) {
            const auto value = static_cast<uint8_t>(1 + count + 64 * round);
            data.push_back(static_cast<uint8_t>(0xC0 | count));
            data.push_back(value);
            decoded.insert(decoded.end(), count, value);
        }
    }
    for (size_t line : {100, 101, 300}) {
        // Rows of 100 bytes: every byte kept, or 1 or 200 of padding dropped.
        const Bytes pcx = test::concat({pcx_header(100, line), data});
        Bytes expected;
        for (size_t i = 0; i < decoded.size(); i += line) {
            const size_t n = std::min<size_t>(100, decoded.size() - i);
            expected.insert(expected.end(), decoded.begin() + static_cast<long>(i),
                            decoded.begin() + static_cast<long>(i + n));
        }
        for (size_t size : kBufferSizes) {
            const Bytes icn = crop_with(pcx, size, size);
            ASSERT_EQ(Bytes(icn.begin() + 8, icn.end()), expected)
                << "scan lines of " << line << ", buffers of " << size;
        }
    }
}

TEST(CropRuns, ColumnAfterEveryPacket) {
    // The column goes on where the packets left it, also when every byte is
    // kept, so that a later place() puts its bytes in the right scan line.
    const Bytes data = hex("C5 11 22 C9 33");  // 5 + 1 + 9 = 15 bytes
    for (size_t line : {4, 6, 15, 16}) {
        ByteReader in(data);
        Bytes out;
        ByteWriter w(out);
        ScanLineCropper cropper(line, line);
        cropper.place_all(in, w);
        EXPECT_EQ(cropper.column(), 15 % line) << line;
        cropper.place(0x44, 1, w);
        EXPECT_EQ(cropper.column(), 16 % line) << line;
        w.close();
        EXPECT_EQ(out, hex("11 11 11 11 11 22 33 33 33 33 33 33 33 33 33 44")) << line;
    }
}

TEST(LargeOutput, RastcropAtTheLargestExpansionFromEveryOffset) {
    // Runs of 63 from two bytes each decode to 31.5 times their size: the
    // decoder's room ahead in the output buffer is tested hardest when such
    // a stretch starts at any offset into the buffer.
    std::vector<uint8_t> header(128, 0);
    header[pcx::kEncoding] = 1;
    header[pcx::kBytesPerLine] = 0x10;  // rows of 16 bytes, as the width says
    header[pcx::kXmax] = 127;
    for (size_t lead = 0; lead < 70000; lead += 4093) {
        Bytes pcx = header;
        const Bytes literals = noise(lead, static_cast<uint32_t>(lead));
        for (uint8_t b : literals)
            pcx.push_back(b & 0x3F);
        for (int i = 0; i < 20000; ++i) {
            pcx.push_back(0xFF);
            pcx.push_back(static_cast<uint8_t>(i));
        }
        const Bytes icn = crop_with(pcx, ByteReader::kBufferSize, ByteWriter::kBufferSize);
        const Bytes expected = reference::unpack(pcx.data() + 128, pcx.size() - 128);
        ASSERT_EQ(icn.size(), 8 + expected.size()) << lead;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), icn.begin() + 8)) << lead;
    }
}

TEST(LargeOutput, RastpackOutputOverOneBuffer) {
    // 500 rows of 1200 bytes of noise pack to far more than 256 KiB: the
    // output buffer is written out several times before the rewind.
    const Bytes rows = noise(1200 * 500, 4);
    rastpack::Options options;
    options.width = 9600;
    options.height = 500;
    const Bytes pcx = pack_with(rows, ByteReader::kBufferSize, ByteWriter::kBufferSize, options);
    const Bytes packed = reference::pack(1200, rows.data(), rows.size());
    ASSERT_GT(pcx.size(), 2 * ByteWriter::kBufferSize);
    EXPECT_EQ(pcx.size(), 128 + packed.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), pcx.begin() + 128));
    // The header written again after the rewind, over the first.
    EXPECT_EQ(Bytes(pcx.begin(), pcx.begin() + 4), hex("0A 05 01 01"));
    EXPECT_EQ(Bytes(pcx.begin() + 8, pcx.begin() + 12), hex("7F 25 F3 01"));
    // And back.
    const Bytes back = crop_with(pcx, ByteReader::kBufferSize, ByteWriter::kBufferSize);
    EXPECT_EQ(Bytes(back.begin() + 8, back.end()), rows);
}

}  // namespace
}  // namespace rast
