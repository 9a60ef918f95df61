// Advice to the system on the memory of a large result. One source file
// for each system, chosen by CMake: large_pages_linux.cpp, and
// large_pages_portable.cpp for a system that takes no such advice.
#pragma once

#include <cstddef>

namespace rast::io {

// A large result is new memory that the caller keeps: the system maps it
// in as it is first written, a page at a time, which for a result of many
// megabytes costs more than the conversion. Where the system has large
// pages that a program asks for, this asks for them for the `size` bytes
// at `block`; a small block is left as it is. Nothing fails: advice that
// is not taken changes nothing but the time.
void ask_for_large_pages(void* block, std::size_t size);

}  // namespace rast::io
