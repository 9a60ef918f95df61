// rastpack run as a process in a scratch directory: messages, exit status,
// the files each run leaves behind, and the bytes of the PCX file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "rastpack/rastpack.hpp"
#include "support/program_test.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::concat;
using test::hex;
using test::repeat;

// A bitmap header: the marker 01 00 01 00, then width 0x0011 = 17 and height 5, both low byte
// first. A row of 17 pixels takes 3 bytes, so a complete image adds 15 bytes after these eight.
const Bytes kHeader17x5 = hex("01 00 01 00 11 00 05 00");

class Rastpack : public test::ProgramTest {
  protected:
    Rastpack() : ProgramTest(test::rastpack_path()) {}
    test::RunResult pack(const std::vector<std::string>& args) { return run(args); }
    // `output` is the name the file is expected to have on disk, which differs from the name in
    // `args` when the program appends .PCX. The bytes returned are the whole PCX file, header
    // included.
    Bytes pack_ok(const std::vector<std::string>& args, const std::string& output) {
        return run_ok(args, output);
    }
};

// Skips the 128-byte PCX header. The file must be at least that long, or the range would run
// backwards.
Bytes data_of(const Bytes& pcx) {
    return Bytes(pcx.begin() + 128, pcx.end());
}
// Offsets count from the start of the file and `to` is exclusive. Two-byte fields appear low byte
// first: bytes 8 to 11 hold the last column and last row, so 17 x 5 reads "10 00 04 00", which is
// 16 and 4.
std::string field(const Bytes& pcx, size_t from, size_t to) {
    return test::to_hex(Bytes(pcx.begin() + from, pcx.begin() + to));
}

TEST_F(Rastpack, UsageLeavesEverythingAlone) {
    write("in.icn", kHeader17x5);
    write("out.pcx", hex("AA BB"));
    // Too few names, too many names, and switches that are not known. In the last case the value
    // is split from its switch: a bare -X is accepted as a width of 0, so "320" counts as a third
    // name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"in.icn"},
        {"in.icn", "out.pcx", "third"},
        {"-Q", "in.icn", "out.pcx"},
        {"-", "in.icn", "out.pcx"},
        {"", "out.pcx"},
        {"-X", "320", "in.icn", "out.pcx"},
    };
    for (const auto& args : cases) {
        test::RunResult r = pack(args);
        expect_failure(r, rastpack::kUsage);
        // Four lines and the empty line that the message's own newline makes.
        EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n");
    }
    EXPECT_EQ(read("out.pcx"), hex("AA BB"));
    // Just the two files written above: a refused command line must not leave a new or temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(Rastpack, MissingOrUnreadableInputTouchesNoOutput) {
    write("out.pcx", hex("AA BB"));
    fs::create_directory(dir / "adir");
    // "adir" exists but is a directory, and must be reported like a missing file. The output "new"
    // has no dot, so a file created too early would be called new.PCX, which is the name checked
    // after the loop.
    for (const char* input : {"missing.icn", "adir", "missing"}) {
        expect_failure(pack({input, "out.pcx"}), "file not found.");
        expect_failure(pack({input, "new"}), "file not found.");
    }
    EXPECT_EQ(read("out.pcx"), hex("AA BB"));
    EXPECT_FALSE(fs::exists(dir / "new.PCX"));
    // The input name gets no extension: "in" is not "in.PCX" or "in.ICN".
    write("in.ICN", kHeader17x5);
    expect_failure(pack({"in", "out.pcx"}), "file not found.");
}

TEST_F(Rastpack, OutputThatCannotBeCreated) {
    write("in.icn", kHeader17x5);
    expect_failure(pack({"in.icn", "nodir/out.pcx"}), "PCX file can not open.");
    // A directory that already has the output's name must survive the failed run, not be replaced
    // by a file.
    fs::create_directory(dir / "out.pcx");
    expect_failure(pack({"in.icn", "out.pcx"}), "PCX file can not open.");
    EXPECT_TRUE(fs::is_directory(dir / "out.pcx"));
}

