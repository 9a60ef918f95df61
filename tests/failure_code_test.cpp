// Failure codes: the code and number that each refusal of the codec carries,
// and how the programs' table turns a code into their fixed texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/failure_text.hpp"
#include "rast/rast.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::error_of;

// Builds a nine-byte file: an eight-byte header and one data byte, 0x55. Width and height go in
// low byte first, so a width of 640 (0x0280) becomes 80 02. Nothing is checked here, so a test can
// pass a size the codec must refuse, such as width 0.
Bytes with_header(uint16_t width, uint16_t height) {
    Bytes b{1,
            0,
            1,
            0,
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8),
            0x55};
    return b;
}

TEST(FailureCodes, EachRefusalCarriesItsCodeAndNumber) {
    // 128 bytes, one more than the 127-byte case below, so that crop gets past the length check
    // and refuses the encoding in byte 2 instead. The 7 stored there is also the number the error
    // must carry.
    Bytes not_rle(128, 0);
    not_rle[2] = 7;
    struct Case {
        const char* what;
        Error error;
        ErrorCode code;
        int64_t value;
        // The text expected from each program, or nullptr where that program's text is not
        // compared for the case.
        const char* rastpack_text;
        const char* rastcrop_text;
    } cases[] = {
        {"-X70000", error_of([] {
             // 70000 does not fit in 16 bits and would wrap to 4464; the error must carry the
             // number as it was given.
             pack(Bytes{1}, {70000, 1});
         }),
         ErrorCode::width_out_of_range, 70000, "X size out of range.", nullptr},
        {"-X-3", error_of([] {
             // A negative size must keep its sign in the error, which is why the expected value is
             // a signed type.
             pack(Bytes{1}, {-3, 1});
         }),
         ErrorCode::width_out_of_range, -3, "X size out of range.", nullptr},
        {"width 0 in a header", error_of([] { pack(with_header(0, 1)); }), ErrorCode::width_zero, 0,
         "memory not enough", nullptr},
        {"-Y65536", error_of([] {
             // One above the largest 16-bit height; cut to 16 bits it would be 0.
             pack(Bytes{1}, {8, 65536});
         }),
         ErrorCode::height_out_of_range, 65536, "Y size out of range.", nullptr},
        {"a header of 127 bytes", error_of([] { crop(Bytes(127, 1)); }),
         ErrorCode::header_cut_short, 127, nullptr, "File read error."},
        {"encoding 7", error_of([&] { crop(not_rle); }), ErrorCode::not_run_length, 7, nullptr,
         "PCX file format error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.value(), c.value);
        if (c.rastpack_text != nullptr) {
            EXPECT_EQ(failure_text(Program::rastpack, c.error), c.rastpack_text);
        }
        if (c.rastcrop_text != nullptr) {
            EXPECT_EQ(failure_text(Program::rastcrop, c.error), c.rastcrop_text);
        }
    }
}

TEST(FailureCodes, ProgramsTextsForEveryCode) {
    // What each program writes; a code it cannot meet keeps the library's sentence.
    const std::string sentence = "the library's sentence";
    // One row for each code. Here an empty text means that the program has no text of its own and
    // must pass on the error's sentence, unlike nullptr above, which skips the comparison.
    struct Row {
        ErrorCode code;
        const char* rastpack;
        const char* rastcrop;
        const char* rastinfo;
    } rows[] = {
        {ErrorCode::width_out_of_range, "X size out of range.", "", ""},
        {ErrorCode::width_zero, "memory not enough", "", ""},
        {ErrorCode::height_out_of_range, "Y size out of range.", "", ""},
        {ErrorCode::header_cut_short, "", "File read error.", ""},
        {ErrorCode::not_run_length, "", "PCX file format error.", ""},
        {ErrorCode::no_scan_lines, "", "", ""},
        {ErrorCode::read_failed, "file read error.", "File read error.", "read error."},
        {ErrorCode::write_failed, "PCX file write error.", "ICN file write error.", ""},
        {ErrorCode::input_not_seekable, "", "", ""},
        {ErrorCode::output_not_seekable, "", "", ""},
        {ErrorCode::seek_back_failed, "PCX file write error.", "", ""},
        {ErrorCode::out_of_memory, "memory not enough", "memory not enough", ""},
        {ErrorCode::threshold_out_of_range, "", "", ""},
        {ErrorCode::unknown_dither, "", "", ""},
        {ErrorCode::channels_out_of_range, "", "", ""},
        {ErrorCode::pixels_size_mismatch, "", "", ""},
        {ErrorCode::row_size_mismatch, "", "", ""},
        {ErrorCode::too_many_rows, "", "", ""},
    };
    // The two branches differ in type, so the result is a new std::string, compared by content.
    // For header_cut_short, rastpack's "" gives the sentence, while rastcrop's text is returned as
    // it stands.
    auto or_sentence = [&](const char* text) { return *text != '\0' ? text : sentence; };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.code));
        // The made-up sentence matches no fixed text, so a result shows whether it came from the
        // table or from the error.
        const Error e(r.code, 0, sentence);
        EXPECT_EQ(failure_text(Program::rastpack, e), or_sentence(r.rastpack));
        EXPECT_EQ(failure_text(Program::rastcrop, e), or_sentence(r.rastcrop));
        EXPECT_EQ(failure_text(Program::rastinfo, e), or_sentence(r.rastinfo));
    }
}

TEST(FailureCodes, LibrarySentenceOfEachCode) {
    // What Error(code) says: a sentence of its own for each of the 18
    // codes, and one that says so for a number that is none of them.
    std::set<std::string> texts;
    // Relies on the codes being numbered 1 to 18 without gaps. Adding a code means changing this
    // bound, the count below and the 19 used as the first number past the end.
    for (int n = 1; n <= 18; ++n) {
        const std::string text = error_text(static_cast<ErrorCode>(n));
        EXPECT_NE(text, "unknown failure") << n;
        texts.insert(text);
    }
    // The set drops duplicates, so two codes sharing one sentence would leave 17.
    EXPECT_EQ(texts.size(), 18u);
    EXPECT_STREQ(error_text(ErrorCode::out_of_memory), "not enough memory");
    EXPECT_STREQ(error_text(ErrorCode::threshold_out_of_range),
                 "the threshold is out of range (0 to 256)");
    // 0 and 19 lie just outside the range on either side; -1 and 1000 lie further out.
    for (int n : {0, -1, 19, 1000}) {
        EXPECT_STREQ(error_text(static_cast<ErrorCode>(n)), "unknown failure") << n;
        // An Error built from the code alone must take its message from the same fallback.
        EXPECT_STREQ(Error(static_cast<ErrorCode>(n)).what(), "unknown failure") << n;
    }
}

}  // namespace
}  // namespace rast
