// What a failed run leaves: every failure of both programs, run once over an
// existing output and once where there is none. The old file keeps its
// bytes, a missing one stays missing (no empty or partial file), and no
// temporary file is left in the folder. A run that succeeds replaces the
// old file whole. A pair of names given the wrong way round is refused
// before anything is created.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/files.hpp"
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

// ------------------------------------------------------- names swapped

// A run given its two names the wrong way round is refused before it
// creates anything: rastcrop over a PCX file, rastpack from a PCX file over
// a file that is not one. Every other run goes on as it always did.

const char kCropSwapped[] = "output not replaced: it is a PCX file, so the names look swapped.";
const char kPackSwapped[] =
    "output not replaced: input is a PCX file and output is not, so the names look swapped.";

// The user's pair: img.icn with its bitmap header, and img.pcx. Both
// programs take either: rastcrop reads img.icn too, for its byte 2 is 1.
Bytes img_icn() {
    const auto h = BitmapHeader{64, 20}.bytes();
    Bytes rows(160);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i * 7);
    return test::concat({Bytes(h.begin(), h.end()), rows});
}
Bytes img_pcx() {
    return test::PcxHeaderBuilder().size(16, 4).bytes_per_line(2).bytes(hex("C4 AA C4 55"));
}

// What lies under the output name before a run.
enum class Old {
    none,
    pcx,             // a PCX file
    pcx_encoding_0,  // 128 bytes and more from 0A, but not run-length: no PCX file
    icn,             // a plain bitmap file with its header, 168 bytes
    raw,             // raw rows, no header, 200 bytes
    empty,
    cut_pcx,  // the first 127 bytes of a PCX file: too short to be one
    header,   // a PCX header of 128 bytes and nothing after it
    device,   // the null device, written in place and never read
};

Bytes old_bytes(Old old) {
    const Bytes pcx = test::PcxHeaderBuilder().size(8, 2).bytes_per_line(1).bytes(hex("C2 0F"));
    switch (old) {
        case Old::pcx:
            return pcx;
        case Old::pcx_encoding_0:
            return test::PcxHeaderBuilder().size(8, 2).bytes_per_line(1).encoding(0).bytes(
                hex("C2 0F"));
        case Old::icn: {
            const auto h = BitmapHeader{32, 40}.bytes();
            return test::concat({Bytes(h.begin(), h.end()), test::repeat(0x3C, 160)});
        }
        case Old::raw:
            return test::repeat(0x55, 200);
        case Old::cut_pcx:
            return Bytes(pcx.begin(), pcx.begin() + 127);
        case Old::header:
            return Bytes(pcx.begin(), pcx.begin() + 128);
        case Old::none:
        case Old::empty:
        case Old::device:
            break;
    }
    return {};
}

// The null device by a name that gets no default extension.
std::string null_device() {
    return test::posix_system() ? "/dev/./null" : "NUL";
}

// Every file in `dir` with its bytes.
std::map<std::string, Bytes> contents(const test::ScratchDir& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] = test::read_file(entry.path());
    return files;
}

