// The operating-system calls on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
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

// The folder that holds `path`, as stat() sees it; false when it cannot
// be looked at.
bool stat_folder(const std::string& path, struct stat& folder) {
    const std::string name = folder_of(path);
    return ::stat(name.empty() ? "." : name.c_str(), &folder) == 0;
}

// A sticky folder that everyone may write, as /tmp is: whoever creates a
// name there may have planted it for someone else.
bool shared_sticky(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Whether `owner`'s entry in `folder` is one that this process should not
// trust: the kernel's rule for links when fs.protected_symlinks is set,
// and for O_CREAT on files and FIFOs (fs.protected_regular,
// fs.protected_fifos): in a shared sticky folder, an entry that belongs
// neither to this user nor to the folder's owner.
bool planted(const struct stat& folder, uid_t owner) {
    const uid_t me = ::geteuid();
    const bool shared = shared_sticky(folder);
    return shared & (owner != me) & (owner != folder.st_uid);
}

// The name that `name` leads to through its symbolic links: the name
// itself when it is no link. Empty when the links go round or too deep, or
// when one of them was planted by another user in a shared sticky folder.
// That is refused whatever fs.protected_symlinks says: a replacement
// through such a link would replace a file that whoever planted it chose.
std::optional<std::string> follow_links(const std::string& name) {
    std::string path = name;
    std::vector<char> link(PATH_MAX);
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;  // no link (or nothing there): this is the file
        // Each test on its own, no short cut: one outcome, no branches. (A
        // folder that cannot be looked at, or a link gone since the lstat,
        // ends the walk as well.)
        struct stat folder {};
        const bool known = stat_folder(path, folder);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (!known | planted(folder, st.st_uid) | (n <= 0))
            return std::nullopt;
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

namespace {

// True when the open file is the root of a mount: a file bound over
// another (mount --bind), which no rename can replace. Such a file can be
// on the device of its folder, so the kernel's own mark is asked for; a
// kernel without it still shows a mount from another device.
bool mount_root(int fd, const struct stat& folder) {
    struct statx sx {};
    // Each test on its own, no short cut: one outcome, no branches.
    const bool known = ::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &sx) == 0;
    const bool marked = (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return !known | marked | (::makedev(sx.stx_dev_major, sx.stx_dev_minor) != folder.st_dev);
}

}  // namespace

OutputPlan plan_output(const std::string& name) {
    OutputPlan plan;
    plan.target = name;
    const std::optional<std::string> target = follow_links(name);
    if (!target) {
        plan.refused = true;
        return plan;
    }
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        // Nothing there yet (or a link to nothing): a new file where the
        // links lead; its folder tells later whether it can be made.
        plan.target = *target;
        return plan;
    }
    struct stat folder {};
    const bool folder_known = stat_folder(*target, folder);
    // The kernel decides whether this process may open the name for
    // writing: its permissions, its protection of links in sticky folders
    // (fs.protected_symlinks) and, where O_CREAT would meet another user's
    // file there, fs.protected_regular and fs.protected_fifos, as a plain
    // "> name" would. No O_TRUNC: the file keeps its bytes until the run
    // writes. A FIFO's open waits for its reader, as any writer's does:
    // the run writes there in place and needs that reader anyway.
    const bool foreign = planted(folder, st.st_uid);
    const int create = (folder_known & foreign) ? O_CREAT : 0;
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | create, 0666);
    if (fd < 0) {
        plan.refused = true;
        return plan;
    }
    plan.old = platform::File(fd);
    plan.exists = true;
    struct stat opened {};
    ::fstat(fd, &opened);
    // Devices, FIFOs, sockets and files with further hard links are written
    // in place; so is a file bound over another, and another user's file in
    // a sticky folder, which only its owner, the folder's or root may
    // rename.
    // Each test on its own, no short cut: one outcome, no branches.
    const uid_t me = ::geteuid();
    const bool others_in_sticky = ((folder.st_mode & S_ISVTX) != 0) & (opened.st_uid != me) &
                                  (folder.st_uid != me) & (me != 0);
    const bool mounted = mount_root(fd, folder);
    plan.in_place = !S_ISREG(opened.st_mode) | (opened.st_nlink > 1) | !folder_known | mounted |
                    others_in_sticky;
    if (plan.in_place)
        return plan;
    // The links must end at the file that the name opened (a link in /proc
    // may name a file that is gone, and a name may change in between).
    struct stat at {};
    if (::stat(target->c_str(), &at) != 0 || !same_inode(opened, at)) {
        plan.in_place = true;
        return plan;
    }
    plan.target = *target;
    return plan;
}

