// rastinfo: what each file is, every way it departs from a complete PCX or
// plain bitmap file, and what rastcrop will make of it. The checks are the
// library's (rast::inspect); this program only prints them, as a block of
// `key: value` lines, one line, or one JSON object a file.
#pragma once

#include <string>
#include <vector>

namespace rast::rastinfo {

inline constexpr const char* kUsage =
    " usage: rastinfo [--brief | --json | --preview[=COLUMNS]] [--] <filename> ...\n";

inline constexpr const char* kHelp =
    "rastinfo: what a file is, and every way it departs from a complete PCX or\n"
    "plain bitmap file\n"
    "\n"
    "usage: rastinfo [--brief | --json | --preview[=COLUMNS]] [--] <filename> ...\n"
    "\n"
    "  --brief             one line a file: name, format, size, verdict\n"
    "  --json              one JSON object a file, one a line\n"
    "  --preview[=COLUMNS] draw the image in braille characters, at most COLUMNS\n"
    "                      wide (80), above each block\n"
    "  --help              show this text and end\n"
    "  --version           show the version and end\n"
    "  --                  every argument behind it is a name\n"
    "  -                   (as a name) read standard input\n"
    "\n"
    "Each problem and note has a line of its own, \"problem KEY: ...\" or\n"
    "\"note KEY: ...\". Exit status: 0 when no file has a problem, 1 when one has\n"
    "or cannot be read, 2 for an option it does not know. See man rastinfo.\n";

// The widest preview asked for.
inline constexpr size_t kMaxPreviewColumns = 1000;

// One run over the arguments; returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace rast::rastinfo
