// rastinfo as a process: the block it prints for each kind of file, its
// verdicts and exit status, files written by netpbm and Pillow, files whose
// band table was damaged on purpose, and files that are empty, short, cut,
// garbage or claim a huge size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform.hpp"
#include "program_test.hpp"
#include "rast/rast.hpp"
#include "rastinfo.hpp"

namespace rast {
namespace {

using test::Bytes;

class Rastinfo : public test::ProgramTest {
  protected:
    Rastinfo() : ProgramTest(test::rastinfo_path()) {}

    // rastinfo on one file holding `bytes`.
    test::RunResult info(const Bytes& bytes) {
        write("f", bytes);
        return run({"f"});
    }

    // Peak memory of a run on a tiny file, for comparison: whatever a file
    // holds or claims, rastinfo must take no more than 1 MiB beyond it.
    long tiny_rss_kib() {
        write("tiny", test::hex("01 00 01 00 08 00 01 00 55"));
        return run({"tiny"}).max_rss_kib;
    }
};

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

Bytes with_header(uint16_t width, uint16_t height, size_t data_bytes) {
    Bytes b = test::hex("01 00 01 00 00 00 00 00");
    put16(b, 4, width);
    put16(b, 6, height);
    b.resize(8 + data_bytes, 0x5A);
    return b;
}

// 130 rows of one byte 11 each: two bands of 64 bytes, two rows unrecorded.
Bytes rastpack_file() {
    return pack(Bytes(130, 0x11), {8, 130});
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(Rastinfo, BlockOfARastpackFile) {
    const test::RunResult r = info(rastpack_file());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "file: f\n"
              "format: PCX\n"
              "manufacturer: 0x0A\n"
              "version: 5\n"
              "encoding: 1 (run-length)\n"
              "bits-per-pixel: 1\n"
              "planes: 1\n"
              "window: 0 0 7 129\n"
              "width: 8\n"
              "height: 130\n"
              "bytes-per-line: 1\n"
              "palette-info: 1\n"
              "palette: 000000 FFFFFF 000000 000000 000000 000000 000000 000000 000000 000000 "
              "000000 000000 000000 000000 000000 000000\n"
              "resolution: 640 200\n"
              "band-marker: PCXX\n"
              "bands-recorded: 2\n"
              "band 0: rows 0-63 offset 128 size 64\n"
              "band 1: rows 64-127 offset 192 size 64\n"
              "packed-bytes: 130\n"
              "decoded-bytes: 130\n"
              "scan-lines: 130\n"
              "cut-line-bytes: 0\n"
              "data-end: at a packet boundary\n"
              "rows-not-recorded: 128-129\n"
              "check: consistent\n");
}

TEST_F(Rastinfo, BlockOfABitmapFile) {
    const test::RunResult r = info(with_header(17, 5, 15));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "file: f\n"
              "format: bitmap\n"
              "header: yes\n"
              "width: 17\n"
              "height: 5\n"
              "bytes-per-row: 3\n"
              "data-bytes: 15\n"
              "complete-rows: 5\n"
              "cut-row-bytes: 0\n"
              "check: consistent\n");
}

struct Case {
    const char* what;
    Bytes file;
    int status;
    std::vector<std::string> lines;  // each must be in the block
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

Bytes damaged(size_t at, uint16_t value) {
    Bytes b = rastpack_file();
    put16(b, at, value);
    return b;
}

Bytes cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

Bytes pcx_header(uint8_t encoding, uint16_t bytes_per_line, bool marker) {
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[2] = encoding;
    put16(b, 66, bytes_per_line);
    if (marker) {
        b[74] = 'P';
        b[75] = 'C';
        b[76] = 'X';
        b[77] = 'X';
    }
    return b;
}

Bytes huge_claim_pcx() {
    Bytes b = pcx_header(1, 0xFFFF, true);
    put16(b, 8, 0xFFFF);
    put16(b, 10, 0xFFFE);
    for (size_t k = 0; k < 25; ++k)
        put16(b, 78 + 2 * k, 0xFFFF);
    b.insert(b.end(), {0xFF, 0x00, 0xFF});
    return b;
}

Bytes garbage(uint8_t first, size_t size) {
    std::mt19937 rng(7);
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    b[0] = first;
    b[2] = 0x07;
    return b;
}

class RastinfoCases : public Rastinfo, public ::testing::WithParamInterface<Case> {};

TEST_P(RastinfoCases, Verdict) {
    const Case& c = GetParam();
    const test::RunResult r = info(c.file);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    for (const std::string& line : c.lines)
        EXPECT_TRUE(has_line(r.out, line)) << "missing \"" << line << "\" in\n" << r.out;
    // Wine reports no peak memory for a finished process.
    if (test::posix_system()) {
        EXPECT_LT(r.max_rss_kib, tiny_rss_kib() + 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RastinfoCases,
    ::testing::Values(
        Case{"slot raised",
             damaged(80, 65),
             1,
             {"band 1: rows 64-127 offset 192 size 65",
              "check: band 1 (rows 64-127) recorded 65 bytes, found 64"}},
        Case{"slot lowered",
             damaged(78, 3),
             1,
             {"band 1: rows 64-127 offset 131 size 64",
              "check: band 0 (rows 0-63) recorded 3 bytes, found 64"}},
        Case{"slot past the end of the file",
             damaged(78, 0xFFFF),
             1,
             {"check: band 0 (rows 0-63) recorded 65535 bytes, found 64"}},
        Case{"empty slot between recorded ones",
             damaged(78, 0),
             0,
             {"bands-recorded: 0", "rows-not-recorded: 0-129",
              "check: consistent, no band recorded"}},
        Case{"marker damaged",
             damaged(74, 0x5858),
             0,
             {"band-marker: absent", "bands-recorded: 0", "check: consistent, no band table"}},
        Case{"cut inside band 1",
             cut(rastpack_file(), 128 + 64 + 10),
             1,
             {"scan-lines: 74", "rows-not-recorded: none",
              "check: band 1 (rows 64-127) recorded 64 bytes, found the data ends after 10 of "
              "its 64 scan lines (10 bytes)"}},
        Case{"rastpack file whose last row, in a recorded band, was cut short",
             pack(Bytes(63 * 3 + 1, 0x44), {24, 64}),
             0,
             {"bands-recorded: 1", "scan-lines: 63", "cut-line-bytes: 1", "check: consistent"}},
        Case{"cut behind a count byte",
             test::concat({pcx_header(1, 2, false), test::hex("C3 01 C5")}),
             0,
             {"packed-bytes: 3", "decoded-bytes: 3", "scan-lines: 1", "cut-line-bytes: 1",
              "data-end: inside a packet (a count byte without its value)",
              "rows-not-recorded: 0-1"}},
        Case{"header alone",
             pcx_header(1, 1, true),
             0,
             {"packed-bytes: 0", "scan-lines: 0", "rows-not-recorded: none",
              "check: consistent, no band recorded"}},
        Case{"not run-length",
             pcx_header(0, 1, true),
             1,
             {"encoding: 0 (not run-length)", "check: not run-length encoded (encoding 0)"}},
        Case{"bytes per line 0 under a table",
             damaged(66, 0),
             1,
             {"scan-lines: 0", "check: band 0 (rows 0-63) recorded 64 bytes, found 0"}},
        Case{"huge-claim PCX",
             huge_claim_pcx(),
             1,
             {"width: 0", "height: 65535", "window: 0 0 65535 65534", "bands-recorded: 25",
              "band 24: rows 1536-1599 offset 1572968 size 65535",
              "check: band 0 (rows 0-63) recorded 65535 bytes, found the data ends after 0 of "
              "its 64 scan lines (2 bytes)"}},
        Case{"huge-claim bitmap",
             with_header(65535, 65535, 10),
             1,
             {"bytes-per-row: 8192",
              "check: the header gives 65535 rows, the data holds 0 complete rows and a cut "
              "row of 10 bytes"}},
        Case{
            "bitmap with more rows than its height",
            with_header(8, 2, 5),
            1,
            {"complete-rows: 5", "check: the header gives 2 rows, the data holds 5 complete rows"}},
        Case{"bitmap of height 0",
             with_header(8, 0, 0),
             1,
             {"check: the header gives a size of 8 x 0, which rastpack refuses"}},
        Case{"bitmap with its rows and a cut one",
             with_header(16, 2, 5),
             1,
             {"complete-rows: 2", "cut-row-bytes: 1",
              "check: the header gives 2 rows, the data holds 2 complete rows and a cut row of "
              "1 bytes"}},
        Case{"bitmap of width 0",
             with_header(0, 3, 2),
             1,
             {"bytes-per-row: 0",
              "check: the header gives a size of 0 x 3, which rastpack refuses"}},
        Case{"empty file", {}, 1, {"format: bitmap", "header: no", "check: empty file"}},
        Case{"short, begins like PCX",
             garbage(0x0A, 127),
             1,
             {"format: bitmap", "data-bytes: 127",
              "check: cut short: begins with 0x0A like a PCX file but holds only 127 of the 128 "
              "header bytes"}},
        Case{"short bitmap header",
             test::hex("01 00 01 00 08"),
             0,
             {"header: no", "width: none", "bytes-per-row: 80 (at rastpack's default width of 640)",
              "complete-rows: 0", "cut-row-bytes: 5",
              "check: consistent, no header (no size to check)"}},
        Case{"garbage",
             garbage(0x33, 5000),
             0,
             {"format: bitmap", "complete-rows: 62", "cut-row-bytes: 40"}},
        Case{"garbage that begins like PCX",
             garbage(0x0A, 5000),
             1,
             {"format: PCX", "check: not run-length encoded (encoding 7)"}}));

TEST_F(Rastinfo, LargeFileInConstantMemory) {
    // 2032 x 6000 of noise: about 3 MB of packets, decoded to the end. The
    // image is freed before the run: a child process starts as a copy of
    // this one, and its peak memory counts that copy.
    {
        std::mt19937 rng(3);
        Bytes rows(254 * 6000);
        for (auto& b : rows)
            b = static_cast<uint8_t>(rng());
        write("f", pack(rows, {2032, 6000}));
    }
    const test::RunResult r = run({"f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.out, "scan-lines: 6000")) << r.out;
    EXPECT_TRUE(has_line(r.out, "check: consistent")) << r.out;
    // Wine reports no peak memory for a finished process.
    if (test::posix_system()) {
        EXPECT_LT(r.max_rss_kib, tiny_rss_kib() + 1024);
    }
}

TEST_F(Rastinfo, UnreadableFilesAreReportedAndTheOthersShown) {
    write("a.pcx", rastpack_file());
    write("b.icn", with_header(8, 1, 1));
    std::filesystem::create_directory(dir / "folder");
    const test::RunResult r = run({"a.pcx", "missing", "folder", "b.icn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastinfo: missing: can not open.\nrastinfo: folder: can not open.\n");
    const size_t gap = r.out.find("\n\nfile: b.icn\n");
    ASSERT_NE(gap, std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("file: a.pcx\n", 0), 0u);
    EXPECT_EQ(r.out.find("file: missing"), std::string::npos);
}

TEST_F(Rastinfo, StatusIsOneWhenAnyFileIsInconsistent) {
    write("good", rastpack_file());
    write("bad", damaged(80, 1));
    EXPECT_EQ(run({"good", "good"}).status, 0);
    const test::RunResult r = run({"bad", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has_line(r.out, "file: good"));
}

TEST_F(Rastinfo, UsageWithoutNames) {
    expect_failure(run({}), " usage: rastinfo <filename> ...\n");
}

TEST_F(Rastinfo, FullStandardOutputIsAnError) {
    if (!test::posix_system())
        GTEST_SKIP() << "/bin/sh and /dev/full exist on POSIX systems only";
    write("f", rastpack_file());
    // One block fits the output buffer, and fails when it is written out;
    // twenty fill it, and a write fails on the way.
    for (const char* names : {" f", " f f f f f f f f f f f f f f f f f f f f"}) {
        const test::RunResult r = test::run_program(
            "/bin/sh", {"-c", test::rastinfo_path() + names + " > /dev/full"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rastinfo: standard output: write error.\n");
    }
}

TEST(RastinfoInProcess, ReadErrorIsOneLineAndTheOtherFilesAreShown) {
    test::ScratchDir dir;
    const std::string name = (dir / "a").string();
    test::write_file(name, rastpack_file());
    platform::set_fault_plan({{platform::Call::read}, 1, platform::Fault::fail});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = rastinfo::run({name, name});
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(platform::fault_fired());
    platform::clear_fault_plan();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "rastinfo: " + name + ": read error.\n");
    EXPECT_EQ(out.rfind("file: " + name + "\n", 0), 0u) << out;
    EXPECT_EQ(out.find("file: ", 1), std::string::npos) << out;
    EXPECT_TRUE(has_line(out, "check: consistent")) << out;
}

// ------------------------------------------------------------ peers

// A peer that is missing skips the test, or fails it when CI=true.
bool have_peer(const std::string& check, const std::string& what) {
    const test::RunResult r = test::run_program("/bin/sh", {"-c", check}, ".");
    if (r.status == 0)
        return true;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
        ADD_FAILURE() << what << " is missing (required under CI=true)";
    return false;
}

struct Peer {
    const char* name;
    const char* check;           // exits 0 when the peer is there
    const char* writer;          // writes f.pcx: a 100 x 70 image
    const char* bytes_per_line;  // 13 bytes of pixels, padded or not
};

class RastinfoPeers : public Rastinfo, public ::testing::WithParamInterface<Peer> {};

void PrintTo(const Peer& p, std::ostream* os) {
    *os << p.name;
}

TEST_P(RastinfoPeers, FileWithoutBandTable) {
    const Peer& p = GetParam();
    if (!test::posix_system())
        GTEST_SKIP() << "the peers are Linux programs; the Linux build runs this check";
    if (!have_peer(p.check, p.name))
        GTEST_SKIP() << p.name << " is not installed";
    const test::RunResult w = test::run_program("/bin/sh", {"-c", p.writer}, dir.path());
    ASSERT_EQ(w.status, 0) << w.err;
    const test::RunResult r = run({"f.pcx"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* line :
         {"format: PCX", "manufacturer: 0x0A", "encoding: 1 (run-length)", "bits-per-pixel: 1",
          "planes: 1", "window: 0 0 99 69", "width: 100", "height: 70", "band-marker: absent",
          "bands-recorded: 0", "scan-lines: 70", "rows-not-recorded: 0-69",
          "check: consistent, no band table"}) {
        EXPECT_TRUE(has_line(r.out, line)) << p.name << ": missing \"" << line << "\" in\n"
                                           << r.out;
    }
    EXPECT_TRUE(has_line(r.out, std::string("bytes-per-line: ") + p.bytes_per_line)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Peers, RastinfoPeers,
                         ::testing::Values(Peer{"netpbm",
                                                "command -v pbmmake && command -v ppmtopcx",
                                                "pbmmake -g 100 70 | ppmtopcx > f.pcx", "13"},
                                           Peer{"Pillow", "/usr/bin/python3 -c 'import PIL'",
                                                "/usr/bin/python3 -c \"from PIL import Image; "
                                                "Image.new('1', (100, 70), 1).save('f.pcx')\"",
                                                "14"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rast
