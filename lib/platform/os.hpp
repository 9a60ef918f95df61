// The calls that each operating system's source file provides
// (os_posix.cpp, os_windows.cpp). Only platform.cpp calls them; everything
// else goes through platform.hpp, where tests can inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace rast::os {

// kNoHandle when the file cannot be opened, or is a directory.
platform::Handle open_for_reading(const std::string& name);
platform::Handle create_for_writing(const std::string& name);
bool is_same_file(platform::Handle file, const std::string& name);
platform::IoResult read(platform::Handle file, uint8_t* dst, size_t capacity);
platform::IoResult write(platform::Handle file, const uint8_t* src, size_t size);
bool seek_to_start(platform::Handle file);
bool close(platform::Handle file);
void write_stderr(std::string_view text);
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace rast::os
