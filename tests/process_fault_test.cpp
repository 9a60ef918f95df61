// Failures that only a real process meets: an output that cannot be
// rewound (a FIFO) and a standard error that cannot be written. Each run
// goes through timeout(1), so that a program that hangs fails the test
// instead of stopping the suite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/bitmap_header.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::Bytes;

// timeout's own status when it had to stop the program.
constexpr int kTimedOut = 124;

test::RunResult run_bounded(const std::vector<std::string>& command, const test::ScratchDir& dir) {
    std::vector<std::string> args = {"--kill-after=5", "60"};
    args.insert(args.end(), command.begin(), command.end());
    return test::run_program("/usr/bin/timeout", args, dir.path());
}

TEST(ProcessFaults, OutputToAFifoCannotBeRewound) {
    test::ScratchDir dir;
    const auto header = BitmapHeader{16, 4}.bytes();
    test::write_file(dir / "in.icn", test::concat({Bytes(header.begin(), header.end()),
                                                   test::hex("00 00 FF FF C0 C0 12 34")}));
    ASSERT_EQ(::mkfifo((dir / "out.pcx").c_str(), 0600), 0);
    // The read side is open before rastpack opens the write side, so its
    // open does not wait; what it writes (far less than a pipe holds) waits
    // in the pipe. Then the rewind to write the header again fails.
    const int reader = ::open((dir / "out.pcx").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const test::RunResult r = run_bounded({test::rastpack_path(), "in.icn", "out.pcx"}, dir);
    uint8_t got[512];
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PCX file write error.\n");
    // What reached the pipe was the first header and the rows, no more.
    ASSERT_GT(n, 128);
    EXPECT_EQ(got[0], 0x0A);
    EXPECT_LT(n, 128 + 16);
}

TEST(ProcessFaults, FailingRunWithStandardErrorFullEnds) {
    test::ScratchDir dir;
    // The message cannot be written anywhere: the run must still end, with
    // status 1, and not retry the write for ever.
    const std::string to_full = "exec \"$0\" \"$@\" 2>/dev/full";
    const std::vector<std::vector<std::string>> runs = {
        {test::rastpack_path(), "missing.icn", "out.pcx"},
        {test::rastpack_path(), "only-one"},
        {test::rastcrop_path(), "missing.pcx", "out.icn"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> command = {"/bin/sh", "-c", to_full};
        command.insert(command.end(), run.begin(), run.end());
        const test::RunResult r = run_bounded(command, dir);
        EXPECT_NE(r.status, kTimedOut) << run[1];
        EXPECT_EQ(r.status, 1) << run[1];
    }
}

TEST(ProcessFaults, RunsWithTheStandardDescriptorsClosed) {
    // With standard input and output closed, the files the programs open
    // get descriptors 0 and 1: those are files like any other.
    test::ScratchDir dir;
    const auto header = BitmapHeader{16, 2}.bytes();
    const Bytes icn = test::concat({Bytes(header.begin(), header.end()), test::hex("C5 C5 00 41")});
    test::write_file(dir / "in.icn", icn);
    const std::string closed = "exec \"$0\" \"$@\" <&- >&-";
    test::RunResult r =
        run_bounded({"/bin/sh", "-c", closed, test::rastpack_path(), "in.icn", "out.pcx"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_bounded({"/bin/sh", "-c", closed, test::rastcrop_path(), "out.pcx", "back.icn"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir / "back.icn"), icn);
}

}  // namespace
}  // namespace rast
