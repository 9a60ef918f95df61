/*
 * Turns an error code, with its number, origin or name, into a sentence and throws it as
 * rast::Error. One table holds two texts for each code: fail() fills in the placeholders of the
 * first, and error_text() gives the second as it is. The codes serve as positions in that table,
 * so its order is part of how the lookup works and is checked when the code is compiled.
 */
#include "failure.hpp"

#include <array>
#include <string_view>

namespace rast::detail {

namespace {

// Each code's sentence: "{n}" stands for the number, "{origin}" for the
// words of its origin (kOriginWords) and "{name}" for the name it is about.
struct Text {
    ErrorCode code;
    const char* sentence;
    // For callers that have only the code: it holds no placeholders, as nothing would fill them
    // in.
    const char* without_number;
};

// A new code needs its row at the matching place here. If it becomes the last one, the upper bound
// in error_text() has to move with it.
constexpr std::array kTexts{
    Text{ErrorCode::width_out_of_range, "width {n}{origin} is out of range (1 to 65535)",
         "the width is out of range (1 to 65535)"},
    Text{ErrorCode::width_zero, "width {n}{origin} is out of range (1 to 65535)",
         "the width is 0, out of range (1 to 65535)"},
    Text{ErrorCode::height_out_of_range, "height {n}{origin} is out of range (1 to 65535)",
         "the height is out of range (1 to 65535)"},
    Text{ErrorCode::header_cut_short,
         "the PCX header is cut short: the {origin} holds {n} of its 128 bytes",
         "the PCX header is cut short: the input holds fewer than its 128 bytes"},
    Text{ErrorCode::not_run_length,
         "the PCX data is not run-length encoded (encoding byte {n}, not 1)",
         "the PCX data is not run-length encoded (encoding byte not 1)"},
    Text{ErrorCode::no_scan_lines,
         "the PCX header gives 0 bytes per line: the data has no scan lines",
         "the PCX header gives 0 bytes per line: the data has no scan lines"},
    Text{ErrorCode::read_failed, "reading the input stream failed",
         "reading the input stream failed"},
    Text{ErrorCode::write_failed, "writing the output stream failed",
         "writing the output stream failed"},
    Text{ErrorCode::input_not_seekable, "the input stream cannot seek",
         "the input stream cannot seek"},
    Text{ErrorCode::output_not_seekable,
         "the output stream cannot seek: the PCX header is written again at its start",
         "the output stream cannot seek: the PCX header is written again at its start"},
    Text{ErrorCode::seek_back_failed, "the output stream cannot seek back to its start",
         "the output stream cannot seek back to its start"},
    Text{ErrorCode::out_of_memory, "not enough memory", "not enough memory"},
    Text{ErrorCode::threshold_out_of_range, "threshold {n} is out of range (0 to 256)",
         "the threshold is out of range (0 to 256)"},
    Text{ErrorCode::unknown_dither, "no dithering called {name}",
         "no dithering of that name (none, floyd-steinberg, bayer4 or bayer8)"},
    Text{ErrorCode::channels_out_of_range, "channels {n} is out of range (1 to 4)",
         "the channels are out of range (1 to 4)"},
    Text{ErrorCode::pixels_size_mismatch, "the pixels are {n} bytes, not width x height x channels",
         "the pixels are not width x height x channels bytes"},
    Text{ErrorCode::row_size_mismatch, "a picture row of {n} bytes, not width x channels",
         "a picture row is not width x channels bytes"},
    Text{ErrorCode::too_many_rows, "the picture's {n} rows are all pushed already",
         "the picture's rows are all pushed already"},
};

// Indexed by Origin.
constexpr std::array<std::string_view, 5> kOriginWords{"", " in the bitmap header", "input", "file",
                                                       " of the picture"};

// The table is in the order of the codes, so a code finds its row at once.
constexpr bool in_code_order() {
    for (size_t i = 0; i < kTexts.size(); ++i) {
        // Codes count from 1 and rows from 0, so row 0 must hold code 1, row 1 code 2 and so on.
        if (static_cast<size_t>(kTexts[i].code) != i + 1)
            return false;
    }
    return true;
}
static_assert(in_code_order());

// There is no range check: the code must be one that has a row. error_text() tests for that before
// it gets here.
const Text& text_of(ErrorCode code) {
    return kTexts[static_cast<size_t>(code) - 1];
}

// Replaces the first occurrence only, and leaves a text without the placeholder as it is, so
// sentence() can try all three on every text.
void replace(std::string& text, std::string_view placeholder, std::string_view by) {
    if (const size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), by);
}

}  // namespace

std::string sentence(const Failure& failure) {
    std::string text = text_of(failure.code).sentence;
    replace(text, "{n}", std::to_string(failure.value));
    // Some of these words begin with a space because their sentences join them straight to the
    // number: width 0 from a bitmap header gives "width 0 in the bitmap header is out of range (1
    // to 65535)". For the caller's options the words are empty and the sentence closes up.
    replace(text, "{origin}", kOriginWords[static_cast<size_t>(failure.origin)]);
    // Comes last, so that a name which itself contains "{n}" or "{origin}" is shown as it was
    // given.
    replace(text, "{name}", failure.name);
    return text;
}

const char* code_text(ErrorCode code) {
    return text_of(code).without_number;
}

// The sentence is built before the throw, so the characters behind failure.name need to last only
// until then.
void fail(const Failure& failure) {
    throw Error(failure.code, failure.value, sentence(failure));
}

}  // namespace rast::detail

namespace rast {

// Takes any value, even one that is no code of the library, and compares it as a plain number
// before it is used as a position in the table. The text returned is a constant that the caller
// must not free.
const char* error_text(ErrorCode code) {
    const auto n = static_cast<int>(code);
    if (n < static_cast<int>(ErrorCode::width_out_of_range) ||
        n > static_cast<int>(ErrorCode::too_many_rows))
        return "unknown failure";
    return detail::code_text(code);
}

}  // namespace rast
