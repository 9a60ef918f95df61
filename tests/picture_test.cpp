// The picture path (rast/picture.hpp): the fixed vectors that the page's
// JavaScript was tested on (grey levels, each dithering, the ordered
// matrices, packing), the shared table of pictures (tests/pictures/
// cases.txt) through every C++ and C call, the rows coming out as soon as
// they are complete, and every refusal with its code, number and sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/grey.hpp"
#include "picture/one_bit.hpp"
#include "rast/picture.hpp"
#include "rast/rast.h"
#include "rast/rast.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::error_of;

// ------------------------------------------------------------ helpers

// Collects what a converter writes, one entry per write().
class RowsSink final : public Sink {
  public:
    // Copies the bytes out, so an entry stays valid whatever the converter later does with the
    // buffer it passed in.
    void write(const std::uint8_t* data, std::size_t size) override {
        writes.emplace_back(data, data + size);
    }
    // Entries stand in the order of the calls. The tests read this both ways: the content of an
    // entry is one packed output row, and the growth of the vector during a push tells how many
    // rows that push completed.
    std::vector<Bytes> writes;
};

// One row of '0' and '1' characters from a packed row of `width` pixels.
std::string bits_of(std::span<const std::uint8_t> packed, std::uint32_t width) {
    // The leftmost pixel is the highest bit: pixel x sits in byte x / 8 at bit 7 - x % 8, so 0x40
    // read with width 2 gives "01". `packed` must hold at least (width + 7) / 8 bytes; padding
    // bits after the last pixel are not looked at.
    std::string bits;
    for (std::uint32_t x = 0; x < width; ++x)
        bits += (packed[x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
    return bits;
}

// The packed row of a row of '0' and '1' characters.
Bytes packed_of(const std::string& bits) {
    // Starts from zero bytes, so the padding after the last pixel stays 0, as the expected files
    // need. The ten characters "1000000111" take two bytes, 0x81 and 0xC0, the low six bits of the
    // second being padding.
    Bytes packed((bits.size() + 7) / 8, 0);
    for (std::size_t x = 0; x < bits.size(); ++x) {
        if (bits[x] == '1')
            packed[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return packed;
}

// The rows of one bit of a grey picture, one string a row.
std::vector<std::string> one_bit_rows(const Bytes& grey, std::uint32_t width, std::uint32_t height,
                                      const PictureSettings& settings) {
    // A refusal by picture_bitmap() is not caught here: it passes through one_bit() to the test,
    // which is how a threshold of 257 is checked with the same helper.
    const Bytes file = picture_bitmap(grey, width, height, 1, settings);
    const PictureOutput out = picture_output(width, height, 1, settings);
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // Each row starts on a whole byte, so row y begins y * row_bytes after the header. The
        // pixel width goes along as well, because row_bytes alone does not tell where the padding
        // begins.
        rows.push_back(
            bits_of(std::span(file).subspan(kBitmapHeaderSize + y * out.row_bytes, out.row_bytes),
                    out.width));
    }
    return rows;
}

// All rows of one_bit_rows() as one string.
std::string one_bit(const Bytes& grey, std::uint32_t width, std::uint32_t height,
                    const PictureSettings& settings) {
    // The joined string has no mark between rows: "0100" of a picture 2 wide is row "01" above row
    // "00".
    const std::vector<std::string> rows = one_bit_rows(grey, width, height, settings);
    return std::accumulate(rows.begin(), rows.end(), std::string());
}

// Leaves width and height at their defaults, so the output keeps the picture's own size and the
// expected bits can be worked out pixel for pixel.
PictureSettings with(int threshold, Dither dither, bool invert = false) {
    PictureSettings s;
    s.threshold = threshold;
    s.dither = dither;
    s.invert = invert;
    return s;
}

// ------------------------------------------- the page's fixed vectors

TEST(PictureVectors, GreyLevelsLumaRoundedThenAlphaOverWhiteRounded) {
    // The comments give the exact luma before rounding. Pure green tells rounding from cutting:
    // 149.685 must become 150. A half-covered black pixel shows the second rounding: (128 x 0 +
    // 127 x 255 + 127) / 255 is 127 in whole numbers.
    struct Case {
        std::uint8_t rgba[4];
        std::uint8_t grey;
    } cases[] = {
        {{255, 0, 0, 255}, 76},       // 76.245
        {{0, 255, 0, 255}, 150},      // 149.685
        {{0, 0, 255, 255}, 29},       // 29.07
        {{255, 255, 255, 255}, 255},  //
        {{0, 0, 0, 255}, 0},          //
        {{1, 1, 1, 255}, 1},          //
        {{0, 0, 0, 0}, 255},          // transparent is white, whatever its colour
        {{12, 200, 7, 0}, 255},       //
        {{0, 0, 0, 128}, 127},        // 127 * 255 / 255
        {{0, 0, 0, 1}, 254},          // 254 * 255 / 255
        {{100, 100, 100, 51}, 224},   // (51 * 100 + 204 * 255 + 127) / 255 = 224.5 -> 224
    };
    // All cases go through as one row of eleven RGBA pixels, 44 bytes in and 11 grey levels out,
    // so the test also sees that no pixel disturbs its neighbour.
    Bytes rgba;
    for (const Case& c : cases)
        rgba.insert(rgba.end(), std::begin(c.rgba), std::end(c.rgba));
    Bytes grey(std::size(cases));
    detail::grey_row(rgba, 4, grey);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(grey[i], cases[i].grey) << i;
}

TEST(PictureVectors, GreyOfEachChannelCountIsThatOfItsRgbaPixel) {
    // Grey v is RGB (v, v, v); without alpha, alpha 255.
    const Bytes la{0, 0, 0, 1, 200, 128, 7, 255};
    // Each grey value is written three times with its alpha kept: the pair 200, 128 becomes 200,
    // 200, 200, 128. The first two pairs have colour 0 with alpha 0 and 1, where a mistake in the
    // blending over white would show most.
    const Bytes rgba_of_la{0, 0, 0, 0, 0, 0, 0, 1, 200, 200, 200, 128, 7, 7, 7, 255};
    const Bytes rgb{10, 20, 30, 255, 254, 253};
    const Bytes rgba_of_rgb{10, 20, 30, 255, 255, 254, 253, 255};
    const Bytes l{0, 77, 255};
    const Bytes rgba_of_l{0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255};
    struct Case {
        // References, not copies: the vectors above have to outlive the table, which they do as
        // locals of the same test.
        const Bytes& pixels;
        int channels;
        const Bytes& rgba;
    } cases[] = {{l, 1, rgba_of_l}, {la, 2, rgba_of_la}, {rgb, 3, rgba_of_rgb}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::size_t n = c.pixels.size() / static_cast<std::size_t>(c.channels);
        Bytes grey(n), expected(n);
        // Both sides come from grey_row(), so this proves only that the channel counts agree with
        // each other. That the four-channel result is itself right rests on the fixed levels in
        // the test before.
        detail::grey_row(c.pixels, c.channels, grey);
        detail::grey_row(c.rgba, 4, expected);
        EXPECT_EQ(grey, expected);
    }
}

TEST(PictureVectors, NoDitheringWhiteFromTheThresholdUpInvertSwaps) {
    // The values stand on both sides of the threshold. A pixel is white when its grey is at least
    // the threshold, so at 128 the 127 is black and the 128 already white.
    const Bytes grey{0, 127, 128, 129, 255};
    EXPECT_EQ(one_bit(grey, 5, 1, with(128, Dither::none)), "00111");
    EXPECT_EQ(one_bit(grey, 5, 1, with(128, Dither::none, true)), "11000");
    // The ends of the range are of use: 0 makes even black white, while 256 lies above the largest
    // grey, 255, and makes even white black. That is why 256 is accepted and 257 is the first
    // value refused.
    EXPECT_EQ(one_bit(grey, 5, 1, with(0, Dither::none)), "11111");
    EXPECT_EQ(one_bit(grey, 5, 1, with(256, Dither::none)), "00000");
    EXPECT_EQ(one_bit(grey, 5, 1, with(255, Dither::none)), "00001");
    EXPECT_STREQ(error_of([&] { one_bit(grey, 5, 1, with(257, Dither::none)); }).what(),
                 "threshold 257 is out of range (0 to 256)");
    EXPECT_STREQ(error_of([] { dither_from_name("blue"); }).what(), "no dithering called blue");
}

TEST(PictureVectors, FloydSteinbergErrorGoesRightAndDownEachShareRoundedDown) {
    // One row of 100s at 128: 100 black (error 100, 43 right), 143 white
    // (error -112, -49 right), 51 black (error 51, 22 right), 122 black.
    EXPECT_EQ(one_bit(Bytes(4, 100), 4, 1, with(128, Dither::floyd_steinberg)), "0100");
    // Two rows of 2: (0,0) 100 black, error 100: 43 right, 18 below, 6
    // below right. (1,0) 143 white, error -112: -21 down left, -35 down.
    // (0,1) 100 + 18 - 21 = 97 black, error 97: 42 right. (1,1): 100 + 6 -
    // 35 + 42 = 113 black.
    EXPECT_EQ(one_bit(Bytes(4, 100), 2, 2, with(128, Dither::floyd_steinberg)), "0100");
    // Mid grey keeps half of the pixels white over a large area.
    const std::uint32_t w = 64;
    // An exact share of 128 / 255 of the 4096 pixels would be about 2056 white, while the check
    // compares with half, 2048. The bound of fewer than 64 pixels leaves room for that difference
    // and for what the rounded shares lose.
    const std::string bits = one_bit(Bytes(w * w, 128), w, w, with(128, Dither::floyd_steinberg));
    const auto white = static_cast<long>(std::count(bits.begin(), bits.end(), '1'));
    EXPECT_LT(std::abs(white - static_cast<long>(w * w / 2)), static_cast<long>(w)) << white;
}

TEST(PictureVectors, OrderedMatricesTheClassicFourAndEightFromIt) {
    // Being constexpr, the matrix is worked out by the compiler, so the library's function must
    // stay usable in a constant expression.
    constexpr auto m4 = detail::bayer_matrix<4>();
    const std::array<std::array<int, 4>, 4> classic{
        {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};
    EXPECT_EQ(m4, classic);
    constexpr auto m8 = detail::bayer_matrix<8>();
    // The row shows how 8 x 8 comes from 4 x 4: the first row 0, 8, 2, 10 times four gives 0, 32,
    // 8, 40 in the left half, and the same plus 2 gives 2, 34, 10, 42 in the right half.
    EXPECT_EQ(m8[0], (std::array<int, 8>{0, 32, 8, 40, 2, 34, 10, 42}));
    // Sorted, the cells must be exactly 0 to 63. An entry that came twice would mean another is
    // missing, and with it one step of the grey scale that the matrix can show.
    std::vector<int> cells;
    for (const auto& row : m8)
        cells.insert(cells.end(), row.begin(), row.end());
    std::sort(cells.begin(), cells.end());
    std::vector<int> all(64);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(cells, all);
    // Grey 128 at 128: entries 0 to 7 white, a checkerboard.
    EXPECT_EQ(one_bit(Bytes(16, 128), 4, 4, with(128, Dither::bayer4)), "1010010110100101");
    // Grey 0 is all black and 255 all white at 128, for both sizes.
    for (const Dither dither : {Dither::bayer4, Dither::bayer8}) {
        // The extremes must pass beyond every entry, or pure black and white would be speckled. By
        // the 4 x 4 rule worked out below, grey 0 gives -128 x 32 = -4096, under the lowest bound
        // 255 x -15 = -3825, and grey 255 gives 127 x 32 = 4064, over the highest, 3825.
        SCOPED_TRACE(dither_name(dither));
        EXPECT_EQ(one_bit(Bytes(64, 0), 8, 8, with(128, dither)), std::string(64, '0'));
        EXPECT_EQ(one_bit(Bytes(64, 255), 8, 8, with(128, dither)), std::string(64, '1'));
    }
    // Grey 64 at 128 in 4 x 4: -2048 >= 255 (2M - 15) for M <= 3: four
    // white, at entries 0 to 3.
    std::string quarter;
    // The expected bits are read off the matrix instead of being typed in. Its rows 0, 8, 2, 10
    // and 3, 11, 1, 9 each give "1010", the other two "0000": 4 white pixels of 16.
    for (const auto& row : m4) {
        for (int m : row)
            quarter += m <= 3 ? '1' : '0';
    }
    EXPECT_EQ(one_bit(Bytes(16, 64), 4, 4, with(128, Dither::bayer4)), quarter);
}

TEST(PictureVectors, RowsPackedAsAPlainBitmapHoldsThemWithItsHeader) {
    // 10 x 2: row 0 white at 0, 7, 8, 9; row 1 white at 1.
    Bytes grey(20, 0);
    // Index 11 is x = 1 of row 1, the rows being 10 pixels long.
    for (int i : {0, 7, 8, 9, 11})
        grey[static_cast<std::size_t>(i)] = 255;
    // The size follows in the header as two low-byte-first numbers, 10 and 2. Row 0 has pixels 0
    // and 7 in its first byte (0x81) and 8 and 9 at the top of the second (0xC0). Row 1 starts on
    // a new byte instead of continuing in the free six bits.
    EXPECT_EQ(picture_bitmap(grey, 10, 2, 1),
              (Bytes{1, 0, 1, 0, 10, 0, 2, 0, 0x81, 0xc0, 0x40, 0x00}));
    // A size that no header holds: the library's sizes of a picture.
    const Error zero = error_of([] { picture_bitmap({}, 0, 1, 1); });
    EXPECT_EQ(zero.code(), ErrorCode::width_zero);
    EXPECT_STREQ(zero.what(), "width 0 of the picture is out of range (1 to 65535)");
    // The 65536 pixels match the size asked for, so the width is the one thing that can be refused
    // here.
    const Error wide = error_of([] { picture_bitmap(Bytes(65536), 65536, 1, 1); });
    EXPECT_EQ(wide.code(), ErrorCode::width_out_of_range);
    EXPECT_STREQ(wide.what(), "width 65536 of the picture is out of range (1 to 65535)");
}

// --------------------------------------------------- the shared table

struct PictureCase {
    std::string name;
    std::uint32_t width = 0, height = 0;
    int channels = 0;
    // Kept as the text of the table, name to value, because the C++ and the C tests convert it
    // differently, above all the dithering, which may be a name that has to be refused.
    std::map<std::string, std::string> settings;
    Bytes pixels;
    // Stay 0 in a case that expects a refusal; the check of the table itself relies on that to
    // tell the two kinds apart.
    std::uint32_t out_width = 0, out_height = 0;
    std::vector<std::string> bits;
    std::string error;  // empty: the case gives bits

    // The plain bitmap file the case expects.
    Bytes file() const {
        // Built from the table's '0' and '1' rows by packed_of(), independently of the converter's
        // own packing, so that a mistake there cannot hide on both sides. It makes sense only for
        // a case with output.
        const BitmapHeaderBytes header = bitmap_header(out_width, out_height);
        Bytes f(header.begin(), header.end());
        for (const std::string& row : bits) {
            const Bytes packed = packed_of(row);
            f.insert(f.end(), packed.begin(), packed.end());
        }
        return f;
    }
};

// A small line reader: the first word of a line is the key, the rest its values. `case` begins a
// record, the keys after it fill that record, and `end` stores it, so a record without its `end`
// never reaches the list.
std::vector<PictureCase> read_cases() {
    std::ifstream in(PICTURE_CASES);
    std::vector<PictureCase> cases;
    PictureCase c;
    std::string line;
    while (std::getline(in, line)) {
        // Each line gets a stream of its own, so the value loops below stop at the end of the line
        // and cannot run into the next key.
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        if (key == "case") {
            // A fresh record, because pixels and bits are appended: without it, the rows of the
            // case before would remain in front of the new ones.
            c = PictureCase();
            words >> c.name;
        } else if (key == "picture") {
            words >> c.width >> c.height >> c.channels;
        } else if (key == "settings") {
            // The line holds words of the form name=value, split at the first '='. A setting named
            // twice keeps its last value, the map holding one entry for each name.
            for (std::string setting; words >> setting;) {
                const std::size_t at = setting.find('=');
                c.settings[setting.substr(0, at)] = setting.substr(at + 1);
            }
        } else if (key == "pixels") {
            // Read as int on purpose: extracting into an 8-bit type would take single characters,
            // so that 77 would come out as the two characters '7'. Several `pixels` lines add up,
            // which lets a case write one line per picture row.
            for (int value; words >> value;)
                c.pixels.push_back(static_cast<std::uint8_t>(value));
        } else if (key == "output") {
            words >> c.out_width >> c.out_height;
        } else if (key == "bits") {
            c.bits.emplace_back();
            words >> c.bits.back();
        } else if (key == "error") {
            // The sentence has spaces in it, and the stream would stop at the first one. So it is
            // cut from the raw line, after the space that follows the key.
            c.error = line.substr(line.find(' ') + 1);
        } else {
            // A key that is none of the above lands here too and fails the test, so a misspelt key
            // in the table is not passed over silently.
            EXPECT_EQ(key, "end") << c.name;
            cases.push_back(c);
        }
    }
    return cases;
}

// The settings of a case for C++: the dithering by its name.
PictureSettings cpp_settings(const PictureCase& c) {
    // Throws if the dithering's name is unknown, so callers that run cases expecting a refusal
    // must call this inside error_of(), as the whole-picture test does. at() also throws when a
    // case leaves a setting out; no default steps in.
    PictureSettings s;
    s.width = static_cast<std::uint32_t>(std::stoul(c.settings.at("width")));
    s.height = static_cast<std::uint32_t>(std::stoul(c.settings.at("height")));
    s.threshold = std::stoi(c.settings.at("threshold"));
    s.dither = dither_from_name(c.settings.at("dither"));
    s.invert = c.settings.at("invert") == "1";
    return s;
}

TEST(PictureTable, TheTableHoldsTheCasesItsCommentsWorkOut) {
    const std::vector<PictureCase> cases = read_cases();
    // The number guards all the tests on this table: if the file could not be opened, read_cases()
    // would return an empty list and their loops would have nothing to check. It has to be changed
    // when a case is added.
    ASSERT_EQ(cases.size(), 45u);
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.settings.size(), 5u);
        // The first factor is made a size_t so that the product is not worked out in 32 bits.
        EXPECT_EQ(c.pixels.size(),
                  std::size_t{c.width} * c.height * static_cast<std::size_t>(c.channels));
        // A case has either an error or a complete set of rows. For an error case without output
        // the rows do compare equal, 0 to 0, and it is the second condition, a height above 0,
        // that makes the right side false as required.
        EXPECT_EQ(c.error.empty(), c.bits.size() == c.out_height && c.out_height > 0);
        for (const std::string& row : c.bits)
            EXPECT_EQ(row.size(), c.out_width);
    }
}

TEST(PictureTable, EveryCaseThroughTheWholePictureCall) {
    for (const PictureCase& c : read_cases()) {
        SCOPED_TRACE(c.name);
        // The settings are converted inside the lambda, so an unknown dithering name counts as the
        // case's refusal just like one from picture_bitmap(). The comparison of the files is
        // reached only if nothing was thrown.
        const Error refused = error_of([&] {
            const Bytes file =
                picture_bitmap(c.pixels, c.width, c.height, c.channels, cpp_settings(c));
            EXPECT_EQ(file, c.file());
        });
        // error_of() reports "no failure" when nothing was thrown, so one comparison covers both
        // directions: an unexpected refusal and a refusal that did not come.
        EXPECT_EQ(c.error.empty() ? "no failure" : c.error, std::string(refused.what()));
    }
}

TEST(PictureTable, EveryCaseARowAtATimeOneWritePerOutputRow) {
    for (const PictureCase& c : read_cases()) {
        if (!c.error.empty())
            continue;
        SCOPED_TRACE(c.name);
        PictureConverter converter(c.width, c.height, c.channels, cpp_settings(c));
        EXPECT_EQ(converter.output().width, c.out_width);
        EXPECT_EQ(converter.output().height, c.out_height);
        // The header is fetched separately and never goes to the sink: the number of writes below
        // must equal the output height with nothing added.
        const BitmapHeaderBytes header = converter.header();
        const Bytes file = c.file();
        EXPECT_EQ(Bytes(header.begin(), header.end()),
                  Bytes(file.begin(), file.begin() + kBitmapHeaderSize));
        RowsSink rows;
        const std::size_t row_size = c.width * static_cast<std::size_t>(c.channels);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            converter.push_row(std::span(c.pixels).subspan(y * row_size, row_size), rows);
            EXPECT_EQ(converter.rows_pushed(), y + 1);
        }
        // An ASSERT, because the loop below indexes the writes by output row and would read past
        // the end if some were missing.
        ASSERT_EQ(rows.writes.size(), c.out_height);
        for (std::uint32_t y = 0; y < c.out_height; ++y) {
            EXPECT_EQ(rows.writes[y].size(), converter.output().row_bytes);
            EXPECT_EQ(bits_of(rows.writes[y], c.out_width), c.bits[y]) << y;
        }
    }
}

// The settings of a case for C: the dithering by rast_dither_from_name().
rast_status c_settings(const PictureCase& c, rast_picture_settings& s, std::string& message) {
    // Begins with the library's defaults and then overwrites every field the table names. The
    // dithering comes last, since it alone can be refused; its status is returned and its sentence
    // handed out in `message`.
    s = RAST_PICTURE_SETTINGS_DEFAULT;
    s.width = static_cast<std::uint32_t>(std::stoul(c.settings.at("width")));
    s.height = static_cast<std::uint32_t>(std::stoul(c.settings.at("height")));
    s.threshold = std::stoi(c.settings.at("threshold"));
    s.invert = c.settings.at("invert") == "1";
    // Begins empty because a call that succeeds leaves the buffer alone: `message` is then empty,
    // not whatever was on the stack.
    char text[128] = "";
    const rast_status status =
        rast_dither_from_name(c.settings.at("dither").c_str(), &s.dither, text, sizeof text);
    message = text;
    return status;
}

TEST(PictureTable, EveryCaseThroughTheCCalls) {
    for (const PictureCase& c : read_cases()) {
        SCOPED_TRACE(c.name);
        rast_picture_settings s;
        std::string message;
        // A name refused stops the door there, with its sentence.
        rast_status status = c_settings(c, s, message);
        if (status != RAST_OK) {
            EXPECT_EQ(status, RAST_E_UNKNOWN_DITHER);
            EXPECT_EQ(message, c.error);
            continue;
        }
        char text[128] = "";
        std::uint32_t w = 0, h = 0;
        std::size_t row_bytes = 0;
        // This call takes no pixels, so it checks sizes, channels and settings alone. `text` began
        // empty and stays so on success, which is why it can be compared with the case's error in
        // both kinds of case.
        status = rast_picture_output(c.width, c.height, c.channels, &s, &w, &h, &row_bytes, text,
                                     sizeof text);
        EXPECT_EQ(text, c.error);
        if (status == RAST_OK) {
            EXPECT_EQ(w, c.out_width);
            EXPECT_EQ(h, c.out_height);
            EXPECT_EQ(row_bytes, (c.out_width + 7) / 8);
        }
        uint8_t* file = nullptr;
        std::size_t size = 0;
        // Must end in the same status as the size query before it, so a caller can rely on asking
        // first. This call has no message buffer; the sentence was checked above.
        const rast_status whole = rast_picture_bitmap(c.pixels.data(), c.pixels.size(), c.width,
                                                      c.height, c.channels, &s, &file, &size);
        EXPECT_EQ(whole, status);
        if (whole == RAST_OK) {
            EXPECT_EQ(Bytes(file, file + size), c.file());
        }
        // Runs for refused cases too, where `file` still has the null it began with.
        rast_free(file);
    }
}

// A C writer that keeps each write as one row.
int keep_row(void* user, const uint8_t* data, size_t size) {
    // `user` is the third member of the rast_writer, here the list of rows. The bytes are copied,
    // and returning 0 tells the library that the write succeeded; failing_write() below shows what
    // another value does.
    static_cast<std::vector<Bytes>*>(user)->emplace_back(data, data + size);
    return 0;
}

TEST(PictureTable, EveryCaseARowAtATimeThroughTheCCalls) {
    for (const PictureCase& c : read_cases()) {
        if (!c.error.empty())
            continue;
        SCOPED_TRACE(c.name);
        rast_picture_settings s;
        std::string message;
        ASSERT_EQ(c_settings(c, s, message), RAST_OK);
        rast_picture* picture = nullptr;
        ASSERT_EQ(rast_picture_open(c.width, c.height, c.channels, &s, &picture), RAST_OK);
        std::vector<Bytes> rows;
        const rast_writer writer{keep_row, nullptr, &rows};
        const std::size_t row_size = c.width * static_cast<std::size_t>(c.channels);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            EXPECT_EQ(
                rast_picture_push_row(picture, c.pixels.data() + y * row_size, row_size, &writer),
                RAST_OK);
        }
        std::uint32_t w = 0, h = 0, pushed = 0;
        std::size_t row_bytes = 0;
        // Asked after the last push, and the converter still answers: being complete does not end
        // it, closing does. The count must be that of the picture rows, not of the rows written.
        EXPECT_EQ(rast_picture_size(picture, &w, &h, &row_bytes, &pushed), RAST_OK);
        EXPECT_EQ(w, c.out_width);
        EXPECT_EQ(h, c.out_height);
        EXPECT_EQ(row_bytes, (c.out_width + 7) / 8);
        EXPECT_EQ(pushed, c.height);
        // Closed before the rows are compared, which is fine because keep_row() made copies.
        rast_picture_close(picture);
        ASSERT_EQ(rows.size(), c.out_height);
        for (std::uint32_t y = 0; y < c.out_height; ++y)
            EXPECT_EQ(bits_of(rows[y], c.out_width), c.bits[y]) << y;
    }
}

