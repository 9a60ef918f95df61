/*
 * Builds small strings for numbers, bytes and colours and quotes text for JSON, with one helper
 * writing the hex digits for all of them.
 */
#include "examine/text.hpp"

namespace rast::detail {

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

// Two hex digits of `b`, behind what `out` holds.
void append_hex(std::string& out, std::uint8_t b) {
    // The high half goes first: 0x4A gives 4, then A.
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

}  // namespace

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

std::string counted(std::uint64_t n, const std::string& what) {
    return num(n) + " " + what + (n == 1 ? "" : "s");
}

std::string hex_byte(std::uint8_t b) {
    std::string out = "0x";
    append_hex(out, b);
    return out;
}

std::string rgb(const Rgb& c) {
    std::string out;
    append_hex(out, c.red);
    append_hex(out, c.green);
    append_hex(out, c.blue);
    return out;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters below; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            append_hex(out, c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace rast::detail
