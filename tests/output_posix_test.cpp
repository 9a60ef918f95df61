// Outputs on POSIX systems that are more than a plain name in a folder of
// one's own: kept permission bits and group, symbolic and hard links,
// devices, a folder where the user may create nothing, a read-only file
// system, and interrupts while a run waits for its input. Some cases need
// root (a tmpfs to mount, another user to become); where that is not
// allowed the test says so and skips, or fails when CI=true.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/bitmap_header.hpp"
#include "support/privileged.hpp"
#include "support/program_test.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::hex;

const Bytes kOld = hex("6F 6C 64 0A");  // "old\n"

Bytes icn_16x4() {
    const auto h = BitmapHeader{16, 4}.bytes();
    return test::concat({Bytes(h.begin(), h.end()), hex("00 00 FF FF C0 C0 12 34")});
}
// What rastpack makes of icn_16x4().
Bytes pcx_16x4() {
    test::ScratchDir dir;
    test::write_file(dir / "in.icn", icn_16x4());
    test::run_program(test::rastpack_path(), {"in.icn", "out.pcx"}, dir.path());
    return test::read_file(dir / "out.pcx");
}

struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class Outputs : public test::ProgramTest {
  protected:
    Outputs() : ProgramTest(test::rastpack_path()) {
        write("in.icn", icn_16x4());
        write("raw.icn", hex("00 11 22"));  // -X0 makes it "memory not enough"
    }
    test::RunResult pack(const std::vector<std::string>& args) { return run(args); }
    test::RunResult crop(const std::vector<std::string>& args) {
        return test::run_program(test::rastcrop_path(), args, dir.path());
    }
};

TEST_F(Outputs, ReplacedFileKeepsItsBitsAndGroup) {
    // Group 100 ("users" on Debian): root may give any group.
    write("o.pcx", kOld);
    ASSERT_EQ(::chmod((dir / "o.pcx").c_str(), 0640), 0);
    const bool regroup = ::chown((dir / "o.pcx").c_str(), static_cast<uid_t>(-1), 100) == 0;
    const ino_t old_inode = stat_of(dir / "o.pcx").st_ino;
    EXPECT_EQ(run_ok({"in.icn", "o.pcx"}, "o.pcx"), pcx_16x4());
    const struct stat st = stat_of(dir / "o.pcx");
    EXPECT_NE(st.st_ino, old_inode) << "a new file took the name";
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (regroup) {
        EXPECT_EQ(st.st_gid, 100u);
    }
    // Unusual bits too: set-group-ID and sticky.
    ASSERT_EQ(::chmod((dir / "o.pcx").c_str(), 03604), 0);
    run_ok({"in.icn", "o.pcx"}, "o.pcx");
    EXPECT_EQ(stat_of(dir / "o.pcx").st_mode & 07777, 03604u);
    NEEDS(regroup, "changing a file's group needs root or a second group");
}

TEST_F(Outputs, NewFileGetsWhatTheUmaskAllows) {
    for (mode_t mask : {022, 027, 077, 0}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const mode_t saved = ::umask(mask);  // the program inherits it
        fs::remove(dir / "new.pcx");
        fs::remove(dir / "new.icn");
        run_ok({"in.icn", "new.pcx"}, "new.pcx");
        const test::RunResult r = crop({"new.pcx", "new.icn"});
        ::umask(saved);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(stat_of(dir / "new.pcx").st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(stat_of(dir / "new.icn").st_mode & 07777, 0666 & ~mask);
    }
}

TEST_F(Outputs, SymbolicLinkStaysALink) {
    fs::create_directory(dir / "sub");
    write("sub/target.pcx", kOld);
    fs::create_symlink("sub/target.pcx", dir / "link.pcx");
    fs::create_symlink("link.pcx", dir / "chain.pcx");  // a link to a link
    fs::create_symlink("sub/new.pcx", dir / "dangling.pcx");
    for (const char* out : {"link.pcx", "chain.pcx", "dangling.pcx"}) {
        SCOPED_TRACE(out);
        const auto before = listing();
        run_ok({"in.icn", out}, out);
        EXPECT_TRUE(fs::is_symlink(dir / out));
        EXPECT_EQ(listing(), before);
    }
    EXPECT_EQ(read("sub/target.pcx"), pcx_16x4());
    EXPECT_EQ(read("sub/new.pcx"), pcx_16x4());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 2);
    // A failure leaves the file behind the link as it was.
    write("sub/target.pcx", kOld);
    expect_failure(pack({"-X0", "raw.icn", "chain.pcx"}), "memory not enough");
    EXPECT_EQ(read("sub/target.pcx"), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 2);
    // Links that go round name no file: as before, it cannot be created.
    fs::create_symlink("round2.pcx", dir / "round1.pcx");
    fs::create_symlink("round1.pcx", dir / "round2.pcx");
    expect_failure(pack({"in.icn", "round1.pcx"}), "PCX file can not open.");
}

