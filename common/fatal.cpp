#include "fatal.hpp"

#include <unistd.h>

#include <cerrno>

namespace rast {

void fatal(const std::string& message) {
    throw FatalError(message);
}

namespace {

// Standard error is unbuffered; one write keeps the message in one piece.
void write_stderr(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

int run_program(const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (const FatalError& e) {
        write_stderr(std::string(e.what()) + "\n");
        return 1;
    }
}

}  // namespace rast
