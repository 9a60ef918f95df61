// rastcrop run as a process in a scratch directory: messages, exit status,
// the files each run leaves behind, and names.
#include <gtest/gtest.h>

#include <filesystem>

#include "rastcrop/rastcrop.hpp"
#include "support/pcx_builder.hpp"
#include "support/program_test.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::concat;
using test::hex;
using test::repeat;

// A PCX header of width 17 (3 bytes per row), height 2, scan lines of 4.
Bytes header_17x2() {
    // Seventeen pixels need 3 bytes, so the fourth byte of each scan line is padding. A crop that
    // kept it would show up in the output.
    return test::PcxHeaderBuilder().size(17, 2).bytes_per_line(4).bytes();
}

class Rastcrop : public test::ProgramTest {
  protected:
    Rastcrop() : ProgramTest(test::rastcrop_path()) {}
    test::RunResult crop(const std::vector<std::string>& args) { return run(args); }
    Bytes crop_ok(const std::vector<std::string>& args, const std::string& output) {
        return run_ok(args, output);
    }
};

// Two scan lines of four bytes. All values are below 0xC0, so each packs as itself, and 04 and 08
// are the padding bytes that must vanish.
const Bytes kRows = hex("01 02 03 04 05 06 07 08");
// The output begins with 01 00 01 00, width 0x11 = 17 and height 2, low byte first. Then come the
// two rows, 01 02 03 and 05 06 07.
const Bytes kCropped = hex("01 00 01 00 11 00 02 00 01 02 03 05 06 07");

TEST_F(Rastcrop, ConvertsAndCrops) {
    write("in.pcx", concat({header_17x2(), kRows}));
    EXPECT_EQ(crop_ok({"in.pcx", "out.icn"}, "out.icn"), kCropped);
}

TEST_F(Rastcrop, UsageUnlessExactlyTwoNames) {
    write("in.pcx", concat({header_17x2(), kRows}));
    // An output that exists beforehand shows whether a refused command line had already truncated
    // it.
    write("out.icn", hex("AA"));
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"in.pcx"}, {"in.pcx", "out.icn", "x"}}) {
        test::RunResult r = crop(args);
        expect_failure(r, rastcrop::kUsage);
        // The literal text is compared as well, because a check against kUsage alone would follow
        // any change made to that constant.
        EXPECT_EQ(r.err, std::string(" usage: rastcrop <PCX filename> <ICN filename>\n\n"));
    }
    EXPECT_EQ(read("out.icn"), hex("AA"));
    // No options: "-R" is just a name, here of a missing input.
    expect_failure(crop({"-R", "out.icn"}), "PCX file not found.");
}

TEST_F(Rastcrop, DefaultExtensions) {
    write("img.PCX", concat({header_17x2(), kRows}));
    EXPECT_EQ(crop_ok({"img", "img"}, "img.ICN"), kCropped);
    // A dot anywhere in the path, here in the directory name, keeps the default extension away:
    // the output is d.x/out, not d.x/out.ICN.
    fs::create_directory(dir / "d.x");
    write("d.x/img", concat({header_17x2(), kRows}));
    EXPECT_EQ(crop_ok({"d.x/img", "d.x/out"}, "d.x/out"), kCropped);
    // A trailing dot counts as an extension too, so the name is used as it stands.
    crop_ok({"img.PCX", "out."}, "out.");
}

TEST_F(Rastcrop, MissingOrUnreadableInputTouchesNoOutput) {
    write("out.icn", hex("AA"));
    // A directory has a name that exists but holds no data to read; it must give the same message
    // as a missing file.
    fs::create_directory(dir / "adir.pcx");
    for (const char* input : {"missing.pcx", "missing", "adir.pcx"}) {
        expect_failure(crop({input, "out.icn"}), "PCX file not found.");
        expect_failure(crop({input, "fresh"}), "PCX file not found.");
    }
    EXPECT_EQ(read("out.icn"), hex("AA"));
    EXPECT_FALSE(fs::exists(dir / "fresh.ICN"));
}

TEST_F(Rastcrop, OutputThatCannotBeCreated) {
    write("in.pcx", concat({header_17x2(), kRows}));
    expect_failure(crop({"in.pcx", "nodir/out.icn"}), "ICN file can not open.");
}

