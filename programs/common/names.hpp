// File names as the user gives them. A name without any "." gets a default
// extension; a "." anywhere counts, also one in a directory part, so
// "dir.v2/image" is used as it stands. Names are held in full at any length.
#pragma once

#include <string>
#include <string_view>

namespace rast {

// `name` unchanged when it holds a ".", otherwise `name` + `extension`.
std::string with_default_extension(std::string_view name, std::string_view extension);

}  // namespace rast
