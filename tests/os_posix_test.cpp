// The POSIX calls behind the platform layer and the console, met with real
// signals and real failures: a read or write that a signal interrupts
// reports "interrupted" (and the streams make it again), a message to
// standard error is written whole through interruptions, and calls on a
// descriptor that is not open fail. Also the File handle's own rules:
// moving closes what it replaces, and closing nothing succeeds.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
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

TEST(PosixCalls, NewFilesAreReadableAndWritableByAllLessTheMask) {
    test::ScratchDir dir;
    const struct {
        mode_t mask;
        const char* name;
    } cases[] = {{022, "a"}, {077, "b"}, {0, "c"}};
    for (const auto& [mask, file] : cases) {
        const mode_t old = ::umask(mask);
        const std::string name = (dir / file).string();
        auto f = files::create_for_writing(name);
        ::umask(old);
        ASSERT_TRUE(f);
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
    auto out = files::create_for_writing((dir / "b").string());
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
    // first write empties it; when that fails, so does the write.
    test::ScratchDir dir;
    test::write_file(dir / "a", {7, 7});
    std::filesystem::create_hard_link(dir / "a", dir / "b");
    const std::string name = (dir / "a").string();
    const uint8_t byte = 9;
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "emptying fails" : "emptying works");
        test::write_file(dir / "b", {7, 7});
        files::set_fault_plan({{files::Call::create, files::Call::truncate}, 1});
        files::OpenedOutput opened = files::open_output(name, files::Conversion::pack);
        ASSERT_TRUE(opened.output);
        EXPECT_EQ(opened.plan, files::Plan::in_place);
        EXPECT_EQ(files::calls_counted(), 0u);
        files::File file = opened.output->take_file();
        EXPECT_TRUE(file.still_to_empty());
        EXPECT_EQ(test::read_file(dir / "b"), (test::Bytes{7, 7}));
        if (!fails)
            files::clear_fault_plan();
        const files::IoResult r = files::write(file, &byte, 1);
        files::clear_fault_plan();
        EXPECT_FALSE(file.still_to_empty());
        if (fails) {
            EXPECT_EQ(r.status, files::Status::failed);
            continue;
        }
        EXPECT_EQ(r.bytes, 1u);
        EXPECT_TRUE(file.close());
        EXPECT_TRUE(opened.output->commit());
    }
    EXPECT_EQ(test::read_file(dir / "b"), test::Bytes{9});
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
    // Moving a file hands its emptying on with it.
    files::OpenedOutput opened = files::open_output(name, files::Conversion::pack);
    ASSERT_TRUE(opened.output);
    files::File first = opened.output->take_file();
    files::File second;
    second = std::move(first);
    EXPECT_FALSE(first.still_to_empty());
    EXPECT_TRUE(second.still_to_empty());
    files::File third(std::move(second));
    EXPECT_TRUE(third.still_to_empty());
}

TEST(Outputs, CreatingForWritingReportsFailures) {
    // The plain create that tests write their files with: through the
    // fault seam, and in a folder that does not exist.
    test::ScratchDir dir;
    files::set_fault_plan({{files::Call::create}, 1, files::Fault::fail});
    EXPECT_FALSE(files::create_for_writing((dir / "o").string()));
    EXPECT_TRUE(files::fault_fired());
    files::clear_fault_plan();
    EXPECT_FALSE(files::create_for_writing((dir / "missing/o").string()));
    EXPECT_EQ(entries(dir.path()), 0u);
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
