// The one exception type of the rast library and the codes of its failures.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "rast/export.hpp"

namespace rast {

// One code for each way a call can fail. The numbers are those of the C
// interface's status codes (rast/rast.h) and never change.
enum class ErrorCode : int {
    width_out_of_range = 1,    // the width is below 0 or above 65535
    width_zero = 2,            // the width is 0 (rastpack reports it as a lack of memory)
    height_out_of_range = 3,   // the height is below 1 or above 65535
    header_cut_short = 4,      // the input ends inside the 128-byte PCX header
    not_run_length = 5,        // the PCX header's encoding byte is not 1
    no_scan_lines = 6,         // the PCX header gives 0 bytes per line (reading rows)
    read_failed = 7,           // reading the input failed
    write_failed = 8,          // writing (or closing) the output failed
    input_not_seekable = 9,    // reading rows needs an input that can seek
    output_not_seekable = 10,  // pack's output cannot tell its position
    seek_back_failed = 11,     // pack's output cannot go back to its start
    out_of_memory = 12,        // memory for the conversion cannot be had
    // The picture path (rast/picture.hpp):
    threshold_out_of_range = 13,  // the threshold is below 0 or above 256
    unknown_dither = 14,          // a dithering of no known name or value
    channels_out_of_range = 15,   // channels below 1 or above 4
    pixels_size_mismatch = 16,    // the pixels are not width x height x channels bytes
    row_size_mismatch = 17,       // a picture row is not width x channels bytes
    too_many_rows = 18,           // a row pushed past the picture's height
};

// Every failure of a library call: a bad input, a size out of range, a
// stream that cannot be read, written or positioned. code() says which,
// value() gives the number the failure is about (the width or height, the
// encoding byte, the header bytes the input holds; 0 when there is none),
// and what() says it in one English sentence. No call writes to standard
// error or ends the process.
// The library's sentence for `code` when it is about no number: what
// rast_strerror() gives for it, and the what() of Error(code).
RAST_API const char* error_text(ErrorCode code);

class RAST_API Error : public std::runtime_error {
  public:
    Error(ErrorCode code, std::int64_t value, const std::string& message)
        : std::runtime_error(message), code_(code), value_(value) {}
    // The failure with the library's own sentence for it: what a source or
    // sink of the caller's may throw (read_failed, write_failed,
    // seek_back_failed), as the library's own do.
    explicit Error(ErrorCode code) : Error(code, 0, error_text(code)) {}

    ErrorCode code() const noexcept { return code_; }
    std::int64_t value() const noexcept { return value_; }

  private:
    ErrorCode code_;
    std::int64_t value_;
};

}  // namespace rast
