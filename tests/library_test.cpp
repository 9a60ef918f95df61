// The public API of the library: conversions byte for byte as the programs
// write them, in memory and over streams; the headers as values; the band
// table check; every failure as rast::Error.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "rast/rast.hpp"
#include "support/pcx_builder.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::hex;

// ---------------------------------------------------------------- helpers

std::string as_string(const Bytes& b) {
    // The iterator pair keeps zero bytes, which a string built from a plain char pointer would end
    // at.
    return std::string(b.begin(), b.end());
}
Bytes as_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Runs `program` on `input` in a scratch folder and returns what it wrote.
Bytes program_output(const std::string& program, const Bytes& input,
                     const std::vector<std::string>& options = {}) {
    // The folder lives as long as this call, so the output is read back before `dir` goes out of
    // scope. Options go in front of the two file names.
    test::ScratchDir dir;
    test::write_file(dir / "in.x", input);
    std::vector<std::string> args = options;
    args.push_back("in.x");
    args.push_back("out.x");
    const test::RunResult r = test::run_program(program, args, dir.path());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // helper has one to give. A failed run is thus reported, and the read below is still tried.
    EXPECT_EQ(r.status, 0) << r.err;
    return test::read_file(dir / "out.x");
}

// An 8-byte header, four marker bytes and then width and height with the low byte first, followed
// by `rows` as given: 17 x 5 starts 01 00 01 00 11 00 05 00. The length of `rows` is not held
// against the size, so callers can build cut or empty bitmaps.
Bytes bitmap(uint16_t width, uint16_t height, const Bytes& rows) {
    Bytes b = hex("01 00 01 00");
    b.push_back(static_cast<uint8_t>(width));
    b.push_back(static_cast<uint8_t>(width >> 8));
    b.push_back(static_cast<uint8_t>(height));
    b.push_back(static_cast<uint8_t>(height >> 8));
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Rows of `bpr` bytes: runs, noise and bytes from C0 up.
Bytes mixed_rows(size_t bpr, size_t rows, unsigned seed) {
    // The bytes depend on `seed` alone, so the program run and the library calls of a test can be
    // compared on the same input.
    Bytes out(bpr * rows);
    unsigned x = seed;
    for (size_t i = 0; i < out.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after short
        // periods.
        const unsigned r = x >> 16;
        // One draw in four gives a fresh byte and the rest repeat the byte before, which makes the
        // runs. At i = 0 there is nothing to repeat, so a draw that is not fresh gives a byte from
        // C0 up.
        out[i] = (r % 4 == 0) ? static_cast<uint8_t>(r >> 4)
                 : i > 0      ? out[i - 1]
                              : static_cast<uint8_t>(0xC0 | (r & 0x3F));
    }
    return out;
}

// Overwrites two bytes that must already exist, low byte first, as PCX headers store 16-bit
// values.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A stream buffer that fails as told.
class FaultyBuf : public std::streambuf {
  public:
    // The mode steers overflow and seekoff only; underflow and seekpos fail whatever it is. So
    // seek_back_fails means that writing and asking for the position both work, and just the
    // return to a position is refused.
    enum class Mode { read_fails, write_fails, cannot_seek, seek_back_fails };
    explicit FaultyBuf(Mode mode) : mode_(mode) {}

  protected:
    // std::istream's own read functions catch an exception from the buffer and set badbit, so the
    // text "disk gone" is not what a caller gets to see.
    int_type underflow() override { throw std::runtime_error("disk gone"); }
    // No put area is ever set, so each character written arrives here and is counted once. The
    // result 0 differs from eof, which marks it as taken.
    int_type overflow(int_type) override {
        if (mode_ == Mode::write_fails)
            return traits_type::eof();
        ++written_;
        return 0;
    }
    // tellp() comes here with an offset of 0 from the current position. The arguments are ignored
    // and the count of characters taken is the answer; -1 is how a stream buffer says that it has
    // no position.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return mode_ == Mode::cannot_seek ? pos_type(-1) : pos_type(written_);
    }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }

  private:
    Mode mode_;
    std::streamoff written_ = 0;
};

