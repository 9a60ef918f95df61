// The outputs of files/output_c.h, which the Python module writes through:
// the programs' Output behind a C handle. What the rules themselves do
// with links, devices and folders is tested with the programs
// (output_posix_test) and from Python (python/tests/test_outputs.py); here
// the handle: each status, each failing call, the codec streaming through
// its writer, the caller's signal handlers left alone (and a command's way
// with interrupts when it asks for it), and threads opening outputs at once.
#include "files/output_c.h"
#include "files/output_handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/files.hpp"
#include "support/failing_allocation.hpp"
#include "support/privileged.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const Bytes kOld = test::hex("6F 6C 64");
const Bytes kNew = test::hex("01 02 03 04 05");

std::set<std::string> listing(const test::ScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// What files_output_open() gave: the status, the output (only on
// FILES_OK) and the system's reason.
struct Opened {
    files_status status = FILES_WRITE_FAILED;
    files_output* out = nullptr;
    int error = -1;
};

// Opens `name` for `conversion` with `input` held against it and the
// input's first bytes `start` (nullptr: not known). `error` starts at -1,
// so that a reason left unset shows.
Opened open_c(const fs::path& name, intptr_t input = FILES_NO_INPUT,
              files_conversion conversion = FILES_PACK, const Bytes* start = nullptr) {
    Opened o;
    o.status = files_output_open(name.c_str(), conversion, input,
                                 start != nullptr ? start->data() : nullptr,
                                 start != nullptr ? start->size() : 0, &o.out, &o.error);
    return o;
}

// Opens `name` with no input; the test fails unless it opened.
files_output* open_output(const fs::path& name) {
    const Opened o = open_c(name);
    EXPECT_EQ(o.status, FILES_OK);
    EXPECT_EQ(o.error, 0);
    return o.out;
}

int write(files_output* out, const Bytes& bytes) {
    const rast_writer w = files_output_writer(out);
    return w.write(w.user, bytes.data(), bytes.size());
}

class OutputC : public ::testing::Test {
  protected:
    void TearDown() override {
        files::clear_fault_plan();
        test::fail_allocations_of(0);
    }
    test::ScratchDir dir;
};

TEST_F(OutputC, ANewOutputIsWrittenAndCommitted) {
    files_output* out = open_output(dir / "new.pcx");
    ASSERT_NE(out, nullptr);
    // Nothing under the name until the commit.
    EXPECT_FALSE(fs::exists(dir / "new.pcx"));
    EXPECT_EQ(write(out, kNew), 0);
    EXPECT_EQ(files_output_commit(out), FILES_OK);
    EXPECT_EQ(test::read_file(dir / "new.pcx"), kNew);
    EXPECT_EQ(listing(dir), std::set<std::string>{"new.pcx"});
}

TEST_F(OutputC, TheCodecStreamsThroughTheWriterAndRewindsIt) {
    const Bytes bitmap =
        test::concat({test::hex("01 00 01 00 10 00 03 00"), test::repeat(0xA5, 6)});
    uint8_t* expected = nullptr;
    size_t expected_size = 0;
    ASSERT_EQ(rast_pack(bitmap.data(), bitmap.size(), nullptr, &expected, &expected_size), RAST_OK);
    struct Memory {
        const Bytes* bytes;
        size_t at = 0;
    } memory{&bitmap};
    const rast_reader reader{[](void* user, uint8_t* buffer, size_t capacity) {
                                 auto* m = static_cast<Memory*>(user);
                                 const size_t n = std::min(capacity, m->bytes->size() - m->at);
                                 std::copy_n(m->bytes->data() + m->at, n, buffer);
                                 m->at += n;
                                 return n;
                             },
                             &memory};
    files_output* out = open_output(dir / "packed.pcx");
    ASSERT_NE(out, nullptr);
    const rast_writer writer = files_output_writer(out);
    EXPECT_EQ(rast_pack_stream(&reader, &writer, nullptr), RAST_OK);
    EXPECT_EQ(files_output_commit(out), FILES_OK);
    EXPECT_EQ(test::read_file(dir / "packed.pcx"), Bytes(expected, expected + expected_size));
    rast_free(expected);
}

TEST_F(OutputC, AnOutputThatIsTheInputIsRefused) {
    test::write_file(dir / "in.icn", kOld);
    test::write_file(dir / "other.icn", kOld);
    const int input = ::open((dir / "in.icn").c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    for (const char* same : {"in.icn", "./in.icn"}) {
        const Opened o = open_c(dir.path() / same, input);
        EXPECT_EQ(o.status, FILES_SAME_FILE) << same;
        EXPECT_EQ(o.out, nullptr);
        // No call of the system failed: there is no reason to give.
        EXPECT_EQ(o.error, 0);
    }
    // Another file, with the input held against it, opens.
    const Opened other = open_c(dir / "other.icn", input);
    ASSERT_EQ(other.status, FILES_OK);
    EXPECT_EQ(write(other.out, kNew), 0);
    EXPECT_EQ(files_output_commit(other.out), FILES_OK);
    // The input is still open and read: the check did not close it.
    uint8_t first = 0;
    EXPECT_EQ(::read(input, &first, 1), 1);
    ::close(input);
    EXPECT_EQ(test::read_file(dir / "in.icn"), kOld);
    EXPECT_EQ(test::read_file(dir / "other.icn"), kNew);
}

// The input's first bytes, as the caller gives them, against what lies
// under the output name: the programs' rules for a pair of names given the
// wrong way round (decision.hpp), with no reason from the system.
TEST_F(OutputC, NamesTheWrongWayRoundAreRefused) {
    Bytes pcx(128, 0);
    pcx[0] = 0x0A;
    pcx[2] = 1;
    const Bytes bitmap = test::hex("01 00 01 00 08 00 01 00 55");
    test::write_file(dir / "img.pcx", pcx);
    test::write_file(dir / "img.icn", bitmap);
    const struct {
        const char* what;
        files_conversion conversion;
        const char* output;
        const Bytes* start;
        files_status status;
    } cases[] = {
        {"crop over a PCX file", FILES_CROP, "img.pcx", &bitmap, FILES_NAMES_SWAPPED},
        {"crop over a PCX file, input not known", FILES_CROP, "img.pcx", nullptr,
         FILES_NAMES_SWAPPED},
        {"crop over a bitmap", FILES_CROP, "img.icn", &pcx, FILES_OK},
        {"pack from a PCX file over a bitmap", FILES_PACK, "img.icn", &pcx, FILES_NAMES_SWAPPED},
        {"pack, input not known, over a bitmap", FILES_PACK, "img.icn", nullptr, FILES_OK},
        {"pack from a bitmap over a bitmap", FILES_PACK, "img.icn", &bitmap, FILES_OK},
        {"pack from a PCX file over a PCX file", FILES_PACK, "img.pcx", &pcx, FILES_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Opened o = open_c(dir / c.output, FILES_NO_INPUT, c.conversion, c.start);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.error, 0);
        EXPECT_EQ(o.out != nullptr, c.status == FILES_OK);
        files_output_discard(o.out);
        EXPECT_EQ(test::read_file(dir / "img.pcx"), pcx);
        EXPECT_EQ(test::read_file(dir / "img.icn"), bitmap);
        EXPECT_EQ(listing(dir), (std::set<std::string>{"img.icn", "img.pcx"}));
    }
}

TEST_F(OutputC, AnOutputThatCannotBeOpenedSaysWhy) {
    Opened o = open_c(dir / "missing" / "x.pcx");
    EXPECT_EQ(o.status, FILES_CANNOT_OPEN);
    EXPECT_EQ(o.error, ENOENT);
    o = open_c(dir.path());
    EXPECT_EQ(o.status, FILES_CANNOT_OPEN);
    EXPECT_EQ(o.error, EISDIR);
    EXPECT_EQ(o.out, nullptr);
    // Memory that runs out when the handle is made, after the temporary
    // file was: the file is removed.
    test::write_file(dir / "kept.pcx", kOld);
    test::fail_allocations_of(sizeof(files_output));
    o = open_c(dir / "kept.pcx");
    test::fail_allocations_of(0);
    EXPECT_EQ(o.status, FILES_CANNOT_OPEN);
    EXPECT_EQ(o.error, ENOMEM);
    EXPECT_EQ(o.out, nullptr);
    EXPECT_EQ(test::read_file(dir / "kept.pcx"), kOld);
    EXPECT_EQ(listing(dir), std::set<std::string>{"kept.pcx"});
}

// The reason given with FILES_CANNOT_OPEN is the system's: where the rules
// refuse a name that the system would open (a link planted in a shared
// sticky folder, which the kernel follows with fs.protected_symlinks at
// 0), there is none; where the system refuses, its errno.
TEST_F(OutputC, TheReasonIsTheSystemsOnly) {
    NEEDS(::geteuid() == 0, "planting another user's link needs root");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    test::write_file(dir / "victim", kOld);
    fs::create_symlink(dir / "victim", dir / "shared/out");
    ASSERT_EQ(::lchown((dir / "shared/out").c_str(), test::kNobody, test::kNogroup), 0);
    const Opened planted = open_c(dir / "shared/out");
    EXPECT_EQ(planted.status, FILES_CANNOT_OPEN);
    EXPECT_EQ(planted.error, 0);
    EXPECT_EQ(test::read_file(dir / "victim"), kOld);
    // Root's file, that nobody may not write, in a folder where nobody may
    // make files.
    fs::create_directory(dir / "open");
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    test::write_file(dir / "open/roots", kOld);
    ASSERT_EQ(::chmod((dir / "open/roots").c_str(), 0644), 0);
    struct Status {
        files_status status;
        int error;
    };
    const auto as_nobody = test::as_nobody([&] {
        const Opened o = open_c(dir / "open/roots");
        files_output_discard(o.out);
        return Status{o.status, o.error};
    });
    ASSERT_TRUE(as_nobody);
    EXPECT_EQ(as_nobody->status, FILES_CANNOT_OPEN);
    EXPECT_EQ(as_nobody->error, EACCES);
    EXPECT_EQ(test::read_file(dir / "open/roots"), kOld);
}

// Each failing call of a run over an existing output: the writer or the
// commit reports it, and the output keeps what it had, with no temporary
// file left.
TEST_F(OutputC, EveryFailureLeavesTheOutputAsItWas) {
    struct Case {
        const char* what;
        files::Call call;
        bool write_fails;  // else the commit fails
    };
    const Case cases[] = {
        {"write", files::Call::write, true},
        {"close", files::Call::close, false},
        {"rename", files::Call::rename, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir / "out.pcx", kOld);
        files_output* out = open_output(dir / "out.pcx");
        ASSERT_NE(out, nullptr);
        files::set_fault_plan({{c.call}, 1, files::Fault::fail});
        EXPECT_EQ(write(out, kNew) != 0, c.write_fails);
        // After a failed write even a commit whose calls all succeed fails.
        EXPECT_EQ(files_output_commit(out), FILES_WRITE_FAILED);
        EXPECT_TRUE(files::fault_fired());
        files::clear_fault_plan();
        EXPECT_EQ(test::read_file(dir / "out.pcx"), kOld);
        EXPECT_EQ(listing(dir), std::set<std::string>{"out.pcx"});
    }
}

TEST_F(OutputC, RewindGoesBackOrSaysItCannot) {
    files_output* out = open_output(dir / "out.pcx");
    ASSERT_NE(out, nullptr);
    const rast_writer w = files_output_writer(out);
    EXPECT_EQ(write(out, kOld), 0);
    EXPECT_EQ(w.rewind(w.user), 0);
    EXPECT_EQ(write(out, test::hex("4E")), 0);
    files::set_fault_plan({{files::Call::seek}, 1, files::Fault::fail});
    EXPECT_NE(w.rewind(w.user), 0);
    files::clear_fault_plan();
    EXPECT_EQ(files_output_commit(out), FILES_WRITE_FAILED);
    EXPECT_FALSE(fs::exists(dir / "out.pcx"));
    EXPECT_TRUE(listing(dir).empty());
    // Written over from the start, and committed.
    out = open_output(dir / "out.pcx");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write(out, kOld), 0);
    EXPECT_EQ(files_output_writer(out).rewind(out), 0);
    EXPECT_EQ(write(out, test::hex("4E")), 0);
    EXPECT_EQ(files_output_commit(out), FILES_OK);
    EXPECT_EQ(test::read_file(dir / "out.pcx"), test::hex("4E 6C 64"));
}

TEST_F(OutputC, ADiscardedOutputLeavesTheNameAsItWas) {
    test::write_file(dir / "out.pcx", kOld);
    files_output* out = open_output(dir / "out.pcx");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write(out, kNew), 0);
    EXPECT_EQ(listing(dir).size(), 2u);  // the output and its temporary file
    files_output_discard(out);
    files_output_discard(nullptr);
    EXPECT_EQ(test::read_file(dir / "out.pcx"), kOld);
    EXPECT_EQ(listing(dir), std::set<std::string>{"out.pcx"});
}