// ----------------------------------------------- a row at a time

TEST(PictureRows, EachOutputRowComesAsSoonAsItsPictureRowsAreIn) {
    // An output size of 0 is to be worked out: both 0 keep the picture's size, and a height of 0
    // beside a given width follows the aspect. So 4 x 4 to width 2 becomes 2 high, each output row
    // covering two picture rows, and 2 x 3 to width 4 becomes 6 high.
    struct Case {
        const char* what;
        std::uint32_t width, height, out_width, out_height;
        std::vector<std::size_t> writes;  // after each picture row
    } cases[] = {
        {"the same size: one row for each", 3, 3, 0, 0, {1, 1, 1}},
        {"halved: one row for every two", 4, 4, 2, 0, {0, 1, 0, 1}},
        {"doubled: two rows for each", 2, 3, 4, 0, {2, 2, 2}},
        // Output rows cover [0, 1.5) and [1.5, 3) of 3 rows: the first
        // needs rows 0 and 1, the second rows 1 and 2.
        {"3 rows to 2", 3, 3, 3, 2, {0, 1, 1}},
        // 2 rows to 3: [0, 2/3), [2/3, 4/3), [4/3, 2).
        {"2 rows to 3", 2, 2, 2, 3, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureSettings s;
        s.width = c.out_width;
        s.height = c.out_height;
        PictureConverter converter(c.width, c.height, 1, s);
        RowsSink rows;
        // A flat row will do: the test is about when rows come out, not about what is in them.
        const Bytes row(c.width, 200);
        for (std::size_t y = 0; y < c.writes.size(); ++y) {
            const std::size_t before = rows.writes.size();
            converter.push_row(row, rows);
            EXPECT_EQ(rows.writes.size() - before, c.writes[y]) << y;
        }
        // All output rows are there after the last push. The converter has no finishing call, so a
        // row held back at this point would be lost.
        EXPECT_EQ(rows.writes.size(), converter.output().height);
    }
}

TEST(PictureRows, AMovedConverterGoesOnWhereItWas) {
    // Floyd-Steinberg's errors go with it: the rows are those of one run.
    const Bytes grey{100, 100, 100, 100};
    PictureConverter first(2, 2, 1, with(128, Dither::floyd_steinberg));
    RowsSink rows;
    // Row 0 comes out as "01" and leaves its errors waiting for row 1. If the move dropped them,
    // row 1 would be dithered like a first row and give "01" again, making "0101" instead of the
    // expected "0100".
    first.push_row(std::span(grey).first(2), rows);
    PictureConverter moved(std::move(first));
    // Built for another size and other settings, so that the assignment has to replace sizes,
    // settings and buffers as well as the errors.
    PictureConverter assigned(1, 1, 1);
    assigned = std::move(moved);
    assigned.push_row(std::span(grey).subspan(2), rows);
    ASSERT_EQ(rows.writes.size(), 2u);
    EXPECT_EQ(bits_of(rows.writes[0], 2) + bits_of(rows.writes[1], 2), "0100");
    EXPECT_EQ(assigned.rows_pushed(), 2u);
}

// ------------------------------------------------------------ refusals

TEST(PictureRefusals, EachWithItsCodeNumberAndSentenceInTheirOrder) {
    // Several cases carry more than one mistake, to fix which is reported: the picture's width,
    // its height, the channels, the output's size, the threshold, then the dithering. Channels 5
    // beside width 70000, threshold 300 and dithering 9 must therefore speak of the channels.
    struct Case {
        const char* what;
        std::uint32_t width, height;
        int channels;
        // In the order width, height, threshold, dithering, invert. A dithering such as Dither{9}
        // is a valid value of the type though no name belongs to it, so the library has to check
        // for it.
        PictureSettings settings;
        ErrorCode code;
        // The offending number itself, in 64 bits, so that both -1 and 4294967295 arrive
        // unchanged. An unknown dithering carries 0 here; its number stands only in the sentence.
        std::int64_t value;
        const char* sentence;
    } cases[] = {
        {"picture width 0",
         0,
         1,
         1,
         {},
         ErrorCode::width_zero,
         0,
         "width 0 of the picture is out of range (1 to 65535)"},
        {"picture width 65536",
         65536,
         1,
         1,
         {},
         ErrorCode::width_out_of_range,
         65536,
         "width 65536 of the picture is out of range (1 to 65535)"},
        {"picture height 0",
         1,
         0,
         1,
         {},
         ErrorCode::height_out_of_range,
         0,
         "height 0 of the picture is out of range (1 to 65535)"},
        {"picture height 65536",
         1,
         65536,
         1,
         {},
         ErrorCode::height_out_of_range,
         65536,
         "height 65536 of the picture is out of range (1 to 65535)"},
        {"the picture's width before its height",
         0,
         0,
         1,
         {},
         ErrorCode::width_zero,
         0,
         "width 0 of the picture is out of range (1 to 65535)"},
        {"channels 0",
         1,
         1,
         0,
         {},
         ErrorCode::channels_out_of_range,
         0,
         "channels 0 is out of range (1 to 4)"},
        {"channels 5",
         1,
         1,
         5,
         {},
         ErrorCode::channels_out_of_range,
         5,
         "channels 5 is out of range (1 to 4)"},
        {"channels before the settings",
         1,
         1,
         5,
         {70000, 0, 300, Dither{9}, false},
         ErrorCode::channels_out_of_range,
         5,
         "channels 5 is out of range (1 to 4)"},
        {"width 65536",
         1,
         1,
         1,
         {65536, 0, 128, Dither::none, false},
         ErrorCode::width_out_of_range,
         65536,
         "width 65536 is out of range (1 to 65535)"},
        {"the widest",
         1,
         1,
         1,
         {4294967295u, 1, 128, Dither::none, false},
         ErrorCode::width_out_of_range,
         4294967295,
         "width 4294967295 is out of range (1 to 65535)"},
        {"height 65536",
         1,
         1,
         1,
         {0, 65536, 128, Dither::none, false},
         ErrorCode::height_out_of_range,
         65536,
         "height 65536 is out of range (1 to 65535)"},
        // 65535 wide and 2 high to 65535 x 2 x 65535 div 1 by the aspect.
        {"height by the aspect",
         1,
         2,
         1,
         {65535, 0, 128, Dither::none, false},
         ErrorCode::height_out_of_range,
         131070,
         "height 131070 is out of range (1 to 65535)"},
        {"the output's size before the threshold",
         1,
         1,
         1,
         {0, 70000, -1, Dither::none, false},
         ErrorCode::height_out_of_range,
         70000,
         "height 70000 is out of range (1 to 65535)"},
        {"threshold -1",
         1,
         1,
         1,
         {0, 0, -1, Dither::none, false},
         ErrorCode::threshold_out_of_range,
         -1,
         "threshold -1 is out of range (0 to 256)"},
        {"threshold 257",
         1,
         1,
         1,
         {0, 0, 257, Dither::none, false},
         ErrorCode::threshold_out_of_range,
         257,
         "threshold 257 is out of range (0 to 256)"},
        {"the threshold before the dithering",
         1,
         1,
         1,
         {0, 0, 257, Dither{4}, false},
         ErrorCode::threshold_out_of_range,
         257,
         "threshold 257 is out of range (0 to 256)"},
        {"a dithering numbered 4",
         1,
         1,
         1,
         {0, 0, 128, Dither{4}, false},
         ErrorCode::unknown_dither,
         0,
         "no dithering called 4"},
        {"a dithering numbered -1",
         1,
         1,
         1,
         {0, 0, 128, Dither{-1}, false},
         ErrorCode::unknown_dither,
         0,
         "no dithering called -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each call refuses alike, before it reads a pixel.
        const Error errors[] = {
            error_of([&] { picture_output(c.width, c.height, c.channels, c.settings); }),
            error_of([&] { PictureConverter(c.width, c.height, c.channels, c.settings); }),
            error_of([&] { picture_bitmap({}, c.width, c.height, c.channels, c.settings); }),
        };
        // The picture_bitmap() call got no pixels at all, yet must give the same error as the
        // others and not a mismatch of the pixels' size: sizes and settings are checked before the
        // pixels.
        for (const Error& e : errors) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.value(), c.value);
            EXPECT_STREQ(e.what(), c.sentence);
        }
        // In C the dithering is a plain int, so the numbers 4 and -1 reach the library unchanged
        // and are refused there.
        rast_picture_settings s{c.settings.width, c.settings.height, c.settings.threshold,
                                static_cast<int>(c.settings.dither), c.settings.invert};
        // Filled beforehand, so that a call which refused without writing its sentence would be
        // noticed.
        char message[128] = "untouched";
        // The results are all left out with null pointers: a caller may want only the status and
        // the sentence. The status has the same number as the C++ error code, a match that both
        // lists must keep.
        EXPECT_EQ(rast_picture_output(c.width, c.height, c.channels, &s, nullptr, nullptr, nullptr,
                                      message, sizeof message),
                  static_cast<int>(c.code));
        EXPECT_STREQ(message, c.sentence);
        rast_picture* picture = nullptr;
        EXPECT_EQ(rast_picture_open(c.width, c.height, c.channels, &s, &picture),
                  static_cast<int>(c.code));
        EXPECT_EQ(picture, nullptr);
        uint8_t* file = nullptr;
        std::size_t size = 0;
        // Null pixels of size 0 must not be reported as a null argument here: the refusal of the
        // size or settings comes out as in the calls above.
        EXPECT_EQ(rast_picture_bitmap(nullptr, 0, c.width, c.height, c.channels, &s, &file, &size),
                  static_cast<int>(c.code));
        EXPECT_EQ(file, nullptr);
    }
}