std::optional<uint64_t> plain_file_size(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

Handle create_temporary(const std::string& target, bool replacing, std::string& name,
                        bool& denied) {
    denied = false;
    // A replacing file starts private and then gets the owner, group, bits
    // and attributes of the file it replaces; a new one gets what
    // open(..., 0666) gives under the umask.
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

namespace {

// Reads the list of extended attribute names of `fd` (each name ends in a
// NUL byte), or with `name` that attribute's value, into `out`. False when
// it cannot be read.
bool read_attributes(int fd, const char* name, std::vector<char>& out) {
    const auto ask = [&](char* into, size_t size) {
        return name != nullptr ? ::fgetxattr(fd, name, into, size) : ::flistxattr(fd, into, size);
    };
    for (;;) {
        const ssize_t size = ask(nullptr, 0);
        if (size < 0)
            return false;
        out.resize(static_cast<size_t>(size));
        const ssize_t got = ask(out.data(), out.size());
        // The second call fails only when the attributes grew in between
        // (ERANGE): then they are asked for again.
        if (got >= 0 || errno != ERANGE) {                        // GCOVR_EXCL_BR_LINE: see above
            out.resize(got >= 0 ? static_cast<size_t>(got) : 0);  // GCOVR_EXCL_BR_LINE
            return got >= 0;
        }
    }
}

// Whether the NUL-ended names of `list` hold `name`.
bool listed(const std::vector<char>& list, const char* name) {
    for (size_t i = 0; i < list.size(); i += std::strlen(&list[i]) + 1) {
        if (std::strcmp(&list[i], name) == 0)
            return true;
    }
    return false;
}

// Gives `to` every extended attribute of `from` and no other: the old
// file's ACL (system.posix_acl_access) and user.* attributes come, and an
// ACL that the new file took from its folder's default ACL goes. Each
// failure is noted and the rest still done, no short cut: the caller gives
// up the new file on any.
bool copy_attributes(int from, int to) {
    std::vector<char> names;
    std::vector<char> inherited;
    bool ok = read_attributes(from, nullptr, names);
    ok &= read_attributes(to, nullptr, inherited);
    for (size_t i = 0; i < inherited.size(); i += std::strlen(&inherited[i]) + 1) {
        if (!listed(names, &inherited[i]))
            ok &= ::fremovexattr(to, &inherited[i]) == 0;
    }
    std::vector<char> value;
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
        ok &= read_attributes(from, &names[i], value);
        ok &= ::fsetxattr(to, &names[i], value.data(), value.size(), 0) == 0;
    }
    return ok;
}

}  // namespace

bool copy_metadata(Handle from, Handle to) {
    struct stat old {};
    if (::fstat(fd_of(from), &old) != 0)
        return false;
    // The owner and the group first: changing them clears the set-user-ID
    // and set-group-ID bits, which fchmod() then sets last. Only root may
    // give a file to another user, and only a member of a group the group;
    // a file that cannot have both is not replaced at all, so those bits
    // never come without them. The attributes before the bits: an ACL sets
    // the group bits, and fchmod() then sets its mask to the old file's.
    // Each step is made, no short cut: a new file that misses any of them
    // is given up all the same.
    const bool owned = ::fchown(fd_of(to), old.st_uid, old.st_gid) == 0;
    const bool attributes = copy_attributes(fd_of(from), fd_of(to));
    const bool mode = ::fchmod(fd_of(to), old.st_mode & 07777u) == 0;
    return owned & attributes & mode;
}

Handle duplicate(Handle file) {
    // -1 when it fails: kNoHandle.
    return ::fcntl(fd_of(file), F_DUPFD_CLOEXEC, 0);
}

bool truncate(Handle file) {
    return ::ftruncate(fd_of(file), 0) == 0;
}

void prepare_process() {
    // A write that meets the file-size limit then fails with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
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
