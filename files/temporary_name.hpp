// The names of the temporary files that an output is written to before it
// is renamed onto its own name: ".NAME.rast-XXXXXX" in the output's folder,
// six letters or digits that differ from run to run and from call to call
// (56 billion of them).
//
// One rule for every operating system, over the characters of its file
// API: UTF-8 bytes on POSIX, UTF-16 units on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rast::files::os {

// Starts the sequence of temporary names anew (0: from the clock and the
// process), so that a test can know the next name.
void seed_temporary_names(uint64_t seed);

// The next six letters or digits of the sequence.
std::string temporary_letters();

// How much of the output's own name goes into the temporary name: enough
// to tell whose it is, and short enough that the whole stays within the
// 255 bytes (POSIX) or UTF-16 units (Windows) of a file name.
inline constexpr size_t kNameKept = 200;

// A unit that continues a character and so cannot start a name's end: a
// UTF-8 continuation byte, or the low half of a UTF-16 surrogate pair.
constexpr bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
constexpr bool continues_character(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A new temporary name for `target` in its folder, which ends at the last of
// `separators`. A cut of a long name never splits a character; a name whose
// kept part has no start of a character at all (not valid UTF-8 or UTF-16,
// which POSIX file names may be) is cut where the kept part ends.
template <typename Char>
std::basic_string<Char> temporary_name(const std::basic_string<Char>& target,
                                       const Char* separators) {
    const size_t slash = target.find_last_of(separators);
    const size_t folder = slash == std::basic_string<Char>::npos ? 0 : slash + 1;
    std::basic_string<Char> base = target.substr(folder);
    if (base.size() > kNameKept) {
        size_t cut = kNameKept;
        while (cut > 0 && continues_character(base[cut]))
            --cut;
        base.resize(cut > 0 ? cut : kNameKept);
    }
    std::basic_string<Char> name = target.substr(0, folder);
    name += Char('.');
    name += base;
    // ASCII only: each byte is the same character in every width.
    for (const char c : ".rast-" + temporary_letters())
        name += static_cast<Char>(c);
    return name;
}

}  // namespace rast::files::os