TEST(PictureRefusals, TheLargestSizesAreTaken) {
    // 65535 across: the sums of a row to 1 pixel fit, and its height by
    // the aspect is max(1, (1 x 1 + 32767) div 65535) = 1.
    PictureSettings s;
    // Only the width is set; the height follows from the aspect. The 65535 white pixels then
    // average into a single one, which packs to 0x80: the pixel in the top bit and seven bits of
    // padding.
    s.width = 1;
    const Bytes row(65535, 255);
    PictureConverter converter(65535, 1, 1, s);
    RowsSink rows;
    converter.push_row(row, rows);
    ASSERT_EQ(rows.writes.size(), 1u);
    EXPECT_EQ(rows.writes[0], Bytes{0x80});
    // The output at its largest: 1 x 1 to 65535 x 65535.
    s.width = 65535;
    // Only the sizes are asked for, since the bitmap itself would take 65535 x 8192 bytes, about
    // 537 MB. The row is (65535 + 7) / 8 = 8192 bytes in whole numbers.
    const PictureOutput out = picture_output(1, 1, 1, s);
    EXPECT_EQ(out.height, 65535u);
    EXPECT_EQ(out.row_bytes, 8192u);
}

TEST(PictureRefusals, DitheringNamesBothWays) {
    // The position in kDitherNames is the value of the enumerator and also the number used in C,
    // so reordering the names would change the meaning of numbers that C callers hold.
    for (std::size_t i = 0; i < kDitherNames.size(); ++i) {
        const auto dither = static_cast<Dither>(i);
        EXPECT_EQ(dither_from_name(kDitherNames[i]), dither);
        EXPECT_EQ(dither_name(dither), kDitherNames[i]);
        // Begins at a number that is no dithering, so that a call which reported success without
        // storing anything would fail the comparison.
        int c_dither = -1;
        EXPECT_EQ(
            rast_dither_from_name(std::string(kDitherNames[i]).c_str(), &c_dither, nullptr, 0),
            RAST_OK);
        EXPECT_EQ(c_dither, static_cast<int>(i));
        EXPECT_EQ(rast_dither_name(static_cast<int>(i)), kDitherNames[i]);
    }
    // The C call answers a number without a name with null, where the C++ dither_name() throws, as
    // the end of this test shows.
    EXPECT_EQ(rast_dither_name(4), nullptr);
    EXPECT_EQ(rast_dither_name(-1), nullptr);
    // Names exactly as the page spells them, nothing else.
    for (const char* name : {"Bayer4", "floyd_steinberg", "none ", "", "bayer16"}) {
        SCOPED_TRACE(name);
        // The names tried are near misses: a capital, an underscore for the hyphen, a space at the
        // end, nothing at all, and a size that does not exist. The comparison is exact, with no
        // trimming or folding of case.
        const Error e = error_of([&] { dither_from_name(name); });
        EXPECT_EQ(e.code(), ErrorCode::unknown_dither);
        EXPECT_EQ(e.what(), "no dithering called " + std::string(name));
        // Any number that is not a result would do: it must still be 7 afterwards, since a refused
        // name leaves the caller's variable alone.
        int c_dither = 7;
        char message[64] = "untouched";
        EXPECT_EQ(rast_dither_from_name(name, &c_dither, message, sizeof message),
                  RAST_E_UNKNOWN_DITHER);
        EXPECT_EQ(c_dither, 7);
        EXPECT_EQ(message, "no dithering called " + std::string(name));
    }
    const Error numbered = error_of([] { dither_name(Dither{9}); });
    EXPECT_EQ(numbered.code(), ErrorCode::unknown_dither);
    EXPECT_STREQ(numbered.what(), "no dithering called 9");
}