TEST_F(Rastpack, SizeFailuresLeaveTheOutputAsItWas) {
    write("raw.icn", hex("00 11 22"));
    write("header.icn", kHeader17x5);
    write("tall0.icn", hex("01 00 01 00 08 00 00 00 FF"));
    write("wide0.icn", hex("01 00 01 00 00 00 05 00 FF"));
    // A width of 0 is reported as "memory not enough", whether it comes from a header, from -X0 or
    // from a value that does not start with a digit, as in "-X=320". Negative widths and those
    // above 65535 are out of range. A height of 0 is out of range too. The value of twenty nines
    // does not fit in 64 bits and must not wrap round to an acceptable width.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-X", "raw.icn", "o.pcx"}, "memory not enough"},
        {{"-X=320", "raw.icn", "o.pcx"}, "memory not enough"},
        {{"-X0", "raw.icn", "o.pcx"}, "memory not enough"},
        {{"wide0.icn", "o.pcx"}, "memory not enough"},
        {{"-X-5", "raw.icn", "o.pcx"}, "X size out of range."},
        {{"-X65536", "raw.icn", "o.pcx"}, "X size out of range."},
        {{"-X99999999999999999999", "raw.icn", "o.pcx"}, "X size out of range."},
        // The width is checked first.
        {{"-X-1", "-Y0", "raw.icn", "o.pcx"}, "X size out of range."},
        {{"-X0", "-Y0", "raw.icn", "o.pcx"}, "memory not enough"},
        {{"-Y0", "raw.icn", "o.pcx"}, "Y size out of range."},
        {{"-Y-3", "raw.icn", "o.pcx"}, "Y size out of range."},
        {{"-Y70000", "raw.icn", "o.pcx"}, "Y size out of range."},
        {{"tall0.icn", "o.pcx"}, "Y size out of range."},
    };
    for (const auto& c : cases) {
        // An existing output keeps its bytes; a missing one stays missing.
        write("o.pcx", hex("AA BB"));
        // The directory listing is compared as well as the bytes, so that a leftover temporary
        // file would show.
        const auto before = listing();
        expect_failure(pack(c.args), c.message);
        EXPECT_EQ(read("o.pcx"), hex("AA BB")) << c.message;
        EXPECT_EQ(listing(), before) << c.message;
        fs::remove(dir / "o.pcx");
        expect_failure(pack(c.args), c.message);
        EXPECT_FALSE(fs::exists(dir / "o.pcx")) << c.message;
        EXPECT_EQ(listing().size(), before.size() - 1) << c.message;
    }
    // A bitmap header overrides bad -X and -Y values.
    Bytes pcx = pack_ok({"-X-5", "-Y0", "header.icn", "o.pcx"}, "o.pcx");
    // 16 and 4 are the last column and row of 17 x 5, so neither -5 nor 0 was used or even
    // rejected.
    EXPECT_EQ(field(pcx, 8, 12), "10 00 04 00");
}

TEST_F(Rastpack, SameFileAsInputIsRefused) {
    if (!test::posix_system())
        GTEST_SKIP() << "symbolic links need POSIX; windows_test checks the Windows spellings";
    const Bytes content = concat({kHeader17x5, hex("01 02 03")});
    write("img.icn", content);
    fs::create_hard_link(dir / "img.icn", dir / "hard.pcx");
    fs::create_symlink("img.icn", dir / "soft.pcx");
    fs::create_directory(dir / "sub.d");
    fs::create_symlink("../img.icn", dir / "sub.d/img");  // "sub.d/img": no extension added
    // One file reached by its own name, a longer path, a hard link and two symbolic links.
    // Comparing the names as text would catch the first alone.
    for (const char* out : {"img.icn", "./img.icn", "hard.pcx", "soft.pcx", "sub.d/img"}) {
        expect_failure(pack({"img.icn", out}), "input and output are the same file.");
        // Opening the output for writing would have cut the input to nothing, so the refusal has
        // to come before that.
        EXPECT_EQ(read("img.icn"), content) << out;
    }
    // "img" as output becomes img.PCX, another file: fine.
    pack_ok({"img.icn", "img"}, "img.PCX");
}

