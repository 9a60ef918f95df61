// What the programs write when the codec fails: each program's fixed text
// for each failure code, in one table (failure_text.cpp).
#pragma once

#include <string>

#include "rast/error.hpp"

namespace rast {

enum class Program { rastpack, rastcrop, rastinfo };

// The text `program` writes for `error`: its fixed text for the code, or
// the library's sentence for a code that the program cannot meet (the
// stream failures of the library's calls). rastinfo puts "rastinfo: NAME: "
// in front of its texts.
std::string failure_text(Program program, const Error& error);

// `program`'s fixed text for `code`; nullptr when the program cannot meet it.
const char* fixed_text(Program program, ErrorCode code);

}  // namespace rast
