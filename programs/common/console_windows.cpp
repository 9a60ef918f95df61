// The console on Windows, through the wide-character API.
#include <windows.h>
// CommandLineToArgvW.
#include <shellapi.h>

#include <algorithm>

#include "common/console.hpp"
#include "files/utf16.hpp"

namespace rast::console {

using files::os::narrow;
using files::os::widen;

void write_stderr(std::string_view text) {
    // Messages are text: on Windows a line ends with CR LF.
    std::string lines;
    lines.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    const char* p = lines.data();
    size_t left = lines.size();
    while (left > 0) {
        // WriteFile moves at most 4 GiB - 1 at once.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(err, p, chunk, &n, nullptr) || n == 0)
            return;
        p += n;
        left -= n;
    }
}

std::vector<std::string> arguments(int, char**) {
    // The C runtime's argv holds the arguments in the ANSI code page, which
    // loses every character outside it; the wide command line holds them all.
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (argv == nullptr)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(narrow(argv[i]));
    LocalFree(argv);
    return args;
}

// The command prompt hands `*` and `?` to the program as they are. They
// stand in the last part of a name only, as FindFirstFileW takes them; the
// folder part is kept as written, with either slash.
std::vector<std::string> expand_wildcards(const std::string& name) {
    if (name.find_first_of("*?") == std::string::npos)
        return {name};
    const size_t slash = name.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(widen(name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return {name};
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            found.push_back(folder + narrow(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    if (found.empty())
        return {name};
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace rast::console