TEST(PictureRefusals, TheCallersMessageBufferCutToFitAndLeftAloneOnSuccess) {
    int dither = 0;
    char small[8];
    // Filled without a terminator, so the check of the text holds only if the call wrote one
    // itself: 8 bytes have room for the 7 characters "no dith" and the closing zero.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(rast_dither_from_name("blue", &dither, small, sizeof small), RAST_E_UNKNOWN_DITHER);
    EXPECT_STREQ(small, "no dith");
    // The smallest usable buffer has room for the terminator alone and becomes an empty string.
    // With size 0, next, not even that may be written, though the pointer is valid.
    char one = 'x';
    EXPECT_EQ(rast_dither_from_name("blue", &dither, &one, 1), RAST_E_UNKNOWN_DITHER);
    EXPECT_EQ(one, '\0');
    char none = 'x';
    EXPECT_EQ(rast_dither_from_name("blue", &dither, &none, 0), RAST_E_UNKNOWN_DITHER);
    EXPECT_EQ(none, 'x');
    // No buffer: the status alone.
    EXPECT_EQ(rast_dither_from_name("blue", &dither, nullptr, 16), RAST_E_UNKNOWN_DITHER);
    char kept[16] = "untouched";
    EXPECT_EQ(rast_dither_from_name("bayer8", &dither, kept, sizeof kept), RAST_OK);
    EXPECT_STREQ(kept, "untouched");
    // Null settings stand for the defaults, which 1 x 1 with one channel satisfies, so this is the
    // second successful call that must leave the buffer alone.
    EXPECT_EQ(rast_picture_output(1, 1, 1, nullptr, nullptr, nullptr, nullptr, kept, sizeof kept),
              RAST_OK);
    EXPECT_STREQ(kept, "untouched");
    // This call knows only the status, not the name that was refused, so its sentence lists the
    // names there are.
    EXPECT_EQ(rast_strerror(RAST_E_UNKNOWN_DITHER),
              std::string("no dithering of that name (none, floyd-steinberg, bayer4 or bayer8)"));
}