TEST_F(Rastcrop, BadHeadersLeaveTheOutputAsItWas) {
    const Bytes not_rle =
        test::PcxHeaderBuilder().size(17, 2).bytes_per_line(4).encoding(0).bytes();
    struct {
        Bytes file;
        const char* message;
    } cases[] = {
        {Bytes(127, 1), "File read error."},
        {Bytes{}, "File read error."},
        {not_rle, "PCX file format error."},
    };
    for (const auto& c : cases) {
        // An existing output keeps its bytes; a missing one stays missing.
        write("in.pcx", c.file);
        write("out.icn", hex("AA"));
        // Comparing whole listings also catches a leftover temporary file under a name the test
        // does not know.
        const auto before = listing();
        expect_failure(crop({"in.pcx", "out.icn"}), c.message);
        EXPECT_EQ(read("out.icn"), hex("AA")) << c.message;
        EXPECT_EQ(listing(), before) << c.message;
        fs::remove(dir / "out.icn");
        expect_failure(crop({"in.pcx", "out.icn"}), c.message);
        EXPECT_FALSE(fs::exists(dir / "out.icn")) << c.message;
        // The listing was taken while out.icn existed, so one entry fewer means the failed run
        // added nothing.
        EXPECT_EQ(listing().size(), before.size() - 1) << c.message;
    }
    // 128 bytes with encoding 1: the bitmap header alone.
    write("in.pcx", header_17x2());
    // No data after a complete header is a success. The output is the eight header bytes, which
    // still claim 2 rows.
    EXPECT_EQ(crop_ok({"in.pcx", "out.icn"}, "out.icn"), hex("01 00 01 00 11 00 02 00"));
}

TEST_F(Rastcrop, FailingReadIsAnError) {
    if (!test::posix_system())
        GTEST_SKIP() << "/proc/self/mem exists on Linux only";
    // This file opens, but reading it from offset 0 fails, as nothing is mapped there. The "/./"
    // puts a dot in the path, so that no .PCX is appended to the name.
    expect_failure(crop({"/proc/self/./mem", "out.icn"}), "File read error.");
}

TEST_F(Rastcrop, FullDiskIsAnError) {
    if (!test::posix_system())
        GTEST_SKIP() << "/dev/full exists on POSIX systems only";
    // The device opens for writing and then reports a full disk. The link gives it a name with an
    // extension, so .ICN is not appended.
    fs::create_symlink("/dev/full", dir / "full.icn");
    write("in.pcx", concat({header_17x2(), kRows}));
    expect_failure(crop({"in.pcx", "full.icn"}), "ICN file write error.");
    // Output beyond one buffer: a long run of packets.
    Bytes data;
    // FF 11 is a run of 63 bytes, so 100000 packets decode to 6.3 million bytes, of which three in
    // four are written.
    for (int i = 0; i < 100000; ++i)
        data.insert(data.end(), {0xFF, 0x11});
    write("big.pcx", concat({header_17x2(), data}));
    expect_failure(crop({"big.pcx", "full.icn"}), "ICN file write error.");
}

TEST_F(Rastcrop, SameFileAsInputIsRefused) {
    if (!test::posix_system())
        GTEST_SKIP() << "symbolic links need POSIX; windows_test checks the Windows spellings";
    const Bytes content = concat({header_17x2(), kRows});
    write("img.pcx", content);
    // A hard link shares the file but not the name, so comparing the two names would not find it.
    fs::create_hard_link(dir / "img.pcx", dir / "hard.icn");
    fs::create_symlink("img.pcx", dir / "soft.icn");
    for (const char* out : {"img.pcx", "hard.icn", "soft.icn"}) {
        expect_failure(crop({"img.pcx", out}), "input and output are the same file.");
        // Opening the output for writing would have emptied the input, so its content is checked
        // after each refusal.
        EXPECT_EQ(read("img.pcx"), content) << out;
    }
    // Here the names become equal files only once the extensions are added: "same" is read as
    // same.PCX and written as same.ICN, a link to it.
    write("same.PCX", content);
    fs::create_symlink("same.PCX", dir / "same.ICN");
    expect_failure(crop({"same", "same"}), "input and output are the same file.");
    EXPECT_EQ(read("same.PCX"), content);
}

TEST_F(Rastcrop, LongAndUnusualNames) {
    std::string path;
    // Thirty directories of 121 characters make a relative path of 3630 characters, while each
    // single name stays well below the usual limit of 255.
    for (int i = 0; i < 30; ++i)
        path += std::string(120, static_cast<char>('z' - i % 26)) + "/";
    fs::create_directories(dir / path);
    write(path + "in.pcx", concat({header_17x2(), kRows}));
    EXPECT_EQ(crop_ok({path + "in.pcx", path + "out"}, path + "out.ICN"), kCropped);
    write("a b ü.pcx", concat({header_17x2(), kRows}));
    EXPECT_EQ(crop_ok({"a b ü.pcx", "ü"}, "ü.ICN"), kCropped);
}

TEST_F(Rastcrop, HugeHeaderSizesCostNothing) {
    // 65535 x 65535 pixels claimed over a few bytes of data.
    const Bytes h = test::PcxHeaderBuilder().size(65535, 65535).bytes_per_line(0x2000).bytes();
    write("huge.pcx", concat({h, hex("C5 AA 01")}));
    EXPECT_EQ(crop_ok({"huge.pcx", "out.icn"}, "out.icn"),
              hex("01 00 01 00 FF FF FF FF AA AA AA AA AA 01"));
}

}  // namespace
}  // namespace rast