// What `program` makes of `input` when the output name is new: what a run
// that goes on must leave under its output name.
Bytes made_into_new_file(const std::string& program, const Bytes& input) {
    test::ScratchDir dir;
    test::write_file(dir / "in.x", input);
    const test::RunResult r = test::run_program(program, {"in.x", "new.x"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return test::read_file(dir / "new.x");
}

struct SwapRow {
    const char* what;
    bool rastpack;  // else rastcrop
    const char* input;
    Old old;
    const char* message;  // nullptr: the run goes on
    const char* output = "out.dat";
    bool linked = false;  // the old output has a second name, so is written in place
};

TEST(SwappedNames, AreRefusedBeforeAnythingIsCreated) {
    const SwapRow rows[] = {
        // rastcrop never writes a PCX file: one under its output name is not its own.
        {"swapped, over a PCX file", false, "img.icn", Old::pcx, kCropSwapped},
        {"swapped, over a hard-linked PCX file", false, "img.icn", Old::pcx, kCropSwapped,
         "out.dat", true},
        {"swapped, over a header of encoding 0", false, "img.icn", Old::pcx_encoding_0, nullptr},
        {"swapped, over a bitmap with header", false, "img.icn", Old::icn, nullptr},
        {"swapped, over raw rows", false, "img.icn", Old::raw, nullptr},
        {"swapped, over an empty file", false, "img.icn", Old::empty, nullptr},
        {"swapped, over 127 bytes of a PCX file", false, "img.icn", Old::cut_pcx, nullptr},
        {"swapped, over a PCX header of 128 bytes", false, "img.icn", Old::header, kCropSwapped},
        {"swapped, to the null device", false, "img.icn", Old::device, nullptr},
        {"into a new file", false, "img.pcx", Old::none, nullptr},
        {"over an earlier output", false, "img.pcx", Old::icn, nullptr},
        {"to the null device", false, "img.pcx", Old::device, nullptr},
        // The same file is told first.
        {"PCX file as its own output", false, "img.pcx", Old::none,
         "input and output are the same file.", "./img.pcx"},
        // rastpack from a PCX file over anything but a PCX file.
        {"swapped, over a PCX file", true, "img.pcx", Old::pcx, nullptr},
        {"swapped, over a header of encoding 0", true, "img.pcx", Old::pcx_encoding_0,
         kPackSwapped},
        {"swapped, over a bitmap with header", true, "img.pcx", Old::icn, kPackSwapped},
        {"swapped, over raw rows", true, "img.pcx", Old::raw, kPackSwapped},
        {"swapped, over hard-linked raw rows", true, "img.pcx", Old::raw, kPackSwapped, "out.dat",
         true},
        {"swapped, over an empty file", true, "img.pcx", Old::empty, kPackSwapped},
        {"swapped, over 127 bytes of a PCX file", true, "img.pcx", Old::cut_pcx, kPackSwapped},
        {"over a PCX header of 128 bytes", true, "img.pcx", Old::header, nullptr},
        {"swapped, to the null device", true, "img.pcx", Old::device, nullptr},
        {"PCX file into a new file", true, "img.pcx", Old::none, nullptr},
        {"127 bytes of a PCX file over a bitmap", true, "cut.pcx", Old::icn, nullptr},
        {"into a new file", true, "img.icn", Old::none, nullptr},
        {"over an earlier output", true, "img.icn", Old::pcx, nullptr},
        {"bitmap over a bitmap", true, "img.icn", Old::icn, nullptr},
        {"to the null device", true, "img.icn", Old::device, nullptr},
    };
    for (const SwapRow& row : rows) {
        const std::string program = row.rastpack ? test::rastpack_path() : test::rastcrop_path();
        SCOPED_TRACE(std::string(row.rastpack ? "rastpack " : "rastcrop ") + row.input + ": " +
                     row.what);
        test::ScratchDir dir;
        test::write_file(dir / "img.icn", img_icn());
        test::write_file(dir / "img.pcx", img_pcx());
        test::write_file(dir / "cut.pcx", old_bytes(Old::cut_pcx));
        const std::string output = row.old == Old::device ? null_device() : row.output;
        if (row.old != Old::none && row.old != Old::device)
            test::write_file(dir / output, old_bytes(row.old));
        if (row.linked)
            fs::create_hard_link(dir / output, dir / "second name");
        const auto before = contents(dir);

        const test::RunResult r = test::run_program(program, {row.input, output}, dir.path());
        auto expected = before;
        if (row.message != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string(row.message) + "\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (row.old != Old::device)
                expected[output] = made_into_new_file(program, before.at(row.input));
            if (row.linked)
                expected["second name"] = expected[output];
        }
        // Both files, and nothing else in the folder: no temporary file.
        EXPECT_EQ(contents(dir), expected);
    }
    // What the runs that go on are held against, for one of them.
    EXPECT_EQ(made_into_new_file(test::rastcrop_path(), img_pcx()),
              hex("01 00 01 00 10 00 04 00 AA AA AA AA 55 55 55 55"));
}

// The look behind it, at what lies under an output's name, through the
// whole open of the output: a PCX file is a whole 128-byte header with its
// two marker bytes, only a plain file is looked into (a file with a second
// name too), and an output that is refused or not committed leaves the
// name as it was.
TEST(SwappedNames, LooksOfWhatLiesUnderAnOutputName) {
    test::ScratchDir dir;
    const Bytes header = test::PcxHeaderBuilder().size(8, 2).bytes_per_line(1).bytes();
    ASSERT_EQ(header.size(), 128u);
    test::write_file(dir / "longer", test::concat({header, test::repeat(0x11, 172)}));
    test::write_file(dir / "header", header);
    test::write_file(dir / "cut", Bytes(header.begin(), header.begin() + 127));
    test::write_file(dir / "short", hex("0A 05 01"));
    test::write_file(dir / "empty", {});
    test::write_file(dir / "linked", header);
    fs::create_hard_link(dir / "linked", dir / "second name");
    test::ScratchDir folder;
    const auto before = contents(dir);
    const struct {
        std::string name;
        files::Plan crop;         // rastcrop's plan for the name
        files::Plan pack_of_pcx;  // rastpack's, from a PCX file
    } cases[] = {
        {"longer", files::Plan::names_swapped, files::Plan::replace},
        {"header", files::Plan::names_swapped, files::Plan::replace},
        {"cut", files::Plan::replace, files::Plan::names_swapped},
        {"short", files::Plan::replace, files::Plan::names_swapped},
        {"empty", files::Plan::replace, files::Plan::names_swapped},
        {"new", files::Plan::create, files::Plan::create},
        {"linked", files::Plan::names_swapped, files::Plan::in_place},
        {folder.path().string(), files::Plan::cannot_open, files::Plan::cannot_open},
        // A device is never read for its looks.
        {null_device(), files::Plan::in_place, files::Plan::in_place},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool absolute = c.name == null_device() || c.name == folder.path().string();
        const std::string name = absolute ? c.name : (dir / c.name).string();
        const files::OpenedOutput crop = files::open_output(name, files::Conversion::crop);
        EXPECT_EQ(crop.plan, c.crop);
        EXPECT_EQ(crop.output.has_value(), !files::refused(c.crop));
        const files::OpenedOutput pack = files::open_output(name, files::Conversion::pack,
                                                            {files::kNoHandle, files::Looks::pcx});
        EXPECT_EQ(pack.plan, c.pack_of_pcx);
    }
    EXPECT_EQ(contents(dir), before);
}

}  // namespace
}  // namespace rast
