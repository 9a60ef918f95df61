// The outputs of files/output_c.h, which the Python module writes through:
// the programs' Output behind a C handle. What the rules themselves do
// with links, devices and folders is tested with the programs
// (output_posix_test) and from Python (python/tests/test_outputs.py); here
// the handle: each status, each failing call, the codec streaming through
// its writer, the caller's signal handlers left alone, and threads opening
// outputs at once.
#include "files/output_c.h"
#include "files/output_handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// Opens `name` with no input; the test fails unless it opened.
rast_output* open_output(const fs::path& name) {
    rast_output* out = nullptr;
    EXPECT_EQ(rast_output_open(name.c_str(), RAST_OUTPUT_NO_INPUT, &out), RAST_OUTPUT_OK);
    return out;
}

int write(rast_output* out, const Bytes& bytes) {
    const rast_writer w = rast_output_writer(out);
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
    rast_output* out = open_output(dir / "new.pcx");
    ASSERT_NE(out, nullptr);
    // Nothing under the name until the commit.
    EXPECT_FALSE(fs::exists(dir / "new.pcx"));
    EXPECT_EQ(write(out, kNew), 0);
    EXPECT_EQ(rast_output_commit(out), RAST_OUTPUT_OK);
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
    rast_output* out = open_output(dir / "packed.pcx");
    ASSERT_NE(out, nullptr);
    const rast_writer writer = rast_output_writer(out);
    EXPECT_EQ(rast_pack_stream(&reader, &writer, nullptr), RAST_OK);
    EXPECT_EQ(rast_output_commit(out), RAST_OUTPUT_OK);
    EXPECT_EQ(test::read_file(dir / "packed.pcx"), Bytes(expected, expected + expected_size));
    rast_free(expected);
}

TEST_F(OutputC, AnOutputThatIsTheInputIsRefused) {
    test::write_file(dir / "in.icn", kOld);
    test::write_file(dir / "other.icn", kOld);
    const int input = ::open((dir / "in.icn").c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    rast_output* out = nullptr;
    for (const char* same : {"in.icn", "./in.icn"}) {
        const fs::path name = dir.path() / same;
        EXPECT_EQ(rast_output_open(name.c_str(), input, &out), RAST_OUTPUT_SAME_FILE) << same;
        EXPECT_EQ(out, nullptr);
    }
    // Another file, with the input held against it, opens.
    EXPECT_EQ(rast_output_open((dir / "other.icn").c_str(), input, &out), RAST_OUTPUT_OK);
    EXPECT_EQ(write(out, kNew), 0);
    EXPECT_EQ(rast_output_commit(out), RAST_OUTPUT_OK);
    // The input is still open and read: the check did not close it.
    uint8_t first = 0;
    EXPECT_EQ(::read(input, &first, 1), 1);
    ::close(input);
    EXPECT_EQ(test::read_file(dir / "in.icn"), kOld);
    EXPECT_EQ(test::read_file(dir / "other.icn"), kNew);
}

TEST_F(OutputC, AnOutputThatCannotBeOpenedSaysWhy) {
    rast_output* out = nullptr;
    EXPECT_EQ(rast_output_open((dir / "missing" / "x.pcx").c_str(), RAST_OUTPUT_NO_INPUT, &out),
              RAST_OUTPUT_CANNOT_OPEN);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(rast_output_open(dir.path().c_str(), RAST_OUTPUT_NO_INPUT, &out),
              RAST_OUTPUT_CANNOT_OPEN);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(out, nullptr);
    // Memory that runs out when the handle is made, after the temporary
    // file was: the file is removed.
    test::write_file(dir / "kept.pcx", kOld);
    test::fail_allocations_of(sizeof(rast_output));
    EXPECT_EQ(rast_output_open((dir / "kept.pcx").c_str(), RAST_OUTPUT_NO_INPUT, &out),
              RAST_OUTPUT_CANNOT_OPEN);
    const int error = errno;
    test::fail_allocations_of(0);
    EXPECT_EQ(error, ENOMEM);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(test::read_file(dir / "kept.pcx"), kOld);
    EXPECT_EQ(listing(dir), std::set<std::string>{"kept.pcx"});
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
        rast_output* out = open_output(dir / "out.pcx");
        ASSERT_NE(out, nullptr);
        files::set_fault_plan({{c.call}, 1, files::Fault::fail});
        EXPECT_EQ(write(out, kNew) != 0, c.write_fails);
        // After a failed write even a commit whose calls all succeed fails.
        EXPECT_EQ(rast_output_commit(out), RAST_OUTPUT_WRITE_FAILED);
        EXPECT_TRUE(files::fault_fired());
        files::clear_fault_plan();
        EXPECT_EQ(test::read_file(dir / "out.pcx"), kOld);
        EXPECT_EQ(listing(dir), std::set<std::string>{"out.pcx"});
    }
}