TEST(PictureRefusals, RowsOfAnotherSizeOrPastTheHeightChangeNothing) {
    PictureConverter converter(2, 2, 3, with(128, Dither::floyd_steinberg));
    RowsSink rows;
    const Bytes row{100, 100, 100, 100, 100, 100};
    // A row is 2 x 3 = 6 bytes. The sizes are none, one short, one over, and two whole rows at
    // once: even an exact multiple is refused, as a push takes one row.
    for (std::size_t size : {0, 5, 7, 12}) {
        SCOPED_TRACE(size);
        const Error e = error_of([&] { converter.push_row(Bytes(size, 100), rows); });
        EXPECT_EQ(e.code(), ErrorCode::row_size_mismatch);
        EXPECT_EQ(e.value(), static_cast<std::int64_t>(size));
        EXPECT_EQ(e.what(),
                  "a picture row of " + std::to_string(size) + " bytes, not width x channels");
    }
    converter.push_row(row, rows);
    converter.push_row(row, rows);
    // The value reported is the number of rows the picture has, not that of the row that was too
    // many.
    const Error past = error_of([&] { converter.push_row(row, rows); });
    EXPECT_EQ(past.code(), ErrorCode::too_many_rows);
    EXPECT_EQ(past.value(), 2);
    EXPECT_STREQ(past.what(), "the picture's 2 rows are all pushed already");
    // The refused rows took no part: the two rows give the 2 x 2 of 100.
    ASSERT_EQ(rows.writes.size(), 2u);
    // RGB 100, 100, 100 is grey 100, so these are the bits of the 2 x 2 picture in the
    // Floyd-Steinberg test. Had a refused row added to the errors or the averages, they could
    // differ.
    EXPECT_EQ(bits_of(rows.writes[0], 2) + bits_of(rows.writes[1], 2), "0100");
    EXPECT_EQ(converter.rows_pushed(), 2u);
}

