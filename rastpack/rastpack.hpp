// rastpack: a plain bitmap file in, a PCX file with a band table out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "byte_io.hpp"
#include "kernels.hpp"

namespace rast::rastpack {

inline constexpr const char* kUsage =
    " usage: rastpack [option] <BETA filename> <PCX filename>\n"
    "     -Xn  : X size\n"
    "     -Yn  : Y size\n"
    "     -R   : Reverse\n";

struct Options {
    std::string input;
    std::string output;
    // As given by -X and -Y; checked only once the input is known not to
    // carry a bitmap header of its own.
    long long width = 640;
    long long height = 200;
    bool reverse = false;
};

// Decimal text as C's atoi reads it (white space, one sign, digits up to the
// first non-digit, 0 without digits), but saturating instead of overflowing.
long long parse_decimal(std::string_view text);

// Reads the arguments that follow the program name; a bad command line ends
// the run with the usage text.
Options parse_command_line(const std::vector<std::string>& args);

// Converts the whole input: sniffs a bitmap header, checks the size, writes
// the header, the packed rows and the header again with its band table.
void pack(ByteReader& in, ByteWriter& out, const Options& options);
// The same with the inner loops of `tier`.
void pack(ByteReader& in, ByteWriter& out, const Options& options, const kernels::Tier& tier);

// One run of the program over the named files.
void run(const std::vector<std::string>& args);

}  // namespace rast::rastpack