TEST_F(OutputC, RewindGoesBackOrSaysItCannot) {
    rast_output* out = open_output(dir / "out.pcx");
    ASSERT_NE(out, nullptr);
    const rast_writer w = rast_output_writer(out);
    EXPECT_EQ(write(out, kOld), 0);
    EXPECT_EQ(w.rewind(w.user), 0);
    EXPECT_EQ(write(out, test::hex("4E")), 0);
    files::set_fault_plan({{files::Call::seek}, 1, files::Fault::fail});
    EXPECT_NE(w.rewind(w.user), 0);
    files::clear_fault_plan();
    EXPECT_EQ(rast_output_commit(out), RAST_OUTPUT_WRITE_FAILED);
    EXPECT_FALSE(fs::exists(dir / "out.pcx"));
    EXPECT_TRUE(listing(dir).empty());
    // Written over from the start, and committed.
    out = open_output(dir / "out.pcx");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write(out, kOld), 0);
    EXPECT_EQ(rast_output_writer(out).rewind(out), 0);
    EXPECT_EQ(write(out, test::hex("4E")), 0);
    EXPECT_EQ(rast_output_commit(out), RAST_OUTPUT_OK);
    EXPECT_EQ(test::read_file(dir / "out.pcx"), test::hex("4E 6C 64"));
}

TEST_F(OutputC, ADiscardedOutputLeavesTheNameAsItWas) {
    test::write_file(dir / "out.pcx", kOld);
    rast_output* out = open_output(dir / "out.pcx");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write(out, kNew), 0);
    EXPECT_EQ(listing(dir).size(), 2u);  // the output and its temporary file
    rast_output_discard(out);
    rast_output_discard(nullptr);
    EXPECT_EQ(test::read_file(dir / "out.pcx"), kOld);
    EXPECT_EQ(listing(dir), std::set<std::string>{"out.pcx"});
}

extern "C" void caller_handler(int) {}

// Whether opening and committing an output leaves the handler that the
// caller set for each interrupting signal where it was: 0 when it does.
// Run in a fresh process, where no output has been opened before.
int handlers_moved(const fs::path& name) {
    struct sigaction mine {};
    mine.sa_handler = caller_handler;
    sigemptyset(&mine.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &mine, nullptr);
    rast_output* out = nullptr;
    if (rast_output_open(name.c_str(), RAST_OUTPUT_NO_INPUT, &out) != RAST_OUTPUT_OK)
        return 2;
    rast_output_commit(out);
    int moved = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        moved += now.sa_handler != caller_handler;
    }
    return moved;
}

TEST_F(OutputC, TheCallersSignalHandlersAreLeftAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(handlers_moved(dir / "out.pcx")), ::testing::ExitedWithCode(0), "");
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
                rast_output* out = nullptr;
                if (rast_output_open(name.c_str(), RAST_OUTPUT_NO_INPUT, &out) != RAST_OUTPUT_OK)
                    continue;  // counted as missing below
                const Bytes bytes(static_cast<size_t>(t + i + 1), static_cast<uint8_t>(t));
                if (write(out, bytes) == 0)
                    rast_output_commit(out);
                else
                    rast_output_discard(out);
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