// Returns the message as a string of its own, as what() dies with the exception. Anything but
// rast::Error passes through and fails the test, and a call that succeeds gives a text that
// matches no expected message.
template <typename F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// ------------------------------------------------------------ conversions

struct PackCase {
    const char* what;
    Bytes input;
    std::vector<std::string> args;  // rastpack's options
    // Must say the same as `args`, since the program gets one and the library the other.
    PackOptions options;
};

TEST(Library, PackGivesTheBytesRastpackWrites) {
    // Row lengths follow from the widths: 17 pixels take 3 bytes, 70 take 9, and the default 640
    // take 80. In the 17 x 5 case the header's width takes the place of the option's 99.
    const PackCase cases[] = {
        {"sample", test::read_file(SAMPLE_ICN), {}, {}},
        {"header 17 x 5", bitmap(17, 5, mixed_rows(3, 5, 1)), {"-X99"}, {99, 200, false}},
        {"no header, -X -Y -R", mixed_rows(9, 70, 2), {"-X70", "-Y70", "-R"}, {70, 70, true}},
        {"no header, defaults, cut row", mixed_rows(80, 130, 3), {}, {}},
        {"empty input", {}, {}, {}},
        {"header only", bitmap(8, 3, {}), {}, {}},
    };
    for (const PackCase& c : cases) {
        // One program run serves as the measure for both the in-memory call and the stream call.
        const Bytes expected = program_output(test::rastpack_path(), c.input, c.args);
        EXPECT_EQ(pack(c.input, c.options), expected) << c.what;
        std::istringstream in(as_string(c.input));
        std::stringstream out;
        pack(in, out, c.options);
        EXPECT_EQ(as_bytes(out.str()), expected) << c.what << " (streams)";
    }
}

TEST(Library, PackStreamStartsAtTheStreamsPosition) {
    const Bytes input = mixed_rows(2, 200, 4);
    std::stringstream out;
    // Six bytes stand in front of the PCX file. The header is written again once the data is out,
    // and that must happen at offset 6: going back to 0 would overwrite this prefix.
    out << "prefix";
    std::istringstream in("skip" + as_string(input));
    in.ignore(4);
    pack(in, out, {16, 200, false});
    EXPECT_EQ(as_bytes(out.str()), test::concat({as_bytes("prefix"), pack(input, {16, 200})}));
}

TEST(Library, CropGivesTheBytesRastcropWrites) {
    // 4-byte scan lines, width 17: padding cropped.
    const Bytes foreign =
        test::PcxHeaderBuilder().size(17, 2).bytes_per_line(4).bytes(hex("C5 AA 01 02 C7 00"));
    // In `foreign` the first packet, C5 AA, crosses a line end: line one is AA AA AA AA, line two
    // AA 01 02 00. Cropping to 3 bytes therefore has to split a run. The last file has 2032 / 8 =
    // 254 bytes a row, already without padding.
    const Bytes inputs[] = {pack(test::read_file(SAMPLE_ICN)), foreign,
                            pack(mixed_rows(254, 100, 5), {2032, 100})};
    for (const Bytes& file : inputs) {
        const Bytes expected = program_output(test::rastcrop_path(), file);
        EXPECT_EQ(crop(file), expected);
        std::istringstream in(as_string(file));
        std::ostringstream out;
        crop(in, out);
        EXPECT_EQ(as_bytes(out.str()), expected);
    }
}

