// rastinfo: what a PCX or plain bitmap file holds, one block per file.
#pragma once

#include <string>
#include <vector>

#include "byte_io.hpp"

namespace rast::rastinfo {

inline constexpr const char* kUsage = " usage: rastinfo <filename> ...\n";

// One file's block of `key: value` lines, from its first byte to its end.
struct Report {
    std::string text;
    bool consistent = false;  // the file agrees with itself (see the manual page)
};

// A file is read as PCX when it holds at least the 128 bytes of a PCX header
// and its first byte is 0A; as a plain bitmap file otherwise.
Report describe(const std::string& name, ByteReader& in);

// One run over the named files; returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace rast::rastinfo
