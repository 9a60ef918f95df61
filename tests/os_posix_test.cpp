// The POSIX calls behind the platform layer and the console, met with real
// signals and real failures: a read or write that a signal interrupts
// reports "interrupted" (and the streams make it again), a message to
// standard error is written whole through interruptions, and calls on a
// descriptor that is not open fail. Also the File handle's own rules:
// moving closes what it replaces, and closing nothing succeeds.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/fatal.hpp"
#include "common/run_program.hpp"
#include "files/files.hpp"
#include "files/os.hpp"
#include "files/temporary_name.hpp"
#include "support/privileged.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace os = files::os;
using files::Status;

// A pipe whose write side is full: a blocking write of one byte waits until
// the read side takes some.
struct FullPipe {
    int read_end = -1;
    int write_end = -1;
    FullPipe() {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        read_end = fds[0];
        write_end = fds[1];
        ::fcntl(read_end, F_SETFL, O_NONBLOCK);
    }
    ~FullPipe() {
        ::close(read_end);
        ::close(write_end);
    }
    void fill() {
        ::fcntl(write_end, F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'f');
        while (::write(write_end, block.data(), block.size()) > 0) {
        }
        while (::write(write_end, "f", 1) > 0) {
        }
        ::fcntl(write_end, F_SETFL, 0);
    }
    // Everything the read side holds now.
    std::string drain() const {
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = ::read(read_end, buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }
};

// SIGALRM every 10 ms while it lives, with a handler installed without
// SA_RESTART, so that a blocked read or write returns EINTR (or, when it
// has moved some bytes, their count). From the second signal on, the
// handler empties `drain_fd` (when set) into g_drained, so that a write
// blocked on a full pipe can go on once it has been interrupted.
int g_drain_fd = -1;
volatile sig_atomic_t g_signals = 0;
char g_drained[1 << 20];
size_t g_drained_size = 0;

void on_alarm(int) {
    g_signals = g_signals + 1;
    if (g_signals >= 2 && g_drain_fd >= 0) {
        for (ssize_t n; g_drained_size < sizeof g_drained &&
                        (n = ::read(g_drain_fd, g_drained + g_drained_size,
                                    sizeof g_drained - g_drained_size)) > 0;) {
            g_drained_size += static_cast<size_t>(n);
        }
    }
}

class Interrupting {
  public:
    explicit Interrupting(int drain_fd = -1) {
        g_drain_fd = drain_fd;
        g_signals = 0;
        g_drained_size = 0;
        struct sigaction sa {};
        sa.sa_handler = on_alarm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ::sigaction(SIGALRM, &sa, &old_);
        const itimerval every{{0, 10'000}, {0, 10'000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interrupting() {
        const itimerval stop{};
        ::setitimer(ITIMER_REAL, &stop, nullptr);
        ::sigaction(SIGALRM, &old_, nullptr);
        g_drain_fd = -1;
    }
    Interrupting(const Interrupting&) = delete;
    Interrupting& operator=(const Interrupting&) = delete;

  private:
    struct sigaction old_ {};
};

TEST(PosixCalls, ReadInterruptedBySignal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    uint8_t byte = 0;
    files::IoResult r;
    {
        // Nothing ever arrives: only a signal ends the read.
        Interrupting signals;
        r = os::read(fds[0], &byte, 1);
    }
    EXPECT_EQ(r.status, Status::interrupted);
    EXPECT_EQ(r.bytes, 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(PosixCalls, WriteInterruptedBySignal) {
    FullPipe pipe;
    pipe.fill();
    const uint8_t byte = 'x';
    files::IoResult r;
    {
        Interrupting signals;
        r = os::write(pipe.write_end, &byte, 1);
    }
    EXPECT_EQ(r.status, Status::interrupted);
    EXPECT_EQ(r.bytes, 0u);
}

TEST(PosixCalls, StandardErrorWrittenWholeThroughInterruptions) {
    FullPipe pipe;
    pipe.fill();
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(pipe.write_end, STDERR_FILENO);
    const std::string message = "PCX file write error.\n";
    {
        // The write waits on the full pipe until a signal interrupts it;
        // the handler has emptied the pipe by the second signal, and the
        // write made again goes through.
        Interrupting signals(pipe.read_end);
        console::write_stderr(message);
        EXPECT_GE(g_signals, 1);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const std::string rest = pipe.drain();
    ASSERT_GE(rest.size(), message.size());
    EXPECT_EQ(rest.substr(rest.size() - message.size()), message);
}

TEST(PosixCalls, LongTextToStandardErrorInPartialWrites) {
    // 300000 bytes into a pipe that holds 65536: each write moves what fits
    // and is cut short by a signal; the rest follows from where it stopped.
    FullPipe pipe;
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i) + "\n";
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(pipe.write_end, STDERR_FILENO);
    {
        Interrupting signals(pipe.read_end);
        console::write_stderr(text);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const std::string got = std::string(g_drained, g_drained_size) + pipe.drain();
    ASSERT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

TEST(PosixCalls, LastByteOfAPartialWriteToStandardErrorFollows) {
    // A pipe with room for all but the last byte of the text: the first
    // write moves all but one byte, and that one must follow.
    FullPipe pipe;
    const int capacity = ::fcntl(pipe.write_end, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 8192);
    const std::string before(static_cast<size_t>(capacity) - 8192, 'f');
    ASSERT_EQ(::write(pipe.write_end, before.data(), before.size()),
              static_cast<ssize_t>(before.size()));
    std::string text(8192, 'x');
    text += "\n";
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(pipe.write_end, STDERR_FILENO);
    {
        Interrupting signals(pipe.read_end);
        console::write_stderr(text);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const std::string got = std::string(g_drained, g_drained_size) + pipe.drain();
    EXPECT_TRUE(got == before + text)
        << got.size() << " bytes, not " << before.size() + text.size();
}

TEST(PosixCalls, CallsOnADescriptorThatIsNotOpen) {
    // A descriptor number far above any this process has open.
    const files::Handle closed = 987;
    uint8_t byte = 0;
    EXPECT_EQ(os::read(closed, &byte, 1).status, Status::failed);
    EXPECT_EQ(os::write(closed, &byte, 1).status, Status::failed);
    EXPECT_FALSE(os::seek_to_start(closed));
    EXPECT_FALSE(os::close(closed));
}

TEST(PosixCalls, NewOutputsAreReadableAndWritableByAllLessTheMask) {
    test::ScratchDir dir;
    const struct {
        mode_t mask;
        const char* name;
    } cases[] = {{022, "a"}, {077, "b"}, {0, "c"}};
    for (const auto& [mask, file] : cases) {
        const mode_t old = ::umask(mask);
        const std::string name = (dir / file).string();
        files::OpenedOutput opened = files::open_output(name, files::Conversion::pack);
        ::umask(old);
        ASSERT_TRUE(opened.output);
        opened.output->take_file().close();
        ASSERT_TRUE(opened.output->commit());
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST(PosixCalls, DescriptorZeroIsAFileLikeAnyOther) {
    // With standard input closed, the next file opened gets descriptor 0.
    test::ScratchDir dir;
    test::write_file(dir / "a", {7});
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    auto in = files::open_for_reading((dir / "a").string());
    const files::Handle in_handle = in ? in->handle() : -2;
    if (in)
        in->close();
    auto out = test::created((dir / "b").string());
    const files::Handle out_handle = out ? out->handle() : -2;
    if (out)
        out->close();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(in_handle, 0);
    EXPECT_EQ(out_handle, 0);
}

// ------------------------------------------------------ replacing outputs

size_t entries(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                             std::filesystem::directory_iterator()));
}

// The folder `dir`, opened as the lookup of an output name opens it, and
// the name `name` in it.
files::Place place_in(const std::filesystem::path& dir, const std::string& name) {
    return {files::File(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), name};
}

struct stat stat_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

struct stat stat_of(const files::File& file) {
    struct stat st {};
    EXPECT_EQ(::fstat(static_cast<int>(file.handle()), &st), 0);
    return st;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST(TemporaryNames, TakenNamesAreSkippedUpToALimit) {
    // The same seed gives the same names: the first run takes each name,
    // the second finds it taken and goes on to the next.
    test::ScratchDir dir;
    const files::Place place = place_in(dir.path(), "o.pcx");
    const std::string prefix = ".o.pcx.rast-";
    std::vector<std::string> names;
    os::seed_temporary_names(16);
    for (int i = 0; i < 100; ++i) {
        std::string name;
        files::Temporary outcome = files::Temporary::untried;
        const files::Handle h = os::create_temporary(place, false, name, outcome);
        ASSERT_NE(h, files::kNoHandle);
        EXPECT_EQ(outcome, files::Temporary::made);
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.size(), prefix.size() + 6);
        os::close(h);
        names.push_back(name);
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 100u);
    // All 100 names the sequence gives are taken: no file, no name, and
    // not for the folder's sake.
    os::seed_temporary_names(16);
    std::string name = "x";
    files::Temporary outcome = files::Temporary::untried;
    EXPECT_EQ(os::create_temporary(place, false, name, outcome), files::kNoHandle);
    EXPECT_EQ(name, "");
    EXPECT_EQ(outcome, files::Temporary::failed);
    // One free name among them: the first free one is taken.
    std::filesystem::remove(dir / names[40]);
    os::seed_temporary_names(16);
    const files::Handle h = os::create_temporary(place, false, name, outcome);
    EXPECT_NE(h, files::kNoHandle);
    EXPECT_EQ(name, names[40]);
    EXPECT_EQ(outcome, files::Temporary::made);
    os::close(h);
    // Only the last of the 100 free: it is still tried.
    std::filesystem::remove(dir / names[99]);
    os::seed_temporary_names(16);
    const files::Handle last = os::create_temporary(place, false, name, outcome);
    EXPECT_NE(last, files::kNoHandle);
    EXPECT_EQ(name, names[99]);
    os::close(last);
    os::remove_on_interrupt(place, {});
    os::seed_temporary_names(0);
    EXPECT_EQ(entries(dir.path()), 100u);
}

TEST(TemporaryNames, DescriptorZeroServesAsWellAsAnyOther) {
    // A program started with standard input closed gets descriptor 0 for
    // the first file it opens: the temporary file too.
    test::ScratchDir dir;
    const files::Place place = place_in(dir.path(), "o.pcx");
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    std::string name;
    files::Temporary outcome = files::Temporary::untried;
    const files::Handle h = os::create_temporary(place, false, name, outcome);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    os::remove_on_interrupt(place, {});
    EXPECT_EQ(h, 0);
    EXPECT_EQ(outcome, files::Temporary::made);
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(TemporaryNames, LongNamesAreCutWithoutSplittingACharacter) {
    // 199 ASCII bytes and then two-byte characters: a cut at 200 bytes
    // would split the first "é".
    test::ScratchDir dir;
    for (size_t ascii : {199u, 200u, 198u}) {
        std::string base(ascii, 'a');
        while (base.size() < 240)
            base += "\xC3\xA9";
        SCOPED_TRACE(ascii);
        const files::Place place = place_in(dir.path(), base);
        std::string name;
        files::Temporary outcome = files::Temporary::untried;
        const files::Handle h = os::create_temporary(place, false, name, outcome);
        ASSERT_NE(h, files::kNoHandle) << name;
        os::close(h);
        os::remove_on_interrupt(place, {});
        EXPECT_LE(name.size(), 255u);
        // "." + the kept part + ".rast-XXXXXX"
        const std::string kept = name.substr(1, name.size() - 13);
        EXPECT_EQ(kept, base.substr(0, ascii % 2 == 0 ? 200 : 199)) << kept.size();
        std::filesystem::remove(dir / name);
    }
}

TEST(TemporaryNames, AFolderThatTakesNoNewFileDeniesIt) {
    // Told apart from the other failures: an existing output there is
    // written in place instead (decision.hpp). Root makes files in a
    // folder of any permissions, so the folder is made immutable.
    NEEDS(::geteuid() == 0, "making a folder immutable needs root");
    test::ScratchDir dir;
    std::filesystem::create_directory(dir / "fixed");
    test::FolderFlag immutable(dir / "fixed", FS_IMMUTABLE_FL);
    NEEDS(immutable.set(), "the file system takes no immutable folder");
    const files::Place place = place_in(dir / "fixed", "o.pcx");
    std::string name = "x";
    files::Temporary outcome = files::Temporary::untried;
    EXPECT_EQ(os::create_temporary(place, true, name, outcome), files::kNoHandle);
    EXPECT_EQ(outcome, files::Temporary::folder_denies);
    EXPECT_EQ(name, "");
}

TEST(Lookups, LinksAreFollowedToTheFileTheNameOpens) {
    test::ScratchDir dir;
    test::write_file(dir / "f", {1});
    std::filesystem::create_symlink("f", dir / "l");
    os::Found found = os::look_up_output((dir / "l").string(), files::kNoHandle);
    EXPECT_TRUE(found.facts.walked);
    EXPECT_TRUE(found.facts.exists);
    EXPECT_TRUE(found.facts.plain_file);
    EXPECT_FALSE(found.facts.through_proc);
    EXPECT_EQ(found.place.name, "f");
    EXPECT_TRUE(same_file(stat_of(found.place.folder), stat_of(dir.path())));
    ASSERT_TRUE(found.old.valid());
    EXPECT_TRUE(same_file(stat_of(found.old), stat_of(dir / "f")));
    // /proc/self/fd/N of a removed file leads to the open file, not to a
    // file named "f (deleted)", whether or not one exists: that open file
    // is written in place.
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::filesystem::remove(dir / "f");
    test::write_file(dir / "f (deleted)", {2});
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    found = os::look_up_output(proc, files::kNoHandle);
    EXPECT_TRUE(found.facts.walked);
    EXPECT_TRUE(found.facts.through_proc);
    EXPECT_EQ(found.place.name, std::to_string(fd));
    files::OpenedOutput opened = files::open_output(proc, files::Conversion::pack);
    ASSERT_TRUE(opened.output);
    EXPECT_EQ(opened.plan, files::Plan::in_place);
    files::File file = opened.output->take_file();
    const uint8_t byte = 9;
    EXPECT_EQ(files::write(file, &byte, 1).bytes, 1u);
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(opened.output->commit());
    uint8_t back = 0;
    EXPECT_EQ(::pread(fd, &back, 1, 0), 1);
    EXPECT_EQ(back, 9);
    ::close(fd);
    EXPECT_EQ(test::read_file(dir / "f (deleted)"), test::Bytes{2});
    // A name in a folder that does not exist is not walked, and the
    // system's reason is kept.
    found = os::look_up_output((dir / "missing/f").string(), files::kNoHandle);
    EXPECT_FALSE(found.facts.walked);
    EXPECT_EQ(found.error, ENOENT);
}

TEST(OutputPlans, ReplacingFileTakesTheMetadataOfTheOld) {
    test::ScratchDir dir;
    test::write_file(dir / "o", {1});
    ASSERT_EQ(::chmod((dir / "o").c_str(), 0751), 0);
    const int old = ::open((dir / "o").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const files::Place place = place_in(dir.path(), "o");
    std::string name;
    files::Temporary outcome = files::Temporary::untried;
    const files::Handle h = os::create_temporary(place, true, name, outcome);
    ASSERT_NE(h, files::kNoHandle);
    os::remove_on_interrupt(place, {});
    EXPECT_EQ(stat_of(dir / name).st_mode & 07777, 0600u) << "private until it has its bits";
    EXPECT_TRUE(os::copy_metadata(old, h));
    EXPECT_EQ(stat_of(dir / name).st_mode & 07777, 0751u);
    // Neither a closed file nor one that is not open gives or takes any.
    os::close(h);
    EXPECT_FALSE(os::copy_metadata(old, h));
    EXPECT_FALSE(os::copy_metadata(files::kNoHandle, old));
    // A descriptor that names a file without opening it (O_PATH) can be
    // looked at but has no attributes to list.
    const int path_only = ::open((dir / "o").c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(path_only, 0);
    EXPECT_FALSE(os::copy_metadata(path_only, old));
    ::close(path_only);
    ::close(old);
}

TEST(OutputPlans, RenameAndRemoveReportFailures) {
    test::ScratchDir dir;
    const files::Place place = place_in(dir.path(), "o");
    EXPECT_FALSE(os::rename_over(place, "missing"));
    EXPECT_FALSE(os::remove_file(place, "missing"));
    test::write_file(dir / "a", {1});
    EXPECT_TRUE(os::rename_over(place, "a"));
    EXPECT_EQ(test::read_file(dir / "o"), test::Bytes{1});
    EXPECT_TRUE(os::remove_file(place, "o"));
    EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(OutputPlans, InterruptHandlerRemovesTheWatchedFile) {
    // The handler that watching a file installs for SIGTERM, called here
    // with SIGURG: that one's default action is to ignore it, so the
    // handler's own raise() returns instead of ending the test. (Processes
    // that a signal ends write no coverage data; output_posix_test sends
    // real signals.)
    ASSERT_NE(::signal(SIGURG, SIG_DFL), SIG_ERR);
    test::ScratchDir dir;
    test::write_file(dir / "t", {1});
    test::write_file(dir / "u", {2});
    const files::Place place = place_in(dir.path(), "o");
    os::remove_on_interrupt(place, "t");
    struct sigaction installed {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &installed), 0);
    ASSERT_NE(installed.sa_handler, SIG_DFL);
    ASSERT_NE(installed.sa_handler, SIG_IGN);
    EXPECT_EQ(installed.sa_flags & (SA_RESETHAND | SA_NODEFER), SA_RESETHAND | SA_NODEFER);
    installed.sa_handler(SIGURG);
    EXPECT_FALSE(std::filesystem::exists(dir / "t"));
    // Once the run no longer watches a file, the handler removes nothing;
    // nor when the name is too long for the handler's copy of it (then a
    // run goes on all the same, only unwatched).
    os::remove_on_interrupt(place, "u");
    os::remove_on_interrupt(place, std::string(10000, 'a'));
    installed.sa_handler(SIGURG);
    EXPECT_TRUE(std::filesystem::exists(dir / "u"));
    os::remove_on_interrupt(place, "u");
    os::remove_on_interrupt(place, {});
    installed.sa_handler(SIGURG);
    EXPECT_TRUE(std::filesystem::exists(dir / "u"));
}

TEST(Outputs, CommitFailsWhenTheTemporaryFileIsGone) {
    // The rename fails (the folder with the temporary file was removed):
    // commit() says so, and nothing is left.
    test::ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    files::OpenedOutput opened =
        files::open_output((dir / "sub/o").string(), files::Conversion::pack);
    ASSERT_TRUE(opened.output);
    EXPECT_EQ(opened.plan, files::Plan::create);
    opened.output->take_file().close();
    std::filesystem::remove_all(dir / "sub");
    EXPECT_FALSE(opened.output->commit());
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

TEST(Outputs, WrittenInPlaceThroughTheFaultSeam) {
    // A file with two names is written in place: nothing is created, and a
    // commit has nothing to rename. The file keeps its bytes until the
    // first write empties it, once: the second write goes behind the first.
    // When the emptying fails, so does the write, and the close does not
    // try it again.
    test::ScratchDir dir;
    test::write_file(dir / "a", {7, 7, 7});
    std::filesystem::create_hard_link(dir / "a", dir / "b");
    const std::string name = (dir / "a").string();
    const uint8_t byte = 9;
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "emptying fails" : "emptying works");
        test::write_file(dir / "b", {7, 7, 7});
        files::set_fault_plan({{files::Call::create, files::Call::truncate}, 1});
        files::OpenedOutput opened = files::open_output(name, files::Conversion::pack);
        ASSERT_TRUE(opened.output);
        EXPECT_EQ(opened.plan, files::Plan::in_place);
        EXPECT_EQ(files::calls_counted(), 0u);
        files::File file = opened.output->take_file();
        EXPECT_EQ(test::read_file(dir / "b"), (test::Bytes{7, 7, 7}));
        if (!fails)
            files::set_fault_plan({{files::Call::truncate}, 0});
        const files::IoResult r = files::write(file, &byte, 1);
        EXPECT_EQ(files::calls_counted(), 1u) << "one emptying";
        if (fails) {
            EXPECT_EQ(r.status, files::Status::failed);
            files::set_fault_plan({{files::Call::truncate}, 0});
            EXPECT_TRUE(file.close());
            EXPECT_EQ(files::calls_counted(), 0u) << "the close does not empty it again";
            files::clear_fault_plan();
            continue;
        }
        EXPECT_EQ(r.bytes, 1u);
        EXPECT_EQ(files::write(file, &byte, 1).bytes, 1u);
        EXPECT_TRUE(file.close());
        EXPECT_EQ(files::calls_counted(), 1u) << "the second write and the close do not empty it";
        files::clear_fault_plan();
        EXPECT_TRUE(opened.output->commit());
    }
    EXPECT_EQ(test::read_file(dir / "b"), (test::Bytes{9, 9}));
    // A run that writes nothing leaves it empty, and a close that cannot
    // empty it fails.
    for (const bool fails : {false, true}) {
        files::OpenedOutput opened = files::open_output(name, files::Conversion::pack);
        ASSERT_TRUE(opened.output);
        files::File file = opened.output->take_file();
        files::set_fault_plan({{files::Call::truncate}, fails ? 1u : 0u});
        EXPECT_EQ(file.close(), !fails);
        files::clear_fault_plan();
        EXPECT_FALSE(file.valid());
    }
    EXPECT_EQ(test::read_file(dir / "b"), test::Bytes{});
    EXPECT_EQ(entries(dir.path()), 2u);
    // Moving a file, by assignment and by construction, hands its emptying
    // on with it: the first write through the last one empties the file.
    test::write_file(dir / "b", {7, 7, 7});
    files::OpenedOutput opened = files::open_output(name, files::Conversion::pack);
    ASSERT_TRUE(opened.output);
    files::File first = opened.output->take_file();
    files::File second;
    second = std::move(first);
    files::File third(std::move(second));
    EXPECT_TRUE(first.close());
    EXPECT_TRUE(second.close());
    EXPECT_EQ(test::read_file(dir / "b"), (test::Bytes{7, 7, 7}));
    EXPECT_EQ(files::write(third, &byte, 1).bytes, 1u);
    EXPECT_EQ(test::read_file(dir / "b"), test::Bytes{9});
}

// ------------------------------------------- what the lookup of a name finds

using test::FolderFlag;
using test::KernelSetting;
using test::kNobody;
using test::kNogroup;

// A user that is neither root nor nobody, and has no name.
constexpr uid_t kStranger = 12345;

// `name_1` -> `name_2` -> ... -> `name_N` -> `to`, in `dir`.
void chain_of_links(const std::filesystem::path& dir, const std::string& name, int links,
                    const std::string& to) {
    for (int i = 1; i <= links; ++i) {
        const std::string next = i == links ? to : name + std::to_string(i + 1);
        std::filesystem::create_symlink(next, dir / (name + std::to_string(i)));
    }
}

// Whether the kernel opens `name` for writing, and its errno when it does not.
int kernel_open_error(const std::filesystem::path& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

TEST(Lookups, FortyLinksAreFollowedAndNotOneMore) {
    // The kernel's limit is for the whole name: links met on the way to a
    // folder count with those of the last part.
    test::ScratchDir dir;
    test::write_file(dir / "file", {1});
    std::filesystem::create_directory(dir / "sub");
    test::write_file(dir / "sub/file", {2});
    chain_of_links(dir.path(), "a", 40, "file");
    chain_of_links(dir.path(), "b", 41, "file");
    chain_of_links(dir.path(), "d", 20, "sub");
    chain_of_links(dir / "sub", "c", 20, "file");
    chain_of_links(dir / "sub", "e", 21, "file");
    const struct {
        const char* name;
        const char* file;  // the file it leads to; nullptr: too many links
    } cases[] = {
        {"a1", "file"},        {"a2", "file"},     {"b1", nullptr},       {"b2", "file"},
        {"d1/c1", "sub/file"}, {"d1/e1", nullptr}, {"d2/e1", "sub/file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path name = dir / c.name;
        EXPECT_EQ(kernel_open_error(name), c.file != nullptr ? 0 : ELOOP) << "the kernel";
        const os::Found found = os::look_up_output(name.string(), files::kNoHandle);
        EXPECT_EQ(found.facts.walked, c.file != nullptr);
        if (c.file == nullptr) {
            EXPECT_EQ(found.error, ELOOP);
            const files::OpenedOutput opened =
                files::open_output(name.string(), files::Conversion::pack);
            EXPECT_EQ(opened.plan, files::Plan::cannot_open);
            EXPECT_EQ(opened.error, ELOOP);
            continue;
        }
        EXPECT_EQ(found.place.name, "file");
        ASSERT_TRUE(found.old.valid());
        EXPECT_TRUE(same_file(stat_of(found.old), stat_of(dir / c.file)));
    }
}

TEST(Lookups, NamesThatLeadToNoFileAreRefusedWithTheKernelsReason) {
    test::ScratchDir dir;
    test::write_file(dir / "file", {1});
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("/", dir / "root");
    const int open_file = ::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(open_file, 0);
    const std::string d = dir.path().string();
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {"", ENOENT},
        {d + "/sub/", EISDIR},
        {d + "/.", EISDIR},
        {d + "/sub/..", EISDIR},
        {d + "/file/x", ENOTDIR},
        {d + "/root", EISDIR},  // a link to the root folder
        // An open file of this process taken for a folder.
        {"/proc/self/fd/" + std::to_string(open_file) + "/x", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kernel_open_error(c.name), c.error) << "the kernel";
        const os::Found found = os::look_up_output(c.name, files::kNoHandle);
        EXPECT_FALSE(found.facts.walked);
        EXPECT_EQ(found.error, c.error);
        const files::OpenedOutput opened = files::open_output(c.name, files::Conversion::crop);
        EXPECT_EQ(opened.plan, files::Plan::cannot_open);
        EXPECT_EQ(opened.error, c.error);
    }
    ::close(open_file);
}

// What the lookup of a name gave, for a test to check once it is back
// from another user (test::as_nobody()).
struct Looked {
    bool walked = false;
    bool exists = false;
    bool renamable = false;
    bool writable = false;
    bool name_is_file = false;  // the last part reached is "file"
    int error = -1;
    files::Looks output_looks = files::Looks::unknown;
    files::Plan plan = files::Plan::create;  // decide()'s, before any temporary file
};

Looked look(const std::filesystem::path& name) {
    const os::Found found = os::look_up_output(name.string(), files::kNoHandle);
    Looked l;
    l.walked = found.facts.walked;
    l.exists = found.facts.exists;
    l.renamable = found.facts.renamable;
    l.writable = found.facts.writable;
    l.name_is_file = found.place.name == "file";
    l.error = found.error;
    l.output_looks = found.facts.output_looks;
    l.plan = files::decide(files::Conversion::pack, found.facts);
    return l;
}

TEST(Lookups, FirstBytesThatCannotBeReadTellNothing) {
    // /proc/self/mem is a plain file whose first bytes are no memory of
    // the process: the read fails.
    EXPECT_EQ(look("/proc/self/mem").output_looks, files::Looks::unknown);
    NEEDS(::geteuid() == 0, "becoming another user needs root");
    test::ScratchDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNogroup), 0);
    test::Bytes header(128, 0);
    header[0] = 0x0A;
    header[2] = 1;
    for (const char* name : {"write-only", "readable"}) {
        test::write_file(dir / name, header);
        ASSERT_EQ(::chown((dir / name).c_str(), kNobody, kNogroup), 0);
    }
    ASSERT_EQ(::chmod((dir / "write-only").c_str(), 0200), 0);
    // The root process that runs the test, whose links under /proc no
    // other user may follow.
    const std::string roots = "/proc/" + std::to_string(::getpid()) + "/root";
    struct AsNobody {
        Looked write_only, readable, roots;
    };
    const auto got = test::as_nobody([&] {
        return AsNobody{look(dir / "write-only"), look(dir / "readable"), look(roots)};
    });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->write_only.writable);
    EXPECT_EQ(got->write_only.output_looks, files::Looks::unknown);
    EXPECT_EQ(got->readable.output_looks, files::Looks::pcx);
    EXPECT_FALSE(got->roots.walked);
    EXPECT_EQ(got->roots.error, EACCES);
}

// A folder of `dir` with the owner and mode given.
std::filesystem::path folder(const std::filesystem::path& dir, const std::string& name, uid_t owner,
                             mode_t mode) {
    const std::filesystem::path path = dir / name;
    std::filesystem::create_directory(path);
    EXPECT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : kNogroup), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// A symbolic link `name` to `to`, owned by `owner`.
void link_of(const std::filesystem::path& name, const std::filesystem::path& to, uid_t owner) {
    std::filesystem::create_symlink(to, name);
    EXPECT_EQ(::lchown(name.c_str(), owner, owner == 0 ? 0 : kNogroup), 0);
}

TEST(Lookups, LinksPlantedInSharedStickyFoldersAreNeverFollowed) {
    // Whatever the kernel's fs.protected_symlinks says: at 0 the kernel
    // follows every one of these links, the lookup still refuses those
    // that another user may have planted for root.
    NEEDS(::geteuid() == 0, "planting another user's links needs root");
    KernelSetting follow_all("protected_symlinks", 0);
    NEEDS(follow_all.set(), "fs.protected_symlinks cannot be set here");
    test::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::filesystem::path victim = folder(dir.path(), "victim", 0, 0777);
    test::write_file(victim / "file", {1});
    ASSERT_EQ(::chmod((victim / "file").c_str(), 0666), 0);
    const struct {
        const char* folder;
        uid_t folder_owner;
        mode_t mode;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"shared", 0, 01777, kNobody, false},  // neither this user's nor the folder owner's
        {"shared", 0, 01777, kStranger, false},
        {"shared", 0, 01777, 0, true},              // this user's, the folder owner's too
        {"theirs", kNobody, 01777, kNobody, true},  // the folder owner's
        {"theirs", kNobody, 01777, 0, true},        // this user's
        {"theirs", kNobody, 01777, kStranger, false},
        {"group", 0, 01775, kStranger, true},  // sticky, but not everyone's to write
        {"open", 0, 0777, kStranger, true},    // everyone's to write, but not sticky
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + ", link of user " + std::to_string(c.link_owner));
        const std::string sub = c.folder + std::to_string(n++);
        const std::filesystem::path at = folder(dir.path(), sub, c.folder_owner, c.mode);
        link_of(at / "out", victim / "file", c.link_owner);
        link_of(at / "to", victim, c.link_owner);
        EXPECT_EQ(kernel_open_error(at / "out"), 0) << "the kernel follows it";
        // The link as the last part of the name, and as a folder on the way.
        for (const char* name : {"out", "to/file"}) {
            SCOPED_TRACE(name);
            const Looked l = look(at / name);
            EXPECT_EQ(l.walked, c.followed);
            EXPECT_EQ(l.name_is_file, c.followed);
            EXPECT_EQ(l.plan, c.followed ? files::Plan::replace : files::Plan::cannot_open);
        }
        const files::OpenedOutput opened =
            files::open_output((at / "out").string(), files::Conversion::pack);
        EXPECT_EQ(opened.plan, c.followed ? files::Plan::replace : files::Plan::cannot_open);
        // The refusal is the rules', not the system's: no errno.
        EXPECT_EQ(opened.error, 0);
    }
    // Nothing was written where the links lead: the outputs were not committed.
    EXPECT_EQ(test::read_file(victim / "file"), test::Bytes{1});
    EXPECT_EQ(entries(victim), 1u);

    // As nobody in root's shared folder: nobody's own link is followed,
    // another user's is not.
    const std::filesystem::path shared = folder(dir.path(), "nobody", 0, 01777);
    link_of(shared / "mine", victim / "file", kNobody);
    link_of(shared / "stranger", victim / "file", kStranger);
    struct AsNobody {
        Looked mine, stranger;
    };
    const auto got = test::as_nobody([&] {
        return AsNobody{look(shared / "mine"), look(shared / "stranger")};
    });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->mine.walked);
    EXPECT_TRUE(got->mine.name_is_file);
    EXPECT_FALSE(got->stranger.walked);
}

TEST(Lookups, AnotherUsersFileMayBeRenamedAwayOnlyOutsideASharedStickyFolder) {
    // Only its owner, the folder's owner or root may rename a file away
    // from a sticky folder: there another user's file is written in place.
    // (fs.protected_regular at 0, so that the kernel lets nobody write it
    // at all.)
    NEEDS(::geteuid() == 0, "another user's files need root");
    KernelSetting open_all("protected_regular", 0);
    NEEDS(open_all.set(), "fs.protected_regular cannot be set here");
    test::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::filesystem::path plain = folder(dir.path(), "plain", 0, 0777);
    const std::filesystem::path sticky = folder(dir.path(), "sticky", 0, 01777);
    const std::filesystem::path own = folder(dir.path(), "own", kNobody, 01777);
    for (const auto& at : {plain, sticky, own}) {
        test::write_file(at / "file", {1});
        ASSERT_EQ(::chown((at / "file").c_str(), kStranger, kStranger), 0);
        ASSERT_EQ(::chmod((at / "file").c_str(), 0666), 0);
        test::write_file(at / "mine", {1});
        ASSERT_EQ(::chown((at / "mine").c_str(), kNobody, kNogroup), 0);
    }
    struct AsNobody {
        Looked plain, sticky, own, mine;
    };
    const auto got = test::as_nobody([&] {
        return AsNobody{look(plain / "file"), look(sticky / "file"), look(own / "file"),
                        look(sticky / "mine")};
    });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->plain.writable);
    EXPECT_TRUE(got->plain.renamable);
    EXPECT_EQ(got->plain.plan, files::Plan::replace);
    EXPECT_TRUE(got->sticky.writable);
    EXPECT_FALSE(got->sticky.renamable);
    EXPECT_EQ(got->sticky.plan, files::Plan::in_place);
    EXPECT_TRUE(got->own.renamable) << "the folder is nobody's";
    EXPECT_TRUE(got->mine.renamable) << "the file is nobody's";
    // Root may rename any file away.
    const Looked root = look(sticky / "file");
    EXPECT_TRUE(root.renamable);
    EXPECT_EQ(root.plan, files::Plan::replace);
    // Written in place by nobody: the same file with the new bytes, and
    // nothing else made in the folder.
    const ino_t inode = stat_of(sticky / "file").st_ino;
    const auto written = test::as_nobody([&] {
        files::OpenedOutput opened =
            files::open_output((sticky / "file").string(), files::Conversion::pack);
        if (!opened.output)
            return files::Plan::cannot_open;
        files::File file = opened.output->take_file();
        const uint8_t byte = 9;
        const bool ok =
            files::write(file, &byte, 1).bytes == 1 && file.close() && opened.output->commit();
        return ok ? opened.plan : files::Plan::cannot_open;
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, files::Plan::in_place);
    EXPECT_EQ(stat_of(sticky / "file").st_ino, inode);
    EXPECT_EQ(test::read_file(sticky / "file"), test::Bytes{9});
    EXPECT_EQ(entries(sticky), 2u);
}

TEST(Lookups, OtherUsersFilesInStickyFoldersOpenAsTheKernelAllows) {
    // fs.protected_regular and fs.protected_fifos, which the kernel
    // applies to an open that may create the file: the lookup opens
    // without creating, and applies them itself, to root as well.
    NEEDS(::geteuid() == 0, "another user's files need root");
    KernelSetting regular("protected_regular", 0);
    KernelSetting fifos("protected_fifos", 0);
    NEEDS(regular.set() && fifos.set(), "fs.protected_regular cannot be set here");
    test::ScratchDir dir;
    const std::filesystem::path shared = folder(dir.path(), "shared", 0, 01777);
    const std::filesystem::path group = folder(dir.path(), "group", 0, 01770);
    const std::filesystem::path theirs = folder(dir.path(), "theirs", kNobody, 01777);
    for (const auto& at : {shared, group, theirs}) {
        test::write_file(at / "file", {1});
        ASSERT_EQ(::chown((at / "file").c_str(), kNobody, kNogroup), 0);
        ASSERT_EQ(::mkfifo((at / "fifo").c_str(), 0666), 0);
        ASSERT_EQ(::chown((at / "fifo").c_str(), kNobody, kNogroup), 0);
    }
    // A reader on each FIFO, so that an open for writing never waits.
    std::vector<int> readers;
    for (const auto& at : {shared, group, theirs})
        readers.push_back(::open((at / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const struct {
        const char* setting;
        int level;
        std::filesystem::path name;
        bool opens;
    } cases[] = {
        {"protected_regular", 0, shared / "file", true},
        {"protected_regular", 1, shared / "file", false},
        {"protected_regular", 1, group / "file", true},  // from level 2 for a group's folder
        {"protected_regular", 2, group / "file", false},
        {"protected_regular", 2, theirs / "file", true},  // the folder owner's file
        {"protected_regular", 1, shared / "fifo", true},  // a FIFO is not a regular file
        {"protected_fifos", 0, shared / "fifo", true},
        {"protected_fifos", 1, shared / "fifo", false},
        {"protected_fifos", 1, group / "fifo", true},
        {"protected_fifos", 2, group / "fifo", false},
        {"protected_fifos", 1, shared / "file", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "=" + std::to_string(c.level) + ", " +
                     c.name.string());
        KernelSetting setting(c.setting, c.level);
        ASSERT_TRUE(setting.set());
        const Looked l = look(c.name);
        EXPECT_TRUE(l.walked);
        EXPECT_EQ(l.writable, c.opens);
        EXPECT_EQ(l.error, c.opens ? 0 : EACCES);
    }
    for (const int fd : readers)
        ::close(fd);
}

// A file bound over another (mount --bind) while it lives.
class BindMount {
  public:
    BindMount(const std::filesystem::path& from, const std::filesystem::path& onto)
        : onto_(onto),
          mounted_(::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0) {}
    ~BindMount() {
        if (mounted_)
            ::umount2(onto_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path onto_;
    bool mounted_;
};

TEST(Lookups, AFileBoundOverAnotherIsWrittenInPlace) {
    // No rename replaces a mount point: the file bound there is written.
    NEEDS(::geteuid() == 0, "mounting needs root");
    test::ScratchDir dir;
    test::write_file(dir / "under", {1});
    test::write_file(dir / "over", {2});
    const BindMount bound(dir / "over", dir / "under");
    NEEDS(bound.mounted(), "bind mounts are not allowed here");
    const files::OutputFacts mounted =
        os::look_up_output((dir / "under").string(), files::kNoHandle).facts;
    const files::OutputFacts plain =
        os::look_up_output((dir / "over").string(), files::kNoHandle).facts;
    EXPECT_TRUE(mounted.writable);
    EXPECT_TRUE(mounted.mount_root);
    EXPECT_EQ(files::decide(files::Conversion::pack, mounted), files::Plan::in_place);
    EXPECT_TRUE(plain.writable);
    EXPECT_FALSE(plain.mount_root);
}

// Standard output redirected to `fd` while it lives.
class StandardOutputTo {
  public:
    explicit StandardOutputTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StandardOutputTo() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StandardOutputTo(const StandardOutputTo&) = delete;
    StandardOutputTo& operator=(const StandardOutputTo&) = delete;

  private:
    int saved_;
};

// Opens /dev/stdout as an output, writes `bytes` and commits: the plan,
// or cannot_open where any step failed.
files::Plan write_standard_output(const test::Bytes& bytes) {
    files::OpenedOutput opened = files::open_output("/dev/stdout", files::Conversion::pack);
    if (!opened.output)
        return files::Plan::cannot_open;
    files::File file = opened.output->take_file();
    const bool ok = files::write(file, bytes.data(), bytes.size()).bytes == bytes.size() &&
                    file.close() && opened.output->commit();
    return ok ? opened.plan : files::Plan::cannot_open;
}

TEST(Outputs, StandardOutputIsWrittenInPlace) {
    // /dev/stdout leads through /proc/self/fd/1 to whatever standard
    // output is: a pipe, or a file the shell redirected it to. Neither has
    // a name to replace. (That the file written is the one the lookup
    // looked at, and not one changed under it, is the race test's:
    // output_race_test.sh; no seam stands between the two here.)
    const test::Bytes bytes = {1, 2, 3};
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    files::Plan plan = files::Plan::cannot_open;
    {
        StandardOutputTo pipe(fds[1]);
        plan = write_standard_output(bytes);
    }
    ::close(fds[1]);
    EXPECT_EQ(plan, files::Plan::in_place);
    test::Bytes got(16);
    const ssize_t n = ::read(fds[0], got.data(), got.size());
    ::close(fds[0]);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(got, bytes);

    test::ScratchDir dir;
    test::write_file(dir / "out", test::Bytes(10, 7));
    const ino_t inode = stat_of(dir / "out").st_ino;
    const int file = ::open((dir / "out").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    {
        StandardOutputTo redirected(file);
        plan = write_standard_output(bytes);
    }
    ::close(file);
    EXPECT_EQ(plan, files::Plan::in_place);
    EXPECT_EQ(test::read_file(dir / "out"), bytes);
    EXPECT_EQ(stat_of(dir / "out").st_ino, inode);
    EXPECT_EQ(entries(dir.path()), 1u);
}

// ------------------------------------------- what a replacement keeps

// The mode of an output's file when it is opened (before a byte is
// written) and of the output once it is written and committed; 0 where a
// step failed.
struct Modes {
    files::Plan plan = files::Plan::cannot_open;
    mode_t opened = 0;
    mode_t committed = 0;
};

Modes replace_and_look(const std::filesystem::path& name) {
    Modes m;
    files::OpenedOutput opened = files::open_output(name.string(), files::Conversion::pack);
    if (!opened.output)
        return m;
    m.plan = opened.plan;
    files::File file = opened.output->take_file();
    struct stat st {};
    if (::fstat(static_cast<int>(file.handle()), &st) == 0)
        m.opened = st.st_mode & 07777;
    const uint8_t byte = 9;
    if (files::write(file, &byte, 1).bytes != 1 || !file.close() || !opened.output->commit())
        return m;
    if (::stat(name.c_str(), &st) == 0)
        m.committed = st.st_mode & 07777;
    return m;
}

TEST(Replacements, SetIdBitsWhereTheKernelKeepsThemForTheWriter) {
    // Root (CAP_FSETID) keeps set-user-ID and set-group-ID bits at its
    // writes; another user loses set-user-ID, and set-group-ID where the
    // group may execute the file (without that the bit marks mandatory
    // locking, and stays). The replacement has them so from the start,
    // before its first byte.
    NEEDS(::geteuid() == 0, "another user's files need root");
    test::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    test::write_file(dir / "root", {1});
    ASSERT_EQ(::chown((dir / "root").c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chmod((dir / "root").c_str(), 06755), 0);
    const ino_t inode = stat_of(dir / "root").st_ino;
    const Modes root = replace_and_look(dir / "root");
    EXPECT_EQ(root.plan, files::Plan::replace);
    EXPECT_EQ(root.opened, 06755u);
    EXPECT_EQ(root.committed, 06755u);
    const struct stat st = stat_of(dir / "root");
    EXPECT_NE(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);

    const std::filesystem::path own = folder(dir.path(), "own", kNobody, 0755);
    const struct {
        const char* name;
        mode_t mode;
        mode_t kept;
    } cases[] = {
        {"setuid", 04755, 0755},
        {"setgid", 02755, 0755},
        {"setgid-no-group-exec", 02745, 02745},
        {"both", 06745, 02745},
    };
    for (const auto& c : cases) {
        test::write_file(own / c.name, {1});
        ASSERT_EQ(::chown((own / c.name).c_str(), kNobody, kNogroup), 0);
        ASSERT_EQ(::chmod((own / c.name).c_str(), c.mode), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nobody = test::as_nobody([&] { return replace_and_look(own / c.name); });
        ASSERT_TRUE(nobody);
        EXPECT_EQ(nobody->plan, files::Plan::replace);
        EXPECT_EQ(nobody->opened, c.kept) << std::oct << nobody->opened;
        EXPECT_EQ(nobody->committed, c.kept) << std::oct << nobody->committed;
    }
}

TEST(Replacements, AFileCapabilityIsNeverCarriedOver) {
    // A write takes a file capability away: writing the old file in place
    // would not keep it, and neither does its replacement. Its other
    // attributes come.
    NEEDS(::geteuid() == 0, "setting a file capability needs root");
    test::ScratchDir dir;
    test::write_file(dir / "tool", {1});
    ASSERT_EQ(::chmod((dir / "tool").c_str(), 0755), 0);
    // The raw form the kernel keeps: revision 2, CAP_NET_BIND_SERVICE
    // permitted and effective.
    vfs_cap_data cap{};
    cap.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    cap.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    NEEDS(::setxattr((dir / "tool").c_str(), "security.capability", &cap, sizeof cap, 0) == 0,
          "the file system takes no file capability");
    ASSERT_EQ(::setxattr((dir / "tool").c_str(), "user.kept", "yes", 3, 0), 0);
    ASSERT_EQ(::getxattr((dir / "tool").c_str(), "security.capability", nullptr, 0),
              static_cast<ssize_t>(sizeof cap));

    files::OpenedOutput opened =
        files::open_output((dir / "tool").string(), files::Conversion::pack);
    ASSERT_TRUE(opened.output);
    EXPECT_EQ(opened.plan, files::Plan::replace);
    files::File file = opened.output->take_file();
    const ssize_t on_new =
        ::fgetxattr(static_cast<int>(file.handle()), "security.capability", nullptr, 0);
    const int new_error = errno;
    EXPECT_EQ(on_new, -1);
    EXPECT_EQ(new_error, ENODATA);
    const uint8_t byte = 9;
    EXPECT_EQ(files::write(file, &byte, 1).bytes, 1u);
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(opened.output->commit());
    const ssize_t on_output = ::getxattr((dir / "tool").c_str(), "security.capability", nullptr, 0);
    const int output_error = errno;
    EXPECT_EQ(on_output, -1);
    EXPECT_EQ(output_error, ENODATA);
    char kept[8] = {};
    EXPECT_EQ(::getxattr((dir / "tool").c_str(), "user.kept", kept, sizeof kept), 3);
    EXPECT_EQ(std::string(kept), "yes");
    EXPECT_EQ(stat_of(dir / "tool").st_mode & 07777, 0755u);
}

TEST(FileHandle, MovingClosesWhatItReplaces) {
    test::ScratchDir dir;
    test::write_file(dir / "a", {1});
    auto a = files::open_for_reading((dir / "a").string());
    auto b = files::open_for_reading((dir / "a").string());
    ASSERT_TRUE(a && b);
    const files::Handle first = a->handle();
    const files::Handle second = b->handle();
    *a = std::move(*b);
    EXPECT_EQ(a->handle(), second);
    EXPECT_FALSE(b->valid());
    // The replaced descriptor is closed: fcntl no longer knows it.
    EXPECT_EQ(::fcntl(static_cast<int>(first), F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // Moving a file onto itself keeps it open.
    files::File& same = *a;
    *a = std::move(same);
    EXPECT_EQ(a->handle(), second);
    EXPECT_NE(::fcntl(static_cast<int>(second), F_GETFD), -1);
    EXPECT_TRUE(a->close());
    EXPECT_EQ(::fcntl(static_cast<int>(second), F_GETFD), -1);
}

TEST(FileHandle, ClosingNothingSucceeds) {
    files::File none;
    EXPECT_FALSE(none.valid());
    EXPECT_TRUE(none.close());
    // A file closed once is nothing to close again.
    test::ScratchDir dir;
    test::write_file(dir / "a", {1});
    auto f = files::open_for_reading((dir / "a").string());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->valid());
    EXPECT_TRUE(f->close());
}

TEST(RunProgram, OnlyARunsFailureBecomesStatusOne) {
    // Anything else (a broken invariant, memory for a stream buffer) is not
    // a message to show: it goes on up and ends the program abnormally.
    EXPECT_THROW(run_program([] { throw std::logic_error("not a failure of the run"); }),
                 std::logic_error);
    EXPECT_EQ(run_program([] {}), 0);
}

}  // namespace
}  // namespace rast
