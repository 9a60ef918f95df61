// How the library's code fails: it throws rast::Error with a code, the
// number the failure is about, and the library's sentence for it. The
// sentences are in one table (failure.cpp); the programs turn the code into
// their own fixed texts (programs/common/failure_text.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rast/error.hpp"

namespace rast::detail {

// Where the number of a failure was read from, as its sentence says.
enum class Origin : std::uint8_t {
    options,        // the caller's options: "width 0 is ..."
    bitmap_header,  // the input's bitmap header: "width 0 in the bitmap header is ..."
    input,          // the input of a conversion: "... the input holds 20 of its 128 bytes"
    file,           // a file inspected: "... the file holds 20 of its 128 bytes"
    picture,        // the size of a picture: "width 0 of the picture is ..."
};

struct Failure {
    ErrorCode code;
    std::int64_t value = 0;
    Origin origin = Origin::options;
    std::string_view name = {};  // what the failure is about when it is no number
};

// The library's sentence for `failure`.
std::string sentence(const Failure& failure);
// The text of `code` without its number (what rast_strerror() gives).
const char* code_text(ErrorCode code);

// Throws rast::Error for `failure`.
[[noreturn]] void fail(const Failure& failure);
[[noreturn]] inline void fail(ErrorCode code, std::int64_t value = 0,
                              Origin origin = Origin::options) {
    fail(Failure{code, value, origin});
}

}  // namespace rast::detail