TEST(PictureRefusals, PixelsOfAnotherSizeThanThePicture) {
    // The right size would be 2 x 2 x 3 = 12 bytes, so 11 and 13 miss it by one on either side.
    for (std::size_t size : {0, 11, 13}) {
        SCOPED_TRACE(size);
        const Error e = error_of([&] { picture_bitmap(Bytes(size), 2, 2, 3); });
        EXPECT_EQ(e.code(), ErrorCode::pixels_size_mismatch);
        EXPECT_EQ(e.value(), static_cast<std::int64_t>(size));
        EXPECT_EQ(e.what(), "the pixels are " + std::to_string(size) +
                                " bytes, not width x height x channels");
        const Bytes pixels(size, 0);
        uint8_t* file = nullptr;
        std::size_t file_size = 0;
        // With size 0 the vector's pointer may be null, and the status must still be the size
        // mismatch: a null pointer counts as a missing argument only when bytes are claimed behind
        // it.
        EXPECT_EQ(rast_picture_bitmap(pixels.data(), size, 2, 2, 3, nullptr, &file, &file_size),
                  RAST_E_PIXELS_SIZE_MISMATCH);
        EXPECT_EQ(file, nullptr);
    }
}

// A sink that fails at its `fail_at`-th write (counted from 0).
class FailingSink final : public Sink {
  public:
    explicit FailingSink(std::size_t fail_at) : fail_at_(fail_at) {}
    void write(const std::uint8_t*, std::size_t) override {
        // The counter moves on even when the write fails, so only that one write throws and later
        // ones would succeed. A converter that refuses afterwards does so from its own memory of
        // the failure, not because the sink fails again.
        if (writes_++ == fail_at_)
            throw Error(ErrorCode::write_failed);
    }

