// The operating-system calls on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "files/os.hpp"
#include "files/temporary_name.hpp"
#include "rast/rast.hpp"

namespace rast::files::os {

using files::File;
using files::Handle;
using files::IoResult;
using files::kNoHandle;
using files::Status;

namespace {

int fd_of(Handle h) {
    return static_cast<int>(h);
}

IoResult result_of(ssize_t n) {
    if (n >= 0)
        return {Status::ok, static_cast<size_t>(n)};
    return {errno == EINTR ? Status::interrupted : Status::failed, 0};
}

// The kernel follows at most this many symbolic links in one name.
constexpr int kMaxLinks = 40;

// What fstat() tells of the file; all zero where it cannot tell: no kind
// at all, so nothing takes it for a file, a folder or a link.
struct stat stat_of(const File& file) {
    struct stat st {};
    const struct stat none {};
    return ::fstat(fd_of(file.handle()), &st) == 0 ? st : none;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's rule for links when fs.protected_symlinks is 1, kept here
// whatever the machine's setting: a link in a sticky folder that everyone
// may write (as /tmp is) is followed only when it belongs to this user or
// to the folder's owner. Anyone else may have planted it there to turn the
// write onto a file of their choosing.
bool planted(const struct stat& folder, uid_t link_owner) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link_owner != ::geteuid() && link_owner != folder.st_uid;
}

// A setting of the kernel under /proc/sys/fs; 0 where it cannot be read.
int kernel_setting(const char* name) {
    const std::string path = std::string("/proc/sys/fs/") + name;
    const File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[16] = {};
    const ssize_t n = file.valid() ? ::read(fd_of(file.handle()), text, sizeof text - 1) : -1;
    return n > 0 ? std::atoi(text) : 0;
}

// Whether the kernel refuses a plain "> name" of this existing file in its
// sticky folder (fs.protected_regular, fs.protected_fifos): another user's
// file, not the folder owner's, in a folder that everyone (from level 1)
// or its group (from level 2) may write. The kernel applies the rule to an
// open with O_CREAT, which could create a file that vanished in between;
// so the file is opened without it, and the rule is applied here to the
// file that was looked at.
bool protected_in_sticky(const struct stat& folder, const struct stat& file) {
    if ((folder.st_mode & S_ISVTX) == 0 || file.st_uid == folder.st_uid ||
        file.st_uid == ::geteuid())
        return false;
    int level = 0;
    if (S_ISREG(file.st_mode))
        level = kernel_setting("protected_regular");
    else if (S_ISFIFO(file.st_mode))
        level = kernel_setting("protected_fifos");
    return (level >= 1 && (folder.st_mode & S_IWOTH) != 0) ||
           (level >= 2 && (folder.st_mode & S_IWGRP) != 0);
}

bool on_proc(const File& folder) {
    struct statfs fs {};
    return ::fstatfs(fd_of(folder.handle()), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The parts of a name between its slashes; empty ones are left out.
std::deque<std::string> parts_of(const std::string& path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return parts;
}

// A handle that only names `part` of the folder `at` (O_PATH), without
// following it: a link, a folder or a file, looked at before anything is
// done with it.
File open_part(const File& at, const char* part) {
    return File(::openat(fd_of(at.handle()), part, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

File root_or_current(bool root) {
    return File(::open(root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// What the walk of an output name reached: the folder that holds its last
// part, with that part's name and, where it exists, what it is.
struct Walked {
    bool done = false;  // reached; else `error` says why not
    int error = 0;
    File folder;
    std::string name;
    bool exists = false;
    struct stat file {};
    bool through_proc = false;  // the last part is a link of /proc
};

// Walks `name` part by part as the kernel does, from a handle of each
// folder to the next, every link read and judged before it is followed.
// So no link, folder or name can be changed under the walk: what it
// reaches is what it looked at.
Walked walk(const std::string& name) {
    Walked w;
    // A name that ends in "/" can only be a folder.
    if (name.empty() || name.back() == '/') {
        w.error = name.empty() ? ENOENT : EISDIR;
        return w;
    }
    std::deque<std::string> ahead = parts_of(name);
    File folder = root_or_current(name.front() == '/');
    int links = 0;
    while (folder.valid() && !ahead.empty()) {
        const std::string part = std::move(ahead.front());
        ahead.pop_front();
        const bool last = ahead.empty();
        if (part == "." || part == "..") {
            if (last)
                break;  // a folder
            if (part == "..")
                folder =
                    File(::openat(fd_of(folder.handle()), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        File at = open_part(folder, part.c_str());
        if (!at.valid()) {
            w.error = errno;
            // Nothing there yet: a new file in this folder.
            if (last && errno == ENOENT) {
                w.done = true;
                w.folder = std::move(folder);
                w.name = part;
            }
            return w;
        }
        const struct stat st = stat_of(at);
        // A link of /proc (/dev/stdout leads to /proc/self/fd/1) names an
        // open file of a process, often one with no name at all (a pipe):
        // the kernel follows it to that file, not by its text. Only the
        // kernel makes those links, so none of them was planted.
        if (S_ISLNK(st.st_mode) && on_proc(folder)) {
            if (last) {
                const File file(::openat(fd_of(folder.handle()), part.c_str(), O_PATH | O_CLOEXEC));
                if (!file.valid()) {
                    w.error = errno;
                    return w;
                }
                w.done = true;
                w.through_proc = true;
                w.folder = std::move(folder);
                w.name = part;
                w.exists = true;
                w.file = stat_of(file);
                return w;
            }
            folder = File(
                ::openat(fd_of(folder.handle()), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> text(PATH_MAX);
            const ssize_t n = ::readlinkat(fd_of(at.handle()), "", text.data(), text.size());
            // A planted link is refused by this rule, not by the system
            // (which may well follow it): there is no errno to give.
            if (planted(stat_of(folder), st.st_uid))
                return w;
            if (++links > kMaxLinks || n <= 0 || static_cast<size_t>(n) >= text.size()) {
                w.error = links > kMaxLinks ? ELOOP : EACCES;
                return w;
            }
            const std::string to(text.data(), static_cast<size_t>(n));
            const std::deque<std::string> parts = parts_of(to);
            ahead.insert(ahead.begin(), parts.begin(), parts.end());
            if (to.front() == '/')
                folder = root_or_current(true);
            continue;
        }
        if (last) {
            w.done = true;
            w.folder = std::move(folder);
            w.name = part;
            w.exists = true;
            w.file = st;
            return w;
        }
        if (!S_ISDIR(st.st_mode)) {
            w.error = ENOTDIR;
            return w;
        }
        folder = std::move(at);
    }
    // A folder could not be opened, or the name ends in one.
    w.error = folder.valid() ? EISDIR : errno;
    return w;
}

constexpr int kNameAttempts = 100;

// The temporary file that a signal removes. The handler reads only these
// two, with async-signal-safe calls; a name too long for the buffer is not
// removed on a signal.
constexpr size_t kPendingSize = 8192;
char g_pending[kPendingSize];
volatile sig_atomic_t g_pending_folder = -1;
volatile sig_atomic_t g_armed = 0;
bool g_handlers_installed = false;
std::atomic<bool> g_watching{true};

extern "C" void remove_pending_and_end(int signal) {
    if (g_armed)
        ::unlinkat(g_pending_folder, g_pending, 0);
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
// kernel without it still shows a mount from another device. A file that
// cannot be asked is taken for one: writing it in place loses nothing.
bool mount_root(int fd, const struct stat& folder) {
    struct statx sx {};
    const bool known = ::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &sx) == 0;
    const bool marked = (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return !known || marked || ::makedev(sx.stx_dev_major, sx.stx_dev_minor) != folder.st_dev;
}

// Whether the folder takes renames: an append-only or immutable one
// (chattr +a, +i) takes none, so its files are written in place. The
// kernel's own marks are read from the handle, which needs no permission
// on the folder; a kernel or file system that gives none is taken to take
// renames.
bool folder_renames(const File& folder) {
    struct statx sx {};
    const bool known =
        ::statx(fd_of(folder.handle()), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0;
    const uint64_t marks = sx.stx_attributes_mask & sx.stx_attributes;
    return !known || (marks & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) == 0;
}

// What the first bytes of the existing plain file `name` of the folder
// show it to be, read through a handle that must be the file looked at.
Looks looks_of_file(const File& folder, const std::string& name, int follow,
                    const struct stat& looked) {
    const File file(
        ::openat(fd_of(folder.handle()), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | follow));
    if (!file.valid() || !same_inode(stat_of(file), looked))
        return Looks::unknown;
    std::vector<uint8_t> start(PcxInfo::kSize);
    size_t got = 0;
    while (got < start.size()) {
        // A failed read, even an interrupted one, tells nothing.
        const ssize_t n = ::read(fd_of(file.handle()), start.data() + got, start.size() - got);
        if (n < 0)
            return Looks::unknown;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    start.resize(got);
    return looks_of(start);
}

}  // namespace

Found look_up_output(const std::string& name, Handle input) {
    Found found;
    Walked w = walk(name);
    found.error = w.error;
    if (!w.done)
        return found;
    OutputFacts& facts = found.facts;
    facts.walked = true;
    found.place = Place{std::move(w.folder), std::move(w.name)};
    const File& folder = found.place.folder;
    const struct stat at = stat_of(folder);
    facts.folder_renames = folder_renames(folder);
    if (!w.exists)
        return found;

    const struct stat& looked = w.file;
    facts.exists = true;
    struct stat in {};
    facts.is_input =
        input != kNoHandle && ::fstat(fd_of(input), &in) == 0 && same_inode(in, looked);
    facts.plain_file = S_ISREG(looked.st_mode);
    facts.more_links = looked.st_nlink > 1;
    // Only its owner, the folder's owner or root may rename a file away
    // from a sticky folder.
    const uid_t me = ::geteuid();
    facts.renamable =
        (at.st_mode & S_ISVTX) == 0 || looked.st_uid == me || at.st_uid == me || me == 0;
    facts.through_proc = w.through_proc;
    // The name's last part is never followed, but for a link of /proc.
    const int follow = w.through_proc ? 0 : O_NOFOLLOW;
    if (facts.plain_file)
        facts.output_looks = looks_of_file(folder, found.place.name, follow, looked);
    if (protected_in_sticky(at, looked)) {
        found.error = EACCES;
        return found;
    }
    // Opened for writing as a plain open would, by the same folder handle
    // and never through a link of the name: the kernel decides on its permissions and
    // file system. No O_TRUNC: the file keeps its bytes until the run
    // writes. A FIFO's open waits for its reader, as any writer's does: the
    // run writes there in place and needs that reader anyway.
    File old(::openat(fd_of(folder.handle()), found.place.name.c_str(),
                      O_WRONLY | O_NOCTTY | O_CLOEXEC | follow));
    if (!old.valid()) {
        found.error = errno;
        return found;
    }
    // Another file under the name than the one looked at a moment ago:
    // whoever changed it may have meant the run to write the wrong file.
    // Only another process reaches this, between two calls here:
    // tests/output_race_test.sh races for it.
    if (!same_inode(stat_of(old), looked)) {
        facts.walked = false;  // GCOVR_EXCL_LINE: see above
        found.error = 0;       // GCOVR_EXCL_LINE
        return found;          // GCOVR_EXCL_LINE
    }
    facts.writable = true;
    facts.mount_root = mount_root(fd_of(old.handle()), at);
    found.error = 0;
    found.old = std::move(old);
    return found;
}

Handle create_temporary(const Place& place, bool replacing, std::string& name, Temporary& outcome) {
    outcome = Temporary::failed;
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
        name = temporary_name(place.name, "/");
        const int fd = ::openat(fd_of(place.folder.handle()), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            remove_on_interrupt(place, name);
            restore();
            outcome = Temporary::made;
            return fd;
        }
        if (errno != EEXIST) {
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                outcome = Temporary::folder_denies;
            break;
        }
    }
    restore();
    name.clear();
    return kNoHandle;
}

Handle create_in_place(const Place& place) {
    const int fd = ::openat(fd_of(place.folder.handle()), place.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    return fd < 0 ? kNoHandle : fd;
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
        if (got >= 0 || errno != ERANGE) {
            out.resize(got >= 0 ? static_cast<size_t>(got) : 0);
            return got >= 0;
        }
    }
}

// Whether this process may keep set-user-ID and set-group-ID bits on a
// file it writes (CAP_FSETID, as root has): the kernel keeps them at its
// writes then, and takes them away otherwise.
bool keeps_set_id_bits() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_TO_INDEX(CAP_FSETID)].effective & CAP_TO_MASK(CAP_FSETID)) != 0;
}

// The old file's permission bits as a write of it by this process would
// leave them: without CAP_FSETID, the kernel clears set-user-ID, and
// set-group-ID where the group may execute the file (without that, the bit
// marks mandatory locking and stays).
mode_t kept_mode(mode_t old) {
    mode_t mode = old & 07777u;
    if (!keeps_set_id_bits()) {
        mode &= ~static_cast<mode_t>(S_ISUID);
        if ((mode & S_IXGRP) != 0)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    return mode;
}

// Whether the NUL-ended names of `list` hold `name`.
bool listed(const std::vector<char>& list, const char* name) {
    for (size_t i = 0; i < list.size(); i += std::strlen(&list[i]) + 1) {
        if (std::strcmp(&list[i], name) == 0)
            return true;
    }
    return false;
}

// A file capability: the kernel takes it away at every write of the file,
// so writing the old file in place would not keep it, and neither does its
// replacement.
constexpr const char* kCapability = "security.capability";

// Gives `to` every extended attribute of `from` but a file capability, and
// no other: the old file's ACL (system.posix_acl_access) and user.*
// attributes come, and an ACL that the new file took from its folder's
// default ACL goes. Each failure is noted and the rest still done: the
// caller gives up the new file on any.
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
        if (std::strcmp(&names[i], kCapability) == 0)
            continue;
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
    // A new file that misses any of them is given up, so every step is
    // made and its outcome kept.
    const bool owned = ::fchown(fd_of(to), old.st_uid, old.st_gid) == 0;
    const bool attributes = copy_attributes(fd_of(from), fd_of(to));
    const bool mode = ::fchmod(fd_of(to), kept_mode(old.st_mode)) == 0;
    return owned && attributes && mode;
}

int last_error() {
    return errno;
}

bool truncate(Handle file) {
    return ::ftruncate(fd_of(file), 0) == 0;
}

void prepare_process() {
    // A write that meets the file-size limit then fails with EFBIG, and one
    // into a pipe whose reader has gone with EPIPE.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

bool rename_over(const Place& place, const std::string& from) {
    const int folder = fd_of(place.folder.handle());
    return ::renameat(folder, from.c_str(), folder, place.name.c_str()) == 0;
}

bool remove_file(const Place& place, const std::string& name) {
    return ::unlinkat(fd_of(place.folder.handle()), name.c_str(), 0) == 0;
}

void watch_interrupts(bool on) {
    g_watching.store(on);
}

void remove_on_interrupt(const Place& place, const std::string& name) {
    if (!g_watching.load())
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
    g_pending_folder = fd_of(place.folder.handle());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_armed = 1;
}

Handle open_for_reading(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kNoHandle;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kNoHandle;
    }
    return fd;
}

Handle standard_input() {
    // A descriptor of its own, so that closing it leaves descriptor 0 open.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kNoHandle : fd;
}

bool is_disk_file(Handle file) {
    struct stat st {};
    return ::fstat(fd_of(file), &st) == 0 && S_ISREG(st.st_mode);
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

}  // namespace rast::files::os
