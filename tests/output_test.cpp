// What a failed run leaves: every failure of both programs, run once over an
// existing output and once where there is none. The old file keeps its
// bytes, a missing one stays missing (no empty or partial file), and no
// temporary file is left in the folder. A run that succeeds replaces the
// old file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/bitmap_header.hpp"
#include "support/pcx_builder.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::hex;

const Bytes kOld = hex("6F 6C 64 0A");  // "old\n"

std::set<std::string> listing(const test::ScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

struct Row {
    const char* what;
    bool rastpack;  // else rastcrop
    std::vector<std::string> args;
    std::string output;  // the output name as the program completes it
    const char* message;
    bool linux_only = false;  // needs /proc
};

Bytes icn_16x4() {
    const auto h = BitmapHeader{16, 4}.bytes();
    return test::concat({Bytes(h.begin(), h.end()), hex("00 00 FF FF C0 C0 12 34")});
}

Bytes pcx_with_encoding(uint8_t encoding) {
    return test::PcxHeaderBuilder().size(1, 1).bytes_per_line(1).encoding(encoding).bytes(
        test::hex("C2 55"));
}

TEST(FailedRuns, LeaveTheOutputAsTheyFoundIt) {
    const Row rows[] = {
        {"usage", true, {"-Q", "in.icn", "o.pcx"}, "o.pcx", "usage"},
        {"no input", true, {"missing.icn", "o.pcx"}, "o.pcx", "file not found."},
        {"X size", true, {"-X-5", "raw.icn", "o.pcx"}, "o.pcx", "X size out of range."},
        {"Y size", true, {"-Y0", "raw.icn", "o.pcx"}, "o.pcx", "Y size out of range."},
        {"width 0", true, {"-X0", "raw.icn", "o.pcx"}, "o.pcx", "memory not enough"},
        {"read error", true, {"/proc/self/mem", "o.pcx"}, "o.pcx", "file read error.", true},
        {"default extension", true, {"-X0", "raw.icn", "o"}, "o.PCX", "memory not enough"},
        {"usage", false, {"in.pcx", "o.icn", "third"}, "o.icn", "usage"},
        {"no input", false, {"missing.pcx", "o.icn"}, "o.icn", "PCX file not found."},
        {"short header", false, {"short.pcx", "o.icn"}, "o.icn", "File read error."},
        {"empty input", false, {"empty.pcx", "o.icn"}, "o.icn", "File read error."},
        {"encoding 0", false, {"rle0.pcx", "o.icn"}, "o.icn", "PCX file format error."},
        {"read error", false, {"/proc/self/./mem", "o.icn"}, "o.icn", "File read error.", true},
        {"default extension", false, {"rle0.pcx", "o"}, "o.ICN", "PCX file format error."},
    };
    test::ScratchDir dir;
    test::write_file(dir / "in.icn", icn_16x4());
    test::write_file(dir / "raw.icn", hex("00 11 22"));
    test::write_file(dir / "in.pcx", pcx_with_encoding(1));
    test::write_file(dir / "short.pcx", Bytes(127, 1));
    test::write_file(dir / "empty.pcx", {});
    test::write_file(dir / "rle0.pcx", pcx_with_encoding(0));
    const bool have_proc = test::posix_system() && fs::exists("/proc/self/mem");
    for (const Row& row : rows) {
        if (row.linux_only && !have_proc)
            continue;  // the same rows run on Linux; elsewhere there is no /proc
        const std::string program = row.rastpack ? test::rastpack_path() : test::rastcrop_path();
        for (bool existing : {true, false}) {
            SCOPED_TRACE(std::string(row.rastpack ? "rastpack: " : "rastcrop: ") + row.what +
                         (existing ? ", over an old output" : ", no output before"));
            if (existing)
                test::write_file(dir / row.output, kOld);
            else
                fs::remove(dir / row.output);
            const auto before = listing(dir);
            const test::RunResult r = test::run_program(program, row.args, dir.path());
            EXPECT_EQ(r.status, 1);
            if (std::string(row.message) == "usage") {
                EXPECT_EQ(r.err.rfind(" usage: ", 0), 0u) << r.err;
            } else {
                EXPECT_EQ(r.err, std::string(row.message) + "\n");
            }
            EXPECT_EQ(listing(dir), before);
            if (existing) {
                EXPECT_EQ(test::read_file(dir / row.output), kOld);
            }
        }
    }
}

TEST(FailedRuns, SameFileIsRefusedBeforeAnythingIsCreated) {
    test::ScratchDir dir;
    test::write_file(dir / "in.icn", icn_16x4());
    test::write_file(dir / "in.pcx", pcx_with_encoding(1));
    const auto before = listing(dir);
    test::RunResult r = test::run_program(test::rastpack_path(), {"in.icn", "in.icn"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "input and output are the same file.\n");
    r = test::run_program(test::rastcrop_path(), {"in.pcx", "./in.pcx"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "input and output are the same file.\n");
    EXPECT_EQ(listing(dir), before);
    EXPECT_EQ(test::read_file(dir / "in.icn"), icn_16x4());
    EXPECT_EQ(test::read_file(dir / "in.pcx"), pcx_with_encoding(1));
}

TEST(GoodRuns, ReplaceTheOldFileWhole) {
    // An old output longer than the new one: nothing of it may be left at
    // the end. The folder holds no other new name afterwards.
    test::ScratchDir dir;
    test::write_file(dir / "in.icn", icn_16x4());
    test::write_file(dir / "o.pcx", Bytes(5000, 0xEE));
    const auto before = listing(dir);
    ASSERT_EQ(test::run_program(test::rastpack_path(), {"in.icn", "o.pcx"}, dir.path()).status, 0);
    const Bytes pcx = test::read_file(dir / "o.pcx");
    EXPECT_LT(pcx.size(), 200u);
    EXPECT_EQ(pcx[0], 0x0A);
    test::write_file(dir / "back.icn", Bytes(5000, 0xEE));
    ASSERT_EQ(test::run_program(test::rastcrop_path(), {"o.pcx", "back.icn"}, dir.path()).status,
              0);
    EXPECT_EQ(test::read_file(dir / "back.icn"), icn_16x4());
    auto after = before;
    after.insert("back.icn");
    EXPECT_EQ(listing(dir), after);
}

}  // namespace
}  // namespace rast