  private:
    std::size_t fail_at_;
    std::size_t writes_ = 0;
};

TEST(PictureRefusals, AfterASinkFailsNoFurtherRowIsTaken) {
    // Upscaled, one picture row makes two output rows: the second write fails.
    PictureSettings s;
    // From 2 x 2 to 4 x 4 by the aspect. The sink takes the first of the two output rows and fails
    // at the second, which leaves the picture row half written.
    s.width = 4;
    PictureConverter converter(2, 2, 1, s);
    FailingSink sink(1);
    const Bytes row{0, 255};
    EXPECT_EQ(error_of([&] { converter.push_row(row, sink); }).code(), ErrorCode::write_failed);
    // The row is not counted, although one of its output rows has already reached the sink.
    EXPECT_EQ(converter.rows_pushed(), 0u);
    RowsSink good;
    // Pushing the same row again would write its first output row twice, so the converter keeps
    // refusing, even with a sink that works. The caller has to start over with a new one.
    const Error after = error_of([&] { converter.push_row(row, good); });
    EXPECT_EQ(after.code(), ErrorCode::write_failed);
    EXPECT_STREQ(after.what(), "writing the output stream failed");
    EXPECT_TRUE(good.writes.empty());
    // The whole picture to a sink that fails: its failure as it was thrown.
    FailingSink first(0);
    EXPECT_EQ(error_of([&] { picture_bitmap(row, 2, 1, 1, {}, first); }).code(),
              ErrorCode::write_failed);
}

