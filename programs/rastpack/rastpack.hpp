// rastpack: a plain bitmap file in, a PCX file with a band table out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rast/rast.hpp"

namespace rast::rastpack {

inline constexpr const char* kUsage =
    " usage: rastpack [option] <BETA filename> <PCX filename>\n"
    "     -Xn  : X size\n"
    "     -Yn  : Y size\n"
    "     -R   : Reverse\n";

// The names and, as the codec takes them, -X, -Y and -R. Width and height
// are checked only once the input is known not to carry a bitmap header of
// its own.
struct Options : PackOptions {
    std::string input;
    std::string output;
};

// Decimal text as C's atoi reads it (white space, one sign, digits up to the
// first non-digit, 0 without digits), but saturating instead of overflowing.
long long parse_decimal(std::string_view text);

// Reads the arguments that follow the program name; a bad command line ends
// the run with the usage text.
Options parse_command_line(const std::vector<std::string>& args);

// One run of the program over the named files.
void run(const std::vector<std::string>& args);

}  // namespace rast::rastpack