TEST(Library, RefusalsAreErrorsWithTheirReason) {
    EXPECT_EQ(error_of([] {
                  pack(Bytes{1, 2}, {0, 200});
              }),
              "width 0 is out of range (1 to 65535)");
    // One past the largest 16-bit value. The message must name 65536, so the option may not be
    // narrowed, which would make it 0, before the check.
    EXPECT_EQ(error_of([] {
                  pack(Bytes{1, 2}, {65536, 200});
              }),
              "width 65536 is out of range (1 to 65535)");
    EXPECT_EQ(error_of([] {
                  pack(Bytes{1, 2}, {8, -1});
              }),
              "height -1 is out of range (1 to 65535)");
    // A header's size replaces the options, and is checked the same way.
    EXPECT_EQ(error_of([] {
                  pack(bitmap(0, 5, {1}), {640, 200});
              }),
              "width 0 in the bitmap header is out of range (1 to 65535)");
    EXPECT_EQ(error_of([] {
                  pack(bitmap(8, 0, {1}), {640, 200});
              }),
              "height 0 in the bitmap header is out of range (1 to 65535)");
    // The other way round: options of 0 x 0 do no harm when the header gives 8 x 1. The single
    // byte 01 is below C0 and packs to itself, so 128 + 1 = 129.
    EXPECT_EQ(pack(bitmap(8, 1, {1}), {0, 0}).size(), 129u);

    // These bytes are zero too, so the length has to be checked before the encoding byte; one byte
    // more, below, and the encoding is what is refused.
    EXPECT_EQ(error_of([] { crop(Bytes(127, 0)); }),
              "the PCX header is cut short: the input holds 127 of its 128 bytes");
    EXPECT_EQ(error_of([] { crop(Bytes(128, 0)); }),
              "the PCX data is not run-length encoded (encoding byte 0, not 1)");
    EXPECT_EQ(error_of([] { read_pcx_header(Bytes(20, 0x0A)); }),
              "the PCX header is cut short: the file holds 20 of its 128 bytes");
    EXPECT_EQ(error_of([] { check_bands(Bytes{}); }),
              "the PCX header is cut short: the file holds 0 of its 128 bytes");
}

TEST(Library, StreamFailuresAreErrors) {
    const Bytes input = bitmap(8, 2, {1, 2});
    // A new buffer for each mode, so that the count of written characters starts at 0.
    auto pack_into = [&](FaultyBuf::Mode mode) {
        return error_of([&] {
            FaultyBuf buf(mode);
            std::ostream out(&buf);
            std::istringstream in(as_string(input));
            pack(in, out);
        });
    };
    EXPECT_EQ(pack_into(FaultyBuf::Mode::cannot_seek),
              "the output stream cannot seek: the PCX header is written again at its start");
    // This buffer refuses seekpos as well, so the expected text also fixes the order: a failed
    // write must be noticed before the seek back to the header.
    EXPECT_EQ(pack_into(FaultyBuf::Mode::write_fails), "writing the output stream failed");
    EXPECT_EQ(pack_into(FaultyBuf::Mode::seek_back_fails),
              "the output stream cannot seek back to its start");
    // crop never seeks: an output that cannot is fine.
    {
        FaultyBuf buf(FaultyBuf::Mode::cannot_seek);
        std::ostream out(&buf);
        // The packing is done in memory, so the faulty buffer meets nothing but crop's own output.
        std::istringstream in(as_string(pack(input)));
        EXPECT_NO_THROW(crop(in, out));
    }
    FaultyBuf bad(FaultyBuf::Mode::read_fails);
    std::istream in(&bad);
    EXPECT_EQ(error_of([&] { check_bands(in); }), "reading the input stream failed");
}

// ------------------------------------------------------------ headers

