// The console on POSIX systems.
#include <unistd.h>

#include <cerrno>

#include "common/console.hpp"

namespace rast::console {

void write_stderr(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        // Interrupted before any byte moved, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero also ends the loop, which otherwise might never finish.
        if (n <= 0)
            return;
        // If 4 of 10 bytes went out, 6 remain.
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::vector<std::string> arguments(int argc, char** argv) {
    // Needs argc of at least 1; 3 yields argv[1] and argv[2].
    return std::vector<std::string>(argv + 1, argv + argc);
}

// The shell has expanded the wildcards already.
std::vector<std::string> expand_wildcards(const std::string& name) {
    return std::vector<std::string>(1, name);
}

}  // namespace rast::console