extern "C" void caller_handler(int) {}

// Whether opening and committing an output leaves the handler that the
// caller set for each interrupting signal where it was: 0 when it does.
// Run in a fresh process, where no output has been opened before; its
// scratch folder is its own, and gone before the process ends.
int handlers_moved() {
    struct sigaction mine {};
    mine.sa_handler = caller_handler;
    sigemptyset(&mine.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &mine, nullptr);
    const test::ScratchDir dir;
    const Opened o = open_c(dir / "out.pcx");
    if (o.status != FILES_OK)
        return 2;
    files_output_commit(o.out);
    int moved = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        moved += now.sa_handler != caller_handler;
    }
    return moved;
}

// Not a test of the fixture: the process that the death test starts
// would leave the fixture's folder behind.
TEST(OutputCSignals, TheCallersSignalHandlersAreLeftAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(handlers_moved()), ::testing::ExitedWithCode(0), "");
}

// A command's process (rastpicture's) after files_output_end_on_interrupt():
// an interrupt while its output is being written removes the temporary
// file and ends the process by the signal, the old output untouched; an
// ignored signal stays ignored and the run goes on. Each run is a child of
// its own, whose signals are set as a command's, so that this process
// keeps its own.
TEST_F(OutputC, AfterEndOnInterruptAnInterruptRemovesTheTemporaryFile) {
    for (const bool ignored : {false, true}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(ignored ? "ignored " : "") + "signal " + std::to_string(sig));
            test::write_file(dir / "out.pcx", kOld);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (const int s : {SIGINT, SIGTERM, SIGHUP})
                    ::signal(s, s == sig && ignored ? SIG_IGN : SIG_DFL);
                files_output_end_on_interrupt();
                files_output* out = nullptr;
                int error = 0;
                if (files_output_open((dir / "out.pcx").c_str(), FILES_PACK, FILES_NO_INPUT,
                                      nullptr, 0, &out, &error) != FILES_OK ||
                    write(out, kNew) != 0)
                    ::_exit(2);
                // Two files now: the output and its temporary file.
                if (listing(dir).size() != 2)
                    ::_exit(3);
                ::raise(sig);
                // A run the signal does not end finishes as a command's
                // does, through exit().
                std::exit(files_output_commit(out) == FILES_OK ? 0 : 4);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (ignored) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
                EXPECT_EQ(test::read_file(dir / "out.pcx"), kNew);
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
                EXPECT_EQ(test::read_file(dir / "out.pcx"), kOld);
            }
            EXPECT_EQ(listing(dir), std::set<std::string>{"out.pcx"});
        }
    }
}

// "o3_14": the name that thread 3 gives its 15th output.
std::string numbered(int thread, int i) {
    std::string name = "o";
    name += std::to_string(thread);
    name += '_';
    name += std::to_string(i);
    return name;
}

TEST_F(OutputC, ThreadsOpenOutputsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                const fs::path name = dir / numbered(t, i);
                const Opened o = open_c(name);
                if (o.status != FILES_OK)
                    continue;  // counted as missing below
                files_output* out = o.out;
                const Bytes bytes(static_cast<size_t>(t + i + 1), static_cast<uint8_t>(t));
                if (write(out, bytes) == 0)
                    files_output_commit(out);
                else
                    files_output_discard(out);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(listing(dir).size(), static_cast<size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(test::read_file(dir / numbered(t, i)),
                      Bytes(static_cast<size_t>(t + i + 1), static_cast<uint8_t>(t)));
}

}  // namespace
}  // namespace rast