TEST(Library, PcxHeaderOfARastpackFile) {
    const Bytes file = pack(Bytes(3 * 130, 0x00), {17, 130});
    const PcxInfo h = read_pcx_header(file);
    EXPECT_EQ(h.manufacturer, 0x0A);
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.encoding, 1);
    EXPECT_EQ(h.bits_per_pixel, 1);
    EXPECT_EQ(h.xmin, 0);
    EXPECT_EQ(h.ymin, 0);
    // The maxima are inclusive: 17 columns from 0 end at 16, 130 rows at 129.
    EXPECT_EQ(h.xmax, 16);
    EXPECT_EQ(h.ymax, 129);
    EXPECT_EQ(h.width(), 17);
    EXPECT_EQ(h.height(), 130);
    EXPECT_EQ(h.bytes_per_row(), 3u);
    EXPECT_EQ(h.horizontal_resolution, 640);
    EXPECT_EQ(h.vertical_resolution, 200);
    // A sum of 0 means that all three parts are 0, and in the next line an AND of FF means that
    // all three are FF: black and white.
    EXPECT_EQ(h.palette[0].red + h.palette[0].green + h.palette[0].blue, 0);
    EXPECT_EQ(h.palette[1].red & h.palette[1].green & h.palette[1].blue, 0xFF);
    EXPECT_EQ(h.reserved, 0xE7);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bytes_per_line, 3);
    EXPECT_EQ(h.palette_info, 1);
    EXPECT_TRUE(h.has_band_marker);
    // Each row of three 00 packs to C3 00: 128 bytes a band.
    ASSERT_EQ(h.bands.size(), 2u);
    EXPECT_EQ(h.bands[1].index, 1u);
    EXPECT_EQ(h.bands[1].first_row, 64u);
    EXPECT_EQ(h.bands[1].rows, 64u);
    EXPECT_EQ(h.bands[1].offset, 128u + 128u);
    EXPECT_EQ(h.bands[1].size, 128);
    // 130 rows are two bands of 64 and 2 rows over. Those 2 fill no band, so slot 2 stays empty.
    EXPECT_EQ(h.band_slots[2], 0);
}

TEST(Library, PcxHeaderFieldsEachFromTheirOwnBytes) {
    // Each byte holds its offset plus 1, so a wrong value shows which byte was read instead. The
    // 16-bit field at offset 4 holds 05 06 and reads as 0x0605; slot 24, at 78 + 2 * 24 = 126,
    // reads as 0x807F.
    Bytes file(128);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i + 1);
    std::istringstream in(as_string(file) + "rest");
    const PcxInfo h = read_pcx_header(in);
    EXPECT_EQ(h.manufacturer, 1);
    EXPECT_EQ(h.version, 2);
    EXPECT_EQ(h.encoding, 3);
    EXPECT_EQ(h.bits_per_pixel, 4);
    EXPECT_EQ(h.xmin, 0x0605);
    EXPECT_EQ(h.ymin, 0x0807);
    EXPECT_EQ(h.xmax, 0x0A09);
    EXPECT_EQ(h.ymax, 0x0C0B);
    EXPECT_EQ(h.horizontal_resolution, 0x0E0D);
    EXPECT_EQ(h.vertical_resolution, 0x100F);
    EXPECT_EQ(h.palette[0].red, 17);
    EXPECT_EQ(h.palette[15].blue, 64);
    EXPECT_EQ(h.reserved, 65);
    EXPECT_EQ(h.planes, 66);
    EXPECT_EQ(h.bytes_per_line, 0x4443);
    EXPECT_EQ(h.palette_info, 0x4645);
    EXPECT_EQ(h.filler[0], 71);
    EXPECT_EQ(h.filler[3], 74);
    EXPECT_EQ(h.band_slots[0], 0x504F);
    EXPECT_EQ(h.band_slots[24], 0x807F);
    // No marker: the slots are filler, not a table. The stream was read only
    // as far as the header.
    EXPECT_FALSE(h.has_band_marker);
    EXPECT_TRUE(h.bands.empty());
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "rest");
}

TEST(Library, FirstEmptySlotEndsTheTable) {
    // One byte a row, each packed to itself, so the three slots hold 64 each.
    Bytes file = pack(Bytes(64 * 3, 0x11), {8, 192});
    ASSERT_EQ(read_pcx_header(file).bands.size(), 3u);
    // The slots start at offset 78, two bytes each, so slot 1 lies at 80.
    put16(file, 80, 0);  // slot 1
    const PcxInfo h = read_pcx_header(file);
    ASSERT_EQ(h.bands.size(), 1u);
    // The slot behind the gap keeps its raw value; it just no longer counts as a band.
    EXPECT_EQ(h.band_slots[2], 64);
    EXPECT_EQ(h.width(), 8);
}

