// What the programs ask of the console: the command line and standard
// error. Each operating system has one source file behind this interface
// (console_posix.cpp, console_windows.cpp; CMake picks one).
//
// On Windows the arguments arrive as UTF-16 and are turned into UTF-8
// here, as every name the programs hold is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rast::console {

// Writes `text` to standard error, unbuffered, in as few writes as it
// takes. A failure there has nowhere to be reported and is given up on.
void write_stderr(std::string_view text);

// The arguments that follow the program's name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// The files that a name with the wildcards `*` and `?` matches, sorted, on
// systems whose shell leaves that to the program (Windows); folders do not
// match. A name without wildcards, one that matches nothing, and every name
// where the shell has already expanded them (POSIX) come back as they are.
std::vector<std::string> expand_wildcards(const std::string& name);

}  // namespace rast::console
