// The operating-system calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os.hpp"

namespace rast::os {

using platform::Handle;
using platform::IoResult;
using platform::kNoHandle;
using platform::Status;

namespace {

int fd_of(Handle h) {
    return static_cast<int>(h);
}

// Call it directly on the system call's return value, since errno is read here. A count of 0 stays
// ok: from read() it means the end of the input.
IoResult result_of(ssize_t n) {
    if (n >= 0)
        return {Status::ok, static_cast<size_t>(n)};
    return {errno == EINTR ? Status::interrupted : Status::failed, 0};
}

}  // namespace

Handle open_for_reading(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kNoHandle;
    struct stat st {};
    // open() with O_RDONLY succeeds on a directory, so the type is checked here, before the first
    // read would fail.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // GCOVR_EXCL_BR_LINE: fstat cannot fail

        ::close(fd);
        return kNoHandle;
    }
    return fd;
}

Handle create_for_writing(const std::string& name) {
    // O_TRUNC empties an existing file at once, so a comparison with the input by is_same_file()
    // has to come before this call.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kNoHandle : fd;
}

bool is_same_file(Handle file, const std::string& name) {
    struct stat in {};
    struct stat out {};
    if (::fstat(fd_of(file), &in) != 0 || ::stat(name.c_str(), &out) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match; hard links and symbolic
    // links to the file then count as the same.
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

IoResult read(Handle file, uint8_t* dst, size_t capacity) {
    return result_of(::read(fd_of(file), dst, capacity));
}

IoResult write(Handle file, const uint8_t* src, size_t size) {
    return result_of(::write(fd_of(file), src, size));
}

// False for a pipe or terminal, which cannot seek.
bool seek_to_start(Handle file) {
    return ::lseek(fd_of(file), 0, SEEK_SET) == 0;
}

bool close(Handle file) {
    if (::close(fd_of(file)) == 0)
        return true;
    // On Linux the descriptor is gone even when close() is interrupted.
    return errno == EINTR;
}

// A write may be partial: if 4 of 10 bytes go out, the loop continues at p + 4 with 6 left. Errors
// other than an interruption end it silently.
void write_stderr(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::vector<std::string> arguments(int argc, char** argv) {
    // Skips the program name; argc must be at least 1, and 1 gives an empty list.
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace rast::os