TEST_F(Rastpack, FullDiskIsAnError) {
    if (!test::posix_system())
        GTEST_SKIP() << "/dev/full exists on POSIX systems only";
    // This output is small: 128 header bytes and five rows of C3 5A make 138 bytes. The error may
    // not appear until buffered bytes are flushed, and it must still reach the exit status.
    write("in.icn", concat({kHeader17x5, repeat(0x5A, 15)}));
    // /dev/full opens normally but every write to it fails with "no space left", so the run gets
    // past the open check and fails later.
    fs::create_symlink("/dev/full", dir / "full.pcx");
    expect_failure(pack({"in.icn", "full.pcx"}), "PCX file write error.");
    // Large enough that the stream's buffer fills before the end.
    write("big.icn", repeat(0x12, 1 << 20));
    // Rows of 3 bytes pack to C3 12 and the single byte left over to 12, so 1048576 input bytes
    // give 699051 bytes of data.
    expect_failure(pack({"-X17", "big.icn", "full.pcx"}), "PCX file write error.");
}

// The file opens, so this is not "file not found". If the failed read were taken for the end of
// the file, the run would succeed with an empty image.
TEST_F(Rastpack, FailingReadIsNotTheEndOfTheInput) {
    if (!test::posix_system())
        GTEST_SKIP() << "/proc/self/mem exists on Linux only";
    // Reading a process's own memory at offset 0 fails with an I/O error.
    expect_failure(pack({"/proc/self/mem", "out.pcx"}), "file read error.");
}

TEST_F(Rastpack, SmallImageByteForByte) {
    write("in.icn", hex("01 00 01 00 10 00 02 00 00 00 FF 01"));
    Bytes pcx = pack_ok({"in.icn", "out.pcx"}, "out.pcx");
    // An assertion that stops the test, because the slices below need at least 128 bytes. The two
    // rows 00 00 and FF 01 pack to C2 00 and C1 FF 01, five bytes after the header.
    ASSERT_EQ(pcx.size(), 133u);
    Bytes header(128, 0);
    // Bytes 8 to 11 are 15 and 1 for a 16 x 2 image. The next four, 640 and 200, stay the same
    // whatever the image size.
    const Bytes start = hex("0A 05 01 01 00 00 00 00 0F 00 01 00 80 02 C8 00 00 00 00 FF FF FF");
    std::copy(start.begin(), start.end(), header.begin());
    // These go in at offset 64, so 02 00 lands on bytes 66 and 67, the bytes per line. Everything
    // from offset 78 on stays zero, since two rows do not complete a band.
    const Bytes middle = hex("E7 01 02 00 01 00 00 00 00 00 50 43 58 58");
    std::copy(middle.begin(), middle.end(), header.begin() + 64);
    EXPECT_EQ(Bytes(pcx.begin(), pcx.begin() + 128), header);
    EXPECT_EQ(test::to_hex(data_of(pcx)), "C2 00 C1 FF 01");
}

TEST_F(Rastpack, SniffsTheBitmapHeader) {
    const Bytes rows = hex("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    write("hdr.icn", concat({kHeader17x5, rows}));
    // Switches may stand before, between or after the names, and none of these sizes wins over the
    // header's 17 x 5.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"hdr.icn", "o.pcx"},
                                               {"-X100", "hdr.icn", "-Y9", "o.pcx"},
                                               {"hdr.icn", "o.pcx", "/x8"}}) {
        Bytes pcx = pack_ok(args, "o.pcx");
        EXPECT_EQ(field(pcx, 8, 12), "10 00 04 00");
        EXPECT_EQ(field(pcx, 66, 68), "03 00");
        // The eight header bytes are not image data.
        EXPECT_EQ(test::to_hex(data_of(pcx)),
                  "11 22 33 44 55 66 77 88 99 AA BB C1 CC C1 DD C1 EE C1 FF");
    }

    // Without the marker the whole file is image data, at 640 x 200.
    write("raw.icn", hex("01 00 01 01 11 00 05 00"));
    // The fourth byte is 01 instead of 00, which breaks the marker. 7F 02 and C7 00 are 639 and
    // 199.
    Bytes pcx = pack_ok({"raw.icn", "o.pcx"}, "o.pcx");
    EXPECT_EQ(field(pcx, 8, 12), "7F 02 C7 00");
    EXPECT_EQ(test::to_hex(data_of(pcx)), "01 00 C2 01 11 00 05 00");

    // Fewer than 8 bytes never make a header, even when they match so far.
    for (const char* shorter : {"01", "01 00 01 00", "01 00 01 00 11 00 05", "02 00"}) {
        write("short.icn", hex(shorter));
        pcx = pack_ok({"short.icn", "o.pcx"}, "o.pcx");
        EXPECT_EQ(field(pcx, 8, 12), "7F 02 C7 00") << shorter;
        // None of these inputs has equal neighbours or a byte from C0 up, so the packed data
        // equals the input.
        EXPECT_EQ(data_of(pcx), hex(shorter)) << shorter;
    }
}

