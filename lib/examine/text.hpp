// The pieces of text that the inspection's findings and its report
// (rast::report) are made of: numbers, bytes and colours as rastinfo shows
// them, and strings quoted for JSON. rastinfo and the page (web/) quote
// their own JSON with json_string() too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rast/rast.hpp"

namespace rast::detail {

// "130".
std::string num(std::uint64_t n);

// "1 byte", "2 bytes".
std::string counted(std::uint64_t n, const std::string& what);

// "0x0A".
std::string hex_byte(std::uint8_t b);

// "FFFFFF": red, green and blue, two hex digits each.
std::string rgb(const Rgb& c);

// `text` as a JSON string, in its quotes: " and \ escaped, control
// characters as \u00XX, every other byte as it is.
std::string json_string(std::string_view text);

}  // namespace rast::detail