// C writers: one that fails, one that throws.
int failing_write(void*, const uint8_t*, size_t) {
    // Any failure is told by a value other than 0, which the library turns into
    // RAST_E_WRITE_FAILED.
    return 1;
}
int throwing_write(void*, const uint8_t*, size_t) {
    // An exception must not pass out through the C interface, so the library has to catch it and
    // give it a status of its own.
    throw std::runtime_error("thrown by the caller");
}

TEST(PictureRefusals, TheCRowCallsStatuses) {
    rast_picture* picture = nullptr;
    EXPECT_EQ(rast_picture_open(2, 2, 1, nullptr, nullptr), RAST_E_NULL_ARGUMENT);
    ASSERT_EQ(rast_picture_open(2, 2, 1, nullptr, &picture), RAST_OK);
    std::vector<Bytes> rows;
    const rast_writer keep{keep_row, nullptr, &rows};
    // The writer is there but has no function to call; it must be refused like a missing writer,
    // before any row is taken.
    const rast_writer no_write{nullptr, nullptr, &rows};
    const uint8_t row[2] = {0, 255};
    EXPECT_EQ(rast_picture_push_row(nullptr, row, 2, &keep), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_picture_push_row(picture, nullptr, 2, &keep), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_picture_push_row(picture, row, 2, nullptr), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_picture_push_row(picture, row, 2, &no_write), RAST_E_NULL_ARGUMENT);
    // Null data is looked at together with its size: with 0 bytes it is a row of the wrong size,
    // with 2 bytes, as above, a missing argument.
    EXPECT_EQ(rast_picture_push_row(picture, nullptr, 0, &keep), RAST_E_ROW_SIZE_MISMATCH);
    EXPECT_EQ(rast_picture_push_row(picture, row, 1, &keep), RAST_E_ROW_SIZE_MISMATCH);
    // Both rows of the picture still fit after six refused pushes, so none of those was counted.
    // Grey 0, 255 is "01", which packs to 0x40.
    EXPECT_EQ(rast_picture_push_row(picture, row, 2, &keep), RAST_OK);
    EXPECT_EQ(rast_picture_push_row(picture, row, 2, &keep), RAST_OK);
    EXPECT_EQ(rast_picture_push_row(picture, row, 2, &keep), RAST_E_TOO_MANY_ROWS);
    EXPECT_EQ(rows, (std::vector<Bytes>{{0x40}, {0x40}}));
    EXPECT_EQ(rast_picture_size(nullptr, nullptr, nullptr, nullptr, nullptr), RAST_E_NULL_ARGUMENT);
    // Each result may be left out, even all of them at once; only the converter itself is
    // required.
    EXPECT_EQ(rast_picture_size(picture, nullptr, nullptr, nullptr, nullptr), RAST_OK);
    rast_picture_close(picture);
    rast_picture_close(nullptr);

    // A writer that fails, then one that throws: the converter stops.
    for (const auto write : {failing_write, throwing_write}) {
        const rast_writer bad{write, nullptr, nullptr};
        ASSERT_EQ(rast_picture_open(2, 2, 1, nullptr, &picture), RAST_OK);
        // The first failing push tells the two causes apart. The next one, though it has a good
        // writer, reports RAST_E_WRITE_FAILED in both cases: the converter remembers that it
        // stopped, not why.
        EXPECT_EQ(rast_picture_push_row(picture, row, 2, &bad),
                  write == failing_write ? RAST_E_WRITE_FAILED : RAST_E_CALLBACK_THREW);
        EXPECT_EQ(rast_picture_push_row(picture, row, 2, &keep), RAST_E_WRITE_FAILED);
        // A converter that has stopped is still the caller's to close.
        rast_picture_close(picture);
    }

    uint8_t* file = nullptr;
    std::size_t size = 0;
    // The size 2 matches 2 x 1 x 1, so the null pointer is the only mistake. In each of the next
    // two calls it is one missing result pointer.
    EXPECT_EQ(rast_picture_bitmap(nullptr, 2, 2, 1, 1, nullptr, &file, &size),
              RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_picture_bitmap(row, 2, 2, 1, 1, nullptr, nullptr, &size), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_picture_bitmap(row, 2, 2, 1, 1, nullptr, &file, nullptr), RAST_E_NULL_ARGUMENT);
    int dither = 0;
    EXPECT_EQ(rast_dither_from_name(nullptr, &dither, nullptr, 0), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_dither_from_name("none", nullptr, nullptr, 0), RAST_E_NULL_ARGUMENT);
    // The defaults: threshold 128, no dithering, the picture's size.
    EXPECT_EQ(rast_picture_bitmap(row, 2, 2, 1, 1, nullptr, &file, &size), RAST_OK);
    // Eight bytes of header with width 2 and height 1, then the one row "01" as 0x40. The buffer
    // belongs to the caller, who gives it back with rast_free().
    EXPECT_EQ(Bytes(file, file + size), (Bytes{1, 0, 1, 0, 2, 0, 1, 0, 0x40}));
    rast_free(file);
}

}  // namespace
}  // namespace rast