TEST_F(Rastpack, EmptyInputAndHeaderOnly) {
    write("empty.icn", {});
    Bytes pcx = pack_ok({"empty.icn", "o.pcx"}, "o.pcx");
    // An empty image still packs to one zero byte after the 128 header bytes.
    EXPECT_EQ(pcx.size(), 129u);
    EXPECT_EQ(field(pcx, 8, 12), "7F 02 C7 00");
    EXPECT_EQ(pcx.back(), 0x00);
    EXPECT_EQ(Bytes(pcx.begin() + 78, pcx.begin() + 128), Bytes(50, 0));

    write("hdr.icn", kHeader17x5);
    pcx = pack_ok({"hdr.icn", "o.pcx"}, "o.pcx");
    EXPECT_EQ(pcx.size(), 129u);
    EXPECT_EQ(field(pcx, 8, 12), "10 00 04 00");
    EXPECT_EQ(pcx.back(), 0x00);
}

TEST_F(Rastpack, ReverseInvertsEveryByte) {
    write("in.icn", hex("0F 00 F0 3F"));
    // Inversion comes before packing, so the count bytes follow the inverted values: 0F 00 F0 3F
    // becomes F0 FF 0F C0. Width 8 gives rows of one byte, so no runs form.
    EXPECT_EQ(test::to_hex(data_of(pack_ok({"-X8", "-R", "in.icn", "o.pcx"}, "o.pcx"))),
              "C1 F0 C1 FF 0F C1 C0");
    // The switch toggles, in either case of the letter: given twice, it cancels itself.
    EXPECT_EQ(test::to_hex(data_of(pack_ok({"-X8", "-R", "in.icn", "-r", "o.pcx"}, "o.pcx"))),
              "0F 00 C1 F0 3F");
}

TEST_F(Rastpack, NoByteValueEndsTheInput) {
    // Values that careless reading can mistake for something else: FF for end of file, 0D 0A for a
    // line end that text mode translates, 1A for the end of a text file.
    write("in.icn", hex("FF 0D 0A 1A 00 FF"));
    EXPECT_EQ(test::to_hex(data_of(pack_ok({"-X8", "in.icn", "o.pcx"}, "o.pcx"))),
              "C1 FF 0D 0A 1A 00 C1 FF");
    // 00 becomes FF under -R, and the bytes after it are still packed.
    EXPECT_EQ(test::to_hex(data_of(pack_ok({"-X8", "-R", "in.icn", "o.pcx"}, "o.pcx"))),
              "00 C1 F2 C1 F5 C1 E5 C1 FF 00");
}

TEST_F(Rastpack, RowsBeyondTheHeightArePacked) {
    write("in.icn", concat({hex("01 00 01 00 08 00 05 00"), hex("01 02 03 04 05 06 07 08 09 0A")}));
    Bytes pcx = pack_ok({"in.icn", "o.pcx"}, "o.pcx");
    // The header keeps the stated height of 5, while all ten rows below are in the data.
    EXPECT_EQ(field(pcx, 10, 12), "04 00");
    EXPECT_EQ(test::to_hex(data_of(pcx)), "01 02 03 04 05 06 07 08 09 0A");
}

TEST_F(Rastpack, DefaultExtensionOfTheOutput) {
    write("in.icn", kHeader17x5);
    fs::create_directory(dir / "dir.d");
    fs::create_directory(dir / "plain");
    pack_ok({"in.icn", "out"}, "out.PCX");
    pack_ok({"in.icn", "out.pcx"}, "out.pcx");
    pack_ok({"in.icn", "out."}, "out.");
    // A dot anywhere in the path stops the extension from being added, even one in a folder name,
    // while "plain/out" has none and gets .PCX.
    pack_ok({"in.icn", "dir.d/out"}, "dir.d/out");
    pack_ok({"in.icn", "plain/out"}, "plain/out.PCX");
    EXPECT_FALSE(fs::exists(dir / "out.pcx.PCX"));
}

