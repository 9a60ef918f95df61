// The operating-system calls on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "files/os.hpp"
#include "files/temporary_name.hpp"

namespace rast::os {

using platform::Handle;
using platform::IoResult;
using platform::kNoHandle;
using platform::Status;

namespace {

int fd_of(Handle h) {
    return static_cast<int>(h);
}

IoResult result_of(ssize_t n) {
    if (n >= 0)
        return {Status::ok, static_cast<size_t>(n)};
    return {errno == EINTR ? Status::interrupted : Status::failed, 0};
}

// Symbolic links are followed as far as the kernel follows them when it
// opens a name.
constexpr int kMaxLinks = 40;

// The folder part of `path` with its final "/", or "" for the current one.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name that `name` leads to through its symbolic links: the name
// itself when it is no link. Empty when the links go round or too deep.
std::optional<std::string> follow_links(const std::string& name) {
    std::string path = name;
    std::vector<char> link(PATH_MAX);
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return path;  // no link (or nothing there): this is the file
        std::string to(link.data(), static_cast<size_t>(n));
        if (to[0] != '/')
            to.insert(0, folder_of(path));  // relative to the link's folder
        path = std::move(to);
    }
    return std::nullopt;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    // Both are compared, no short cut: one outcome, no branches.
    return (a.st_dev == b.st_dev) & (a.st_ino == b.st_ino);
}

constexpr int kNameAttempts = 100;

// The temporary file that a signal removes. The handler reads only these
// two, with async-signal-safe calls; a name too long for the buffer is not
// removed on a signal.
constexpr size_t kPendingSize = 8192;
char g_pending[kPendingSize];
volatile sig_atomic_t g_armed = 0;
bool g_handlers_installed = false;
std::atomic<bool> g_watching{true};

extern "C" void remove_pending_and_end(int signal) {
    if (g_armed)
        ::unlink(g_pending);
    // SA_RESETHAND has put the default action back, and SA_NODEFER keeps
    // the signal unblocked: this ends the process with the signal's status.
    ::raise(signal);
}

void install_handlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa {};
        sa.sa_handler = remove_pending_and_end;
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        struct sigaction old {};
        ::sigaction(signal, &sa, &old);
        // A signal that was ignored (nohup) stays ignored.
        if (old.sa_handler == SIG_IGN)
            ::sigaction(signal, &old, nullptr);
    }
}

}  // namespace

uint64_t fresh_seed() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(now.tv_sec) << 20);
}

OutputPlan plan_output(const std::string& name) {
    struct stat st {};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    const auto size = static_cast<uint64_t>(st.st_size);
    const bool plain = exists && S_ISREG(st.st_mode);
    OutputPlan in_place{true, name, exists};
    in_place.size = size;
    in_place.plain = plain;
    // Devices, FIFOs, sockets and files with further hard links are written
    // in place, and so is a file that may not be written: its open fails
    // as it always did.
    if (exists &&
        (!plain || st.st_nlink > 1 || ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0))
        return in_place;
    const std::optional<std::string> target = follow_links(name);
    if (!target)
        return in_place;
    if (exists && *target != name) {
        // The links must end at the file that the name opens (a link in
        // /proc may name a file that is gone).
        struct stat at {};
        if (::stat(target->c_str(), &at) != 0 || !same_inode(st, at))
            return in_place;
    }
    return {false, *target, exists, st.st_mode & 07777u, st.st_gid, size, plain};
}

Handle create_temporary(const std::string& target, bool replacing, std::string& name,
                        bool& denied) {
    denied = false;
    // A replacing file starts private and then gets the bits of the file it
    // replaces; a new one gets what open(..., 0666) gives under the umask.
    const mode_t mode = replacing ? 0600 : 0666;
    // The interrupting signals wait while the file is made and its name is
    // taken for removal: one that came in between would end the run with
    // the file left behind.
    sigset_t interrupts;
    sigset_t before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &interrupts, &before);
    const auto restore = [&] { ::sigprocmask(SIG_SETMASK, &before, nullptr); };
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        name = temporary_name(target, "/");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            remove_on_interrupt(name);
            restore();
            return fd;
        }
        if (errno != EEXIST) {
            // Each test on its own, no short cut: one outcome, no branches.
            denied = (errno == EACCES) | (errno == EPERM) | (errno == EROFS);
            break;
        }
    }
    restore();
    name.clear();
    return kNoHandle;
}

bool copy_permissions(Handle file, const OutputPlan& plan) {
    // The group first: changing it may clear the set-group-ID bit, which
    // fchmod() then sets again where allowed. Only a member of the group
    // may give it; otherwise the file keeps the user's group.
    [[maybe_unused]] const int group_kept =
        ::fchown(fd_of(file), static_cast<uid_t>(-1), static_cast<gid_t>(plan.group));
    return ::fchmod(fd_of(file), static_cast<mode_t>(plan.mode)) == 0;
}

bool rename_over(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& name) {
    return ::unlink(name.c_str()) == 0;
}

void watch_interrupts(bool on) {
    g_watching.store(on);
}

void remove_on_interrupt(const std::string& name) {
    if (!g_watching.load())
        return;
    // Taken already (create_temporary() takes it with the signals held):
    // disarming it again would open the gap that holding them closed.
    if (g_armed && name == g_pending)
        return;
    g_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (name.empty() || name.size() >= kPendingSize)
        return;
    if (!g_handlers_installed) {
        install_handlers();
        g_handlers_installed = true;
    }
    std::memcpy(g_pending, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_armed = 1;
}

Handle open_for_reading(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kNoHandle;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // GCOVR_EXCL_BR_LINE: fstat cannot fail

        ::close(fd);
        return kNoHandle;
    }
    return fd;
}

Handle create_for_writing(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kNoHandle : fd;
}

Handle standard_input() {
    // A descriptor of its own, so that closing it leaves descriptor 0 open.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kNoHandle : fd;
}

bool is_same_file(Handle file, const std::string& name) {
    struct stat in {};
    struct stat out {};
    if (::fstat(fd_of(file), &in) != 0 || ::stat(name.c_str(), &out) != 0)
        return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool is_disk_file(Handle file) {
    struct stat st {};
    // Both are tested, no short cut: one outcome, no branches.
    return (::fstat(fd_of(file), &st) == 0) & S_ISREG(st.st_mode);
}

IoResult read(Handle file, uint8_t* dst, size_t capacity) {
    return result_of(::read(fd_of(file), dst, capacity));
}

IoResult write(Handle file, const uint8_t* src, size_t size) {
    return result_of(::write(fd_of(file), src, size));
}

bool seek_to_start(Handle file) {
    return ::lseek(fd_of(file), 0, SEEK_SET) == 0;
}

bool close(Handle file) {
    if (::close(fd_of(file)) == 0)
        return true;
    // On Linux the descriptor is gone even when close() is interrupted.
    return errno == EINTR;
}

}  // namespace rast::os
