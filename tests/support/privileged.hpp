// What the POSIX tests of outputs do as root beyond a scratch folder: run a
// piece of the test as the user nobody, set the kernel's file protections
// or a folder's flags for a moment, and say when the machine lacks any of
// it (a failure under CI=true, where the machine has all of it, else a
// skip).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>

#include "files/files.hpp"

namespace rast::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Skips with `why`, or fails when CI=true: CI runs as root and has all.
#define NEEDS(condition, why)                  \
    do {                                       \
        if (!(condition)) {                    \
            if (::rast::test::in_ci())         \
                FAIL() << why << " (CI=true)"; \
            GTEST_SKIP() << why;               \
        }                                      \
    } while (false)

// Runs `body` in a child process as the user nobody (group nogroup, no
// other groups) and returns what it returned; empty when the child could
// not become nobody or did not end well. The child keeps root as its saved
// user ID, which gives it no rights while it is nobody: so it can become
// root again before it ends, and write its coverage data as root does.
// `body` makes no test assertions (they would stay in the child); it
// returns what the test then checks.
template <typename Body>
auto as_nobody(Body body) -> std::optional<decltype(body())> {
    using Result = decltype(body());
    static_assert(std::is_trivially_copyable_v<Result>);
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, 0) != 0 ||
            ::setresuid(kNobody, kNobody, 0) != 0)
            ::_exit(127);
        const Result result = body();
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)
            ::_exit(126);
        const bool sent = ::write(fds[1], &result, sizeof result) == sizeof result;
        std::exit(sent ? 0 : 125);
    }
    ::close(fds[1]);
    Result result{};
    const bool got = pid > 0 && ::read(fds[0], &result, sizeof result) == sizeof result;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

// A file created (or emptied) for writing, as a plain "> name" makes it;
// its writes go through the fault seam as every file's do. Empty when it
// cannot be made.
inline std::optional<files::File> created(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::nullopt;
    return files::File(fd);
}

// Sets the kernel's /proc/sys/fs/NAME for as long as it lives and puts
// back what it was. Every test binary that uses it holds the ctest lock
// kernel_file_protections (tests/CMakeLists.txt), so that no other suite
// sees the setting changed under it; and from its first setting to its
// end the process holds the machine-wide lock that other test runs on
// this machine (another build folder, another clone) take for the same.
class KernelSetting {
  public:
    KernelSetting(const std::string& name, int value) : path_("/proc/sys/fs/" + name) {
        [[maybe_unused]] static const int machine_lock = [] {
            const int fd = ::open("/tmp/rast-kernel-file-protections.lock",
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::flock(fd, LOCK_EX);
            return fd;
        }();
        std::ifstream in(path_);
        if (!(in >> old_))
            return;
        std::ofstream(path_) << value << "\n";
        int now = -1;
        std::ifstream again(path_);
        set_ = (again >> now) && now == value;
    }
    ~KernelSetting() {
        if (!old_.empty())
            std::ofstream(path_) << old_ << "\n";
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;
    bool set() const { return set_; }

  private:
    std::string path_;
    std::string old_;
    bool set_ = false;
};

// Sets a flag of a folder (FS_APPEND_FL, FS_IMMUTABLE_FL: what chattr +a
// and +i set) for as long as it lives; root may, where the file system
// keeps such flags.
class FolderFlag {
  public:
    FolderFlag(const std::filesystem::path& folder, int flag)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), flag_(flag) {
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0)
            return;
        flags |= flag_;
        set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~FolderFlag() {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~flag_;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderFlag(const FolderFlag&) = delete;
    FolderFlag& operator=(const FolderFlag&) = delete;
    bool set() const { return set_; }

  private:
    int fd_;
    int flag_;
    bool set_ = false;
};

}  // namespace rast::test