TEST(Library, BitmapInfo) {
    struct Case {
        const char* what;
        Bytes file;
        bool header;
        uint16_t width, height;
        size_t bpr;
        uint64_t data, complete;
        size_t cut;
    };
    // Rows and rest come from dividing the data by the row length: 13 bytes at 3 a row are 4 rows
    // and 1 byte, 170 at 80 are 2 rows and 10. A width of 0 gives rows of 0 bytes, where both
    // results must be 0 instead of a division by zero. Seven bytes are too few for the 8-byte
    // header, so they all count as data.
    const Case cases[] = {
        {"header, exact", bitmap(17, 5, Bytes(15, 1)), true, 17, 5, 3, 15, 5, 0},
        {"header, cut row", bitmap(17, 5, Bytes(13, 1)), true, 17, 5, 3, 13, 4, 1},
        {"header, width 0", bitmap(0, 5, Bytes(4, 1)), true, 0, 5, 0, 4, 0, 0},
        {"no header: rastpack's default size", Bytes(170, 2), false, 640, 200, 80, 170, 2, 10},
        {"header marker, but 7 bytes", hex("01 00 01 00 11 00 05"), false, 640, 200, 80, 7, 0, 7},
        {"empty", {}, false, 640, 200, 80, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::istringstream in(as_string(c.file));
        for (const BitmapInfo& info : {inspect_bitmap(c.file), inspect_bitmap(in)}) {
            EXPECT_EQ(info.has_header, c.header) << c.what;
            EXPECT_EQ(info.width, c.width) << c.what;
            EXPECT_EQ(info.height, c.height) << c.what;
            EXPECT_EQ(info.bytes_per_row, c.bpr) << c.what;
            EXPECT_EQ(info.data_bytes, c.data) << c.what;
            EXPECT_EQ(info.complete_rows, c.complete) << c.what;
            EXPECT_EQ(info.cut_row_bytes, c.cut) << c.what;
        }
    }
}

TEST(Library, BitmapHeaderIsTheOneThatPackAndCropRead) {
    const struct {
        long width, height;
        const char* bytes;
    } sizes[] = {
        {1, 1, "01 00 01 00 01 00 01 00"},
        {640, 200, "01 00 01 00 80 02 C8 00"},
        {258, 513, "01 00 01 00 02 01 01 02"},  // low byte first
        {65535, 65535, "01 00 01 00 FF FF FF FF"},
    };
    for (const auto& c : sizes) {
        const BitmapHeaderBytes header = bitmap_header(c.width, c.height);
        EXPECT_EQ(test::to_hex(Bytes(header.begin(), header.end())), c.bytes);
    }
    // A file made with it is read as one with its header of that size, and
    // crop writes the same bytes in front of the rows.
    const Bytes rows = mixed_rows(3, 70, 5);
    const BitmapHeaderBytes header = bitmap_header(17, 70);
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), rows.begin(), rows.end());
    const BitmapInfo info = inspect_bitmap(file);
    EXPECT_TRUE(info.has_header);
    EXPECT_EQ(info.width, 17);
    EXPECT_EQ(info.height, 70);
    EXPECT_EQ(pack(file, {1, 1}), pack(rows, {17, 70}));
    EXPECT_EQ(crop(pack(file)), file);
}