TEST_F(Rastpack, BlankDefaultImageAndItsBandTable) {
    write("blank.icn", repeat(0x00, 80 * 200));
    Bytes pcx = pack_ok({"blank.icn", "o.pcx"}, "o.pcx");
    // Each row of 80 zeros packs to 63 + 17, which is four bytes, and 200 rows give 800 after the
    // header.
    EXPECT_EQ(pcx.size(), 928u);
    // From offset 78 the table holds the packed size of each complete band of 64 rows: 64 x 4 =
    // 256, or 00 01, three times. The last 8 rows do not fill a band, so the fourth slot stays 0.
    EXPECT_EQ(field(pcx, 74, 86), "50 43 58 58 00 01 00 01 00 01 00 00");
    EXPECT_EQ(Bytes(pcx.begin() + 86, pcx.begin() + 128), Bytes(42, 0));
    for (size_t i = 128; i < pcx.size(); i += 4) {
        ASSERT_EQ(field(pcx, i, i + 4), "FF 00 D1 00") << i;
    }
}

TEST_F(Rastpack, WidestRowsAndTheirBands) {
    // 64 rows of C0 C1 ... pack to 508 bytes each: slot 0 is 32512.
    Bytes rows;
    for (int i = 0; i < 64 * 127; ++i) {
        rows.push_back(0xC0);
        rows.push_back(0xC1);
    }
    // Width 0x07F0 is 2032 pixels, or 254 bytes per row, and each byte doubles because it needs
    // its own count. 64 x 508 = 32512 is 7F00 in hex.
    write("in.icn", concat({hex("01 00 01 00 F0 07 40 00"), rows}));
    Bytes pcx = pack_ok({"in.icn", "o.pcx"}, "o.pcx");
    EXPECT_EQ(pcx.size(), 32640u);
    EXPECT_EQ(field(pcx, 78, 82), "00 7F 00 00");

    // Above 2032 pixels rows are wider still; bytes per line is 16-bit.
    write("wide.icn",
          concat({hex("01 00 01 00 FF FF 02 00"), repeat(0xC7, 8192), repeat(0x00, 8192)}));
    pcx = pack_ok({"wide.icn", "o.pcx"}, "o.pcx");
    EXPECT_EQ(field(pcx, 8, 12), "FE FF 01 00");
    EXPECT_EQ(field(pcx, 66, 68), "00 20");
    // A row of 8192 equal bytes is 130 packets of 63 and one of 2, so 262 bytes.
    EXPECT_EQ(pcx.size(), 128u + 2 * (130 * 2 + 2));
}

TEST_F(Rastpack, LongAndUnusualNames) {
    // A relative path of several thousand characters, through nested folders.
    std::string path;
    for (int i = 0; i < 30; ++i)
        path += std::string(120, static_cast<char>('a' + i % 26)) + "/";
    // Thirty folder names of 120 letters and a slash make 3630 characters. None contains a dot, so
    // the output still gets its extension.
    fs::create_directories(dir / path);
    write(path + "in.icn", kHeader17x5);
    pack_ok({path + "in.icn", path + "out"}, path + "out.PCX");

    write("with space é.icn", kHeader17x5);
    pack_ok({"with space é.icn", "ñame"}, "ñame.PCX");
}

TEST_F(Rastpack, AbsolutePathsWork) {
    // Two rows of 17 pixels; "/r" after both names still inverts them.
    write("in.icn", concat({kHeader17x5, hex("00 F0 3C 3C 3C 3C")}));
    const std::string in = (dir / "in.icn").string();
    const std::string out = (dir / "abs.pcx").string();
    // On POSIX both paths begin with a slash, like the switch "/r", and must still be taken as
    // names. Inverted, the rows are FF 0F C3 and C3 C3 C3; the four equal bytes are split at the
    // row end, into C1 C3 and C3 C3.
    EXPECT_EQ(test::to_hex(data_of(pack_ok({in, out, "/r"}, "abs.pcx"))), "C1 FF 0F C1 C3 C3 C3");
}

}  // namespace
}  // namespace rast