TEST_F(Outputs, HardLinkedFileIsWrittenInPlace) {
    // Every name of the file keeps seeing one file, with the new bytes.
    write("o.pcx", kOld);
    fs::create_hard_link(dir / "o.pcx", dir / "other.pcx");
    const ino_t inode = stat_of(dir / "o.pcx").st_ino;
    const auto before = listing();
    EXPECT_EQ(run_ok({"in.icn", "o.pcx"}, "o.pcx"), pcx_16x4());
    EXPECT_EQ(read("other.pcx"), pcx_16x4());
    EXPECT_EQ(stat_of(dir / "o.pcx").st_ino, inode);
    EXPECT_EQ(listing(), before);
    // In place, a failure before the first write leaves the file as it was.
    expect_failure(pack({"-X0", "raw.icn", "o.pcx"}), "memory not enough");
    EXPECT_EQ(read("other.pcx"), pcx_16x4());
    EXPECT_EQ(listing(), before);
}

TEST_F(Outputs, DevicesAreWrittenInPlace) {
    // A null device of the test's own, so that nothing could ever replace
    // the system's /dev/null.
    NEEDS(::mknod((dir / "null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0,
          "making a device node needs root");
    write("in.pcx", pcx_16x4());
    const auto before = listing();
    run_ok({"in.icn", "null.dev"}, "in.icn");
    const test::RunResult r = crop({"in.pcx", "null.dev"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISCHR(stat_of(dir / "null.dev").st_mode));
    EXPECT_EQ(listing(), before);
    // A full device is a write error, and stays the device.
    fs::create_symlink("/dev/full", dir / "full.pcx");
    expect_failure(pack({"in.icn", "full.pcx"}), "PCX file write error.");
    EXPECT_TRUE(fs::is_symlink(dir / "full.pcx"));
    EXPECT_TRUE(S_ISCHR(stat_of("/dev/full").st_mode));
}

// How launch() starts a program: as root or as the user nobody (whose
// coverage data, if any, goes to `gcov`, which that user may write), and
// with standard output on the descriptor `out` (-1: the test's own).
struct Start {
    bool nobody = false;
    fs::path gcov;
    int out = -1;
};

// Runs `program` with `args` in `cwd`; its status and standard error.
test::RunResult launch(const std::string& program, const std::vector<std::string>& args,
                       const fs::path& cwd, const Start& start) {
    test::ScratchDir capture;
    ::chmod(capture.path().c_str(), 0777);
    const std::string err_path = (capture / "stderr").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (start.nobody)
            ::setenv("GCOV_PREFIX", start.gcov.c_str(), 1);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || ::dup2(err, 2) < 0 || (start.out >= 0 && ::dup2(start.out, 1) < 0) ||
            (start.nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    test::RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes err = test::read_file(err_path);
    r.err.assign(err.begin(), err.end());
    return r;
}

// A copy of each program that the user nobody may run, outside the folder
// under test, and a folder for their coverage data.
struct ProgramsForNobody {
    ProgramsForNobody() {
        ::chmod(bin.path().c_str(), 0755);
        ::chmod(gcov.path().c_str(), 0777);
        fs::copy_file(test::rastpack_path(), bin / "rastpack");
        fs::copy_file(test::rastcrop_path(), bin / "rastcrop");
    }
    test::RunResult pack(const std::vector<std::string>& args, const fs::path& cwd) const {
        return launch((bin / "rastpack").string(), args, cwd, {true, gcov.path()});
    }
    test::RunResult crop(const std::vector<std::string>& args, const fs::path& cwd) const {
        return launch((bin / "rastcrop").string(), args, cwd, {true, gcov.path()});
    }
    test::ScratchDir bin;
    test::ScratchDir gcov;
};

TEST_F(Outputs, FolderWhereNothingCanBeCreated) {
    NEEDS(::geteuid() == 0, "becoming another user needs root");
    const ProgramsForNobody nobody;
    write("in.pcx", pcx_16x4());
    // The folder is root's (0755); o.pcx and o.icn are nobody's.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* name : {"o.pcx", "o.icn"}) {
        write(name, kOld);
        ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
    }
    const ino_t inode = stat_of(dir / "o.pcx").st_ino;
    const auto before = listing();
    // The existing files are written in place: same file, new bytes.
    test::RunResult r = nobody.pack({"in.icn", "o.pcx"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("o.pcx"), pcx_16x4());
    EXPECT_EQ(stat_of(dir / "o.pcx").st_ino, inode);
    r = nobody.crop({"in.pcx", "o.icn"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("o.icn"), icn_16x4());
    EXPECT_EQ(listing(), before);
    // There a failure before the first write leaves the file as it was.
    r = nobody.pack({"-X0", "raw.icn", "o.pcx"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "memory not enough\n");
    EXPECT_EQ(read("o.pcx"), pcx_16x4());
    // A new file cannot be made at all.
    r = nobody.pack({"in.icn", "new.pcx"}, dir.path());
    EXPECT_EQ(r.err, "PCX file can not open.\n");
    r = nobody.crop({"in.pcx", "new.icn"}, dir.path());
    EXPECT_EQ(r.err, "ICN file can not open.\n");
    EXPECT_EQ(listing(), before);

    // A file that the user may not write, in a folder where the user may
    // create files: refused as before, not replaced behind its back.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    write("ro.pcx", kOld);
    ASSERT_EQ(::chmod((dir / "ro.pcx").c_str(), 0644), 0);  // root's
    r = nobody.pack({"in.icn", "ro.pcx"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PCX file can not open.\n");
    EXPECT_EQ(read("ro.pcx"), kOld);
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
}

// A tmpfs mounted for one test, unmounted at its end.
class Mount {
  public:
    explicit Mount(const fs::path& at) : at_(at) {
        fs::create_directory(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~Mount() {
        if (mounted_)
            ::umount(at_.c_str());
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    bool make_read_only() {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

  private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(Outputs, ReadOnlyFileSystem) {
    Mount disk(dir / "ro");
    NEEDS(disk.mounted(), "mounting a tmpfs needs root");
    write("ro/o.pcx", kOld);
    ASSERT_TRUE(disk.make_read_only());
    expect_failure(pack({"in.icn", "ro/o.pcx"}), "PCX file can not open.");
    expect_failure(pack({"in.icn", "ro/new.pcx"}), "PCX file can not open.");
    write("in.pcx", pcx_16x4());
    expect_failure(crop({"in.pcx", "ro/o.pcx"}), "ICN file can not open.");
    EXPECT_EQ(read("ro/o.pcx"), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ro"), fs::directory_iterator()), 1);
}

// The names in `folder`.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(Outputs, FolderThatTakesNoRename) {
    // An append-only folder (chattr +a) takes new files and lets its files
    // be written, but renames and removes none: an existing output is
    // written in place, a new one is made under its own name, and nothing
    // else is left there. An immutable one (chattr +i) takes no new file.
    NEEDS(::geteuid() == 0, "setting a folder's flags needs root");
    // The scratch folder's file system, or else a tmpfs (which keeps the
    // flags from Linux 6.0 on).
    std::optional<Mount> disk;
    fs::path append = dir / "append";
    fs::create_directory(append);
    std::optional<test::FolderFlag> append_only(std::in_place, append, FS_APPEND_FL);
    if (!append_only->set()) {
        append_only.reset();
        disk.emplace(dir / "tmpfs");
        append = dir / "tmpfs/append";
        fs::create_directory(append);
        append_only.emplace(append, FS_APPEND_FL);
    }
    NEEDS(append_only->set(), "no file system here keeps a folder's append-only flag");
    const std::string at = fs::relative(append, dir.path()).string() + "/";
    write(at + "o.pcx", kOld);
    write("in.pcx", pcx_16x4());
    const ino_t inode = stat_of(append / "o.pcx").st_ino;
    EXPECT_EQ(run_ok({"in.icn", at + "o.pcx"}, at + "o.pcx"), pcx_16x4());
    EXPECT_EQ(stat_of(append / "o.pcx").st_ino, inode);
    const test::RunResult r = crop({"in.pcx", at + "new.icn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(at + "new.icn"), icn_16x4());
    EXPECT_EQ(names_in(append), (std::set<std::string>{"new.icn", "o.pcx"}));
    // In place, a run that fails before its first write leaves the file as
    // it was.
    expect_failure(pack({"-X0", "raw.icn", at + "o.pcx"}), "memory not enough");
    EXPECT_EQ(read(at + "o.pcx"), pcx_16x4());
    EXPECT_EQ(names_in(append), (std::set<std::string>{"new.icn", "o.pcx"}));

    const fs::path fixed = append.parent_path() / "fixed";
    fs::create_directory(fixed);
    const std::string in_fixed = fs::relative(fixed, dir.path()).string() + "/";
    write(in_fixed + "o.pcx", kOld);
    const ino_t fixed_inode = stat_of(fixed / "o.pcx").st_ino;
    const test::FolderFlag immutable(fixed, FS_IMMUTABLE_FL);
    ASSERT_TRUE(immutable.set());
    EXPECT_EQ(run_ok({"in.icn", in_fixed + "o.pcx"}, in_fixed + "o.pcx"), pcx_16x4());
    EXPECT_EQ(stat_of(fixed / "o.pcx").st_ino, fixed_inode);
    expect_failure(pack({"in.icn", in_fixed + "new.pcx"}), "PCX file can not open.");
    EXPECT_EQ(names_in(fixed), std::set<std::string>{"o.pcx"});
}

TEST_F(Outputs, StandardOutputIsWrittenWhereItLeads) {
    // /dev/stdout (by a name that gets no default extension): the file that
    // standard output was sent to, or a pipe;
    // neither has a name to replace. A pipe that nobody reads any more is
    // a write error, not the end of the run by SIGPIPE. (Through a pipe
    // only rastcrop: rastpack goes back to its header, which a pipe cannot.)
    write("in.pcx", pcx_16x4());
    const auto before = listing();
    const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    test::RunResult r = pack({"in.icn", "/dev/./stdout"});  // to a file of run_program's
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text(pcx_16x4()));
    r = crop({"in.pcx", "/dev/./stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text(icn_16x4()));
    EXPECT_EQ(listing(), before);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    r = launch(test::rastcrop_path(), {"in.pcx", "/dev/./stdout"}, dir.path(), {false, {}, fds[1]});
    ::close(fds[1]);
    std::string piped(4096, '\0');
    const ssize_t n = ::read(fds[0], piped.data(), piped.size());
    ::close(fds[0]);
    piped.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(piped, text(icn_16x4()));

    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    r = launch(test::rastcrop_path(), {"in.pcx", "/dev/./stdout"}, dir.path(), {false, {}, fds[1]});
    ::close(fds[1]);
    expect_failure(r, "ICN file write error.");
    EXPECT_EQ(listing(), before);
}

TEST_F(Outputs, AnOutputWhoseBytesCannotBeReadTellsNothing) {
    // Whether the names look swapped is seen in the existing output's
    // first bytes. A file that this user may write but not read tells
    // nothing, and the run goes on as it always did; the same file
    // readable is refused.
    NEEDS(::geteuid() == 0, "becoming another user needs root");
    const ProgramsForNobody nobody;
    ASSERT_EQ(::chown(dir.path().c_str(), test::kNobody, test::kNogroup), 0);
    write("in.pcx", pcx_16x4());
    const Bytes old_icn = test::concat({icn_16x4(), test::repeat(0x3C, 8)});
    // What rastpack makes of the PCX file, read as a bitmap.
    ASSERT_EQ(pack({"in.pcx", "packed.out"}).status, 0);
    const Bytes packed = read("packed.out");
    const struct {
        const char* what;
        bool rastpack;
        Bytes old;
        mode_t mode;
        const char* message;  // nullptr: the run goes on
    } cases[] = {
        {"rastcrop over an unreadable PCX file", false, pcx_16x4(), 0200, nullptr},
        {"rastcrop over a PCX file", false, pcx_16x4(), 0600,
         "output not replaced: it is a PCX file, so the names look swapped."},
        {"rastpack from a PCX file over an unreadable bitmap", true, old_icn, 0200, nullptr},
        {"rastpack from a PCX file over a bitmap", true, old_icn, 0600,
         "output not replaced: input is a PCX file and output is not, so the names look "
         "swapped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("out.dat", c.old);
        ASSERT_EQ(::chown((dir / "out.dat").c_str(), test::kNobody, test::kNogroup), 0);
        ASSERT_EQ(::chmod((dir / "out.dat").c_str(), c.mode), 0);
        const test::RunResult r = c.rastpack ? nobody.pack({"in.pcx", "out.dat"}, dir.path())
                                             : nobody.crop({"in.pcx", "out.dat"}, dir.path());
        if (c.message != nullptr) {
            expect_failure(r, c.message);
            EXPECT_EQ(read("out.dat"), c.old);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read("out.dat"), c.rastpack ? packed : icn_16x4());
        }
    }
}

// Starts `program` with `args` in `cwd`, standard error to `err`; with
// `ignore_hangup` it starts with SIGHUP ignored, as under nohup.
pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
            bool ignore_hangup) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignore_hangup)
            ::signal(SIGHUP, SIG_IGN);
        const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull < 0 || ::dup2(devnull, 0) < 0 || ::dup2(devnull, 2) < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// The temporary files in `dir`.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".rast-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Waits up to 30 s for a temporary file to appear in `dir`.
bool temporary_appears(const fs::path& dir) {
    for (int i = 0; i < 3000; ++i) {
        if (!temporaries(dir).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Outputs, InterruptRemovesTheTemporaryFile) {
    struct Case {
        bool rastpack;
        const char* output;
    };
    for (const Case c : {Case{true, "o.pcx"}, Case{false, "o.icn"}}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.rastpack ? "rastpack" : "rastcrop") + ", signal " +
                         std::to_string(sig));
            fs::remove(dir / "in.fifo");
            ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
            write(c.output, kOld);
            // Held open for writing, the FIFO lets the program open it and
            // then wait for bytes that never come.
            const int fifo = ::open((dir / "in.fifo").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fifo, 0);
            ASSERT_EQ(::write(fifo, "\x0A\x05\x01", 3), 3);  // a header begun, no more
            const pid_t pid = start(c.rastpack ? test::rastpack_path() : test::rastcrop_path(),
                                    {"in.fifo", c.output}, dir.path(), false);
            const bool waiting = temporary_appears(dir.path());
            ::kill(pid, sig);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::close(fifo);
            EXPECT_TRUE(waiting) << "no temporary file while the run waits";
            EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), sig);
            }
            EXPECT_EQ(read(c.output), kOld);
            EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
        }
    }
}

TEST_F(Outputs, IgnoredHangupStaysIgnored) {
    // Under nohup the run goes on through a SIGHUP and ends normally.
    ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    write("o.pcx", kOld);
    const int fifo = ::open((dir / "in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const pid_t pid = start(test::rastpack_path(), {"in.fifo", "o.pcx"}, dir.path(), true);
    EXPECT_TRUE(temporary_appears(dir.path()));
    ::kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes icn = icn_16x4();
    ASSERT_EQ(::write(fifo, icn.data(), icn.size()), static_cast<ssize_t>(icn.size()));
    ::close(fifo);  // the end of the input
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read("o.pcx"), pcx_16x4());
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

TEST_F(Outputs, InputFromAFifoIsNotLookedAtBeforeTheRun) {
    // A PCX file through a FIFO, over a bitmap: whether the names are
    // swapped would take waiting for the input's first bytes before the
    // output exists, so rastpack goes on as it always did.
    ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    const Bytes old = test::concat({icn_16x4(), test::repeat(0x3C, 160)});
    write("old.icn", old);
    const Bytes pcx = pcx_16x4();
    const int fifo = ::open((dir / "in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const pid_t pid = start(test::rastpack_path(), {"in.fifo", "old.icn"}, dir.path(), false);
    EXPECT_TRUE(temporary_appears(dir.path()));
    ASSERT_EQ(::write(fifo, pcx.data(), pcx.size()), static_cast<ssize_t>(pcx.size()));
    ::close(fifo);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    write("in.pcx", pcx);
    EXPECT_EQ(run_ok({"in.pcx", "new.pcx"}, "new.pcx"), read("old.icn"));
    // The same bytes from a file on disk are looked at, and refused.
    write("old.icn", old);
    expect_failure(pack({"in.pcx", "old.icn"}),
                   "output not replaced: input is a PCX file and output is not, so the names "
                   "look swapped.");
    EXPECT_EQ(read("old.icn"), old);
}

}  // namespace
}  // namespace rast