TEST(Library, BitmapHeaderRefusesWhatPackRefuses) {
    const struct {
        long width, height;
        ErrorCode code;
        std::int64_t value;
        const char* text;
    } cases[] = {
        {65536, 1, ErrorCode::width_out_of_range, 65536, "the width is out of range (1 to 65535)"},
        {-1, 1, ErrorCode::width_out_of_range, -1, "the width is out of range (1 to 65535)"},
        {0, 1, ErrorCode::width_zero, 0, "the width is 0, out of range (1 to 65535)"},
        {0, 0, ErrorCode::width_zero, 0, "the width is 0, out of range (1 to 65535)"},
        {1, 0, ErrorCode::height_out_of_range, 0, "the height is out of range (1 to 65535)"},
        {1, 65536, ErrorCode::height_out_of_range, 65536,
         "the height is out of range (1 to 65535)"},
        {70000, -5, ErrorCode::width_out_of_range, 70000, "the width is out of range (1 to 65535)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        try {
            bitmap_header(c.width, c.height);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.value(), c.value);
            EXPECT_STREQ(e.what(), c.text);
        }
        // pack() refuses the same size with the same code.
        try {
            pack(Bytes{1}, {c.width, c.height});
            ADD_FAILURE() << "pack: no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

// ------------------------------------------------------------ band check

TEST(Library, CheckOfARastpackFileIsConsistent) {
    // 200 rows are 3 bands of 64 and 8 rows that no slot records.
    const Bytes rows = mixed_rows(40, 200, 6);
    const Bytes file = pack(rows, {320, 200});
    std::istringstream in(as_string(file));
    const BandCheck check = check_bands(in);
    EXPECT_TRUE(check.has_table);
    ASSERT_EQ(check.bands.size(), 3u);
    EXPECT_TRUE(check.consistent());
    for (const auto& e : check.bands) {
        EXPECT_TRUE(e.complete);
        EXPECT_EQ(e.found_size, e.band.size);
        // Each band is the packets of its 64 rows, as the reference packs them.
        const Bytes band_rows(rows.begin() + 40 * e.band.first_row,
                              rows.begin() + 40 * (e.band.first_row + 64));
        EXPECT_EQ(e.band.size, reference::pack(40, band_rows.data(), band_rows.size()).size());
    }
    // The totals cover the 8 rows behind the last band too, not just what the table describes.
    EXPECT_EQ(check.packed_bytes, file.size() - 128);
    EXPECT_EQ(check.decoded_bytes, rows.size());
    EXPECT_EQ(check.scan_lines, 200u);
    EXPECT_EQ(check.cut_line_bytes, 0u);
    EXPECT_FALSE(check.ends_inside_packet);
}

TEST(Library, CheckFindsTheFirstBandThatDiffers) {
    const Bytes file = pack(mixed_rows(5, 64 * 4, 7), {40, 256});
    const PcxInfo h = read_pcx_header(file);
    Bytes damaged = file;
    // Slot 2 goes up by one and slot 3 down by one, so their sum is unchanged: comparing totals
    // would miss this, and the sizes have to be compared band by band.
    put16(damaged, 78 + 2 * 2, static_cast<uint16_t>(h.band_slots[2] + 1));
    put16(damaged, 78 + 2 * 3, static_cast<uint16_t>(h.band_slots[3] - 1));
    const BandCheck check = check_bands(damaged);
    EXPECT_FALSE(check.consistent());
    EXPECT_EQ(check.first_mismatch, 2u);
    // `band.size` is what the table claims, `found_size` what the packets really take.
    EXPECT_EQ(check.bands[2].band.size, h.band_slots[2] + 1);
    EXPECT_EQ(check.bands[2].found_size, h.band_slots[2]);
    EXPECT_TRUE(check.bands[2].complete);
    EXPECT_FALSE(check.bands[3].matches());
    EXPECT_TRUE(check.bands[1].matches());
}

TEST(Library, CheckOfACutFile) {
    const Bytes file = pack(Bytes(64 * 2 * 4, 0x22), {32, 128});  // C4 22 a row
    // Cut inside band 1, right behind a count byte.
    const Bytes cut(file.begin(), file.begin() + 128 + 128 + 2 * 10 + 1);
    // The header is whole, so the table still lists two bands. The data holds band 0, ten rows of
    // band 1 and a lone C4.
    const BandCheck check = check_bands(cut);
    ASSERT_EQ(check.bands.size(), 2u);
    EXPECT_TRUE(check.bands[0].matches());
    EXPECT_FALSE(check.bands[1].complete);
    // Ten rows of 2 bytes. The lone count byte is left out here but is part of `packed_bytes`
    // below, hence 20 against 21.
    EXPECT_EQ(check.bands[1].found_size, 20u);
    EXPECT_EQ(check.first_mismatch, 1u);
    EXPECT_TRUE(check.ends_inside_packet);
    EXPECT_EQ(check.packed_bytes, 128u + 21u);
    // 64 lines of band 0 and 10 of band 1.
    EXPECT_EQ(check.scan_lines, 74u);
    // Cut inside a scan line: C2 22 is half of a row.
    Bytes half(file.begin(), file.begin() + 128 + 2);
    half[128] = 0xC2;
    const BandCheck h = check_bands(half);
    EXPECT_EQ(h.scan_lines, 0u);
    EXPECT_EQ(h.cut_line_bytes, 2u);
    EXPECT_FALSE(h.bands[0].complete);
    EXPECT_FALSE(h.bands[1].complete);
    // The data ends inside band 0's first line, so nothing is left for band 1.
    EXPECT_EQ(h.bands[1].found_size, 0u);
}

TEST(Library, LastRowCutShortInsideARecordedBand) {
    // rastpack records a band whose 64th row the end of its input cut short:
    // that band ends with the data, inside its last scan line.
    const Bytes file = pack(Bytes(63 * 4 + 2, 0x22), {32, 64});
    // 63 whole rows and 2 of the 4 bytes of the last one still make a recorded band.
    ASSERT_EQ(read_pcx_header(file).bands.size(), 1u);
    const BandCheck check = check_bands(file);
    // Consistent although the band is not complete: the cut last line accounts for the difference.
    EXPECT_TRUE(check.consistent());
    EXPECT_FALSE(check.bands[0].complete);
    EXPECT_TRUE(check.bands[0].last_line_cut);
    EXPECT_EQ(check.cut_line_bytes, 2u);
    // The same band with its whole 64th row missing is not.
    const Bytes rows64 = pack(Bytes(64 * 4, 0x22), {32, 64});
    // Takes off the last row's packet, C4 22, so the data ends exactly at a line's end. With no
    // partial line to explain it, the missing row is a mismatch.
    const Bytes missing(rows64.begin(), rows64.end() - 2);
    const BandCheck short_band = check_bands(missing);
    EXPECT_FALSE(short_band.consistent());
    EXPECT_FALSE(short_band.bands[0].last_line_cut);
    EXPECT_EQ(short_band.scan_lines, 63u);
}

TEST(Library, CheckOfOtherHeaders) {
    // No marker: nothing recorded, nothing to disagree.
    const Bytes plain = test::PcxHeaderBuilder().size(8, 1).bytes_per_line(1).band_slots({5}).bytes(
        hex("C3 00 01"));
    const BandCheck a = check_bands(plain);
    EXPECT_FALSE(a.has_table);
    EXPECT_TRUE(a.consistent());
    EXPECT_TRUE(a.bands.empty());
    // C3 00 01 decodes to 00 00 00 01, four lines of one byte: the count follows the data, not the
    // header's height of 1.
    EXPECT_EQ(a.scan_lines, 4u);
    // A scan line of 0 bytes: each band's 64 scan lines take no data at all.
    Bytes zero = pack(Bytes(64, 1), {8, 64});
    // Offset 66 holds the bytes per line. The recorded size stays 64 while the band now takes 0
    // bytes, hence the mismatch at band 0.
    put16(zero, 66, 0);
    const BandCheck b = check_bands(zero);
    EXPECT_EQ(b.first_mismatch, 0u);
    EXPECT_TRUE(b.bands[0].complete);
    EXPECT_EQ(b.bands[0].found_size, 0u);
    EXPECT_EQ(b.scan_lines, 0u);
    // The data is decoded to its end even though it makes up no scan lines.
    EXPECT_EQ(b.decoded_bytes, 64u);
}

}  // namespace
}  // namespace rast
