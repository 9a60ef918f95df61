// What is particular to Windows, with both programs run as processes: the
// many spellings of one file, Unicode names, device names, the quoting of
// command lines, CR LF after messages, and binary mode for every byte value.
#include <windows.h>
// CommandLineToArgvW.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "files/os.hpp"
#include "rast/rast.hpp"
#include "rastcrop/rastcrop.hpp"
#include "rastinfo/rastinfo.hpp"
#include "rastpack/rastpack.hpp"
#include "support/pcx_builder.hpp"
#include "support/program_test.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::concat;
using test::hex;

const Bytes kHeader17x5 = hex("01 00 01 00 11 00 05 00");

// A PCX header of width 17 (3 bytes per row), height 2, scan lines of 4.
Bytes pcx_17x2() {
    return test::PcxHeaderBuilder().size(17, 2).bytes_per_line(4).bytes(
        hex("01 02 03 04 05 06 07 08"));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// A name of `file` that begins with "/": on Windows the path from the root
// of the current drive; under Wine, which reads such a name as a Linux
// path, the Linux path of the file.
std::string rooted_name(const fs::path& file) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name != nullptr) {
        char* name = unix_name(fs::absolute(file).c_str());
        std::string result = name != nullptr ? name : "";
        HeapFree(GetProcessHeap(), 0, name);
        return result;
    }
    std::string path = utf8_of(fs::absolute(file));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.substr(path.find('/'));
}

class Windows : public ::testing::Test {
  protected:
    test::RunResult pack(const std::vector<std::string>& args) {
        return test::run_program(test::rastpack_path(), args, dir.path());
    }
    test::RunResult crop(const std::vector<std::string>& args) {
        return test::run_program(test::rastcrop_path(), args, dir.path());
    }
    static void expect_ok(const test::RunResult& r) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err_bytes, "");
        EXPECT_EQ(r.out, "");
    }
    // A failure: the exact message, every line ended with CR LF, and
    // status 1.
    static void expect_failure(const test::RunResult& r, const std::string& message) {
        EXPECT_EQ(r.status, 1);
        std::string lines;
        for (char c : message + "\n")
            lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(r.err_bytes, lines);
        EXPECT_EQ(r.out, "");
    }
    void write(const std::string& name, const Bytes& bytes) { test::write_file(dir / name, bytes); }
    Bytes read(const std::string& name) { return test::read_file(dir / name); }
    // The names in the scratch directory, as UTF-8.
    std::set<std::string> listing() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.insert(utf8_of(entry.path().filename()));
        return names;
    }
    // The absolute path of `name` in the scratch directory, drive letter
    // first and backslashes between the parts.
    std::string absolute(const std::string& name) { return utf8_of((dir / name).make_preferred()); }

    test::ScratchDir dir;
};

TEST_F(Windows, EverySpellingOfTheInputIsTheSameFile) {
    const Bytes content = concat({kHeader17x5, hex("01 02 03")});
    write("img.icn", content);
    fs::create_directory(dir / "sub");
    ASSERT_TRUE(CreateHardLinkW((dir / "hard.pcx").c_str(), (dir / "img.icn").c_str(), nullptr));
    std::string forward = absolute("img.icn");
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const std::vector<std::string> spellings = {
        "IMG.ICN",  "Img.Icn",           ".\\img.icn", "./img.icn", "sub\\..\\img.icn",
        "img.icn.", absolute("img.icn"), forward,      "hard.pcx",  "HARD.PCX",
    };
    for (const std::string& out : spellings) {
        expect_failure(pack({"img.icn", out}), "input and output are the same file.");
        EXPECT_EQ(read("img.icn"), content) << out;
    }
    // A file of the same content is another file.
    write("twin.icn", content);
    expect_ok(pack({"img.icn", "TWIN.ICN"}));
    // rastcrop: "same" and "same" become same.PCX and same.ICN, one file.
    write("same.PCX", pcx_17x2());
    ASSERT_TRUE(CreateHardLinkW((dir / "same.ICN").c_str(), (dir / "same.PCX").c_str(), nullptr));
    expect_failure(crop({"same", "same"}), "input and output are the same file.");
    expect_failure(crop({"same.pcx", "SAME.PCX"}), "input and output are the same file.");
    EXPECT_EQ(read("same.PCX"), pcx_17x2());
}

TEST_F(Windows, ShortNameIsTheSameFile) {
    write("Long File Name.icn", kHeader17x5);
    wchar_t short_name[MAX_PATH];
    const DWORD n = GetShortPathNameW((dir / "Long File Name.icn").c_str(), short_name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        GTEST_SKIP() << "the system gives no short name";
    const fs::path short_path(std::wstring(short_name, n));
    if (short_path.filename() == L"Long File Name.icn")
        GTEST_SKIP() << "the file system gives no 8.3 short name";
    expect_failure(pack({"Long File Name.icn", utf8_of(short_path.filename())}),
                   "input and output are the same file.");
    expect_failure(pack({utf8_of(short_path), "Long File Name.icn"}),
                   "input and output are the same file.");
    EXPECT_EQ(read("Long File Name.icn"), kHeader17x5);
}

TEST_F(Windows, UnicodeNames) {
    write("Bild-ü.icn", concat({kHeader17x5, hex("11 22 33")}));
    expect_ok(pack({"Bild-ü.icn", "画像"}));
    expect_ok(crop({"画像", "Bild-ä"}));
    EXPECT_EQ(read("Bild-ä.ICN"), concat({kHeader17x5, hex("11 22 33")}));
    EXPECT_EQ(listing(), (std::set<std::string>{"Bild-ü.icn", "Bild-ä.ICN", "画像.PCX"}));
    // Outside every ANSI code page at once: Greek, Cyrillic and an emoji.
    expect_ok(pack({"Bild-ü.icn", "Ωмега-🙂.pcx"}));
    EXPECT_EQ(read("Ωмега-🙂.pcx"), read("画像.PCX"));
}

TEST_F(Windows, LongAbsoluteNames) {
    // Beyond MAX_PATH (260) with a drive letter, and beyond it in one
    // folder name of 255 characters, the most a file system allows.
    std::string folder = absolute(std::string(255, 'd'));
    for (int i = 0; i < 4; ++i)
        folder.append("\\").append(200, static_cast<char>('e' + i));
    fs::create_directories(test::utf8_path(folder));
    test::write_file(test::utf8_path(folder + "\\in.icn"), kHeader17x5);
    expect_ok(pack({folder + "\\in.icn", folder + "\\out"}));
    expect_ok(crop({folder + "\\out.PCX", folder + "/back"}));
    EXPECT_EQ(test::read_file(test::utf8_path(folder + "\\back.ICN")),
              concat({kHeader17x5, hex("00")}));
    expect_failure(pack({folder + "\\in.icn", folder + "\\IN.ICN"}),
                   "input and output are the same file.");
}

TEST_F(Windows, ReservedDeviceNames) {
    write("in.icn", concat({kHeader17x5, hex("01 02 03")}));
    write("in.pcx", pcx_17x2());
    // Output to NUL: the data is thrown away, as asked; no file appears.
    for (const char* out : {"NUL", "nul", "NUL.PCX", "sub\\..\\NUL"}) {
        expect_ok(pack({"in.icn", out}));
        expect_ok(crop({"in.pcx", out}));
    }
    // Any other device, and NUL or CON as input: refused, without waiting
    // for the keyboard or touching a port.
    for (const char* out : {"CON", "con.pcx", "AUX", "PRN", "COM1", "LPT1", "\\\\.\\pipe\\rast"}) {
        expect_failure(pack({"in.icn", out}), "PCX file can not open.");
        expect_failure(crop({"in.pcx", out}), "ICN file can not open.");
    }
    for (const char* in : {"NUL", "CON", "CON.ICN", "AUX", "COM1"}) {
        expect_failure(pack({in, "out.pcx"}), "file not found.");
        expect_failure(crop({in, "out.icn"}), "PCX file not found.");
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"in.icn", "in.pcx"}));
}

TEST_F(Windows, NamesWithoutADot) {
    write("noext", concat({kHeader17x5, hex("AA")}));
    expect_ok(pack({"noext", "out"}));
    // Windows drops a trailing "." from a name: "out2." is created as "out2".
    expect_ok(pack({"noext", "out2."}));
    expect_ok(crop({"out", "back"}));
    EXPECT_EQ(read("back.ICN"), concat({kHeader17x5, hex("AA")}));
    EXPECT_EQ(read("out2"), read("out.PCX"));
    EXPECT_EQ(listing(), (std::set<std::string>{"noext", "out.PCX", "out2", "back.ICN"}));
}

TEST_F(Windows, OptionsWithSlashOrDash) {
    write("in.icn", hex("0F 00 F0 3F 11"));
    expect_ok(pack({"-X32", "-R", "-Y1", "in.icn", "a.pcx"}));
    expect_ok(pack({"/x32", "/r", "/y1", "in.icn", "b.pcx"}));
    expect_ok(pack({"in.icn", "/X32", "c.pcx", "-r", "/Y1"}));
    // One argument with a blank inside: the command line keeps it whole.
    expect_ok(pack({"-X 32", "/R", "-Y 1", "in.icn", "d.pcx"}));
    const Bytes a = read("a.pcx");
    EXPECT_EQ(test::to_hex(Bytes(a.begin() + 8, a.begin() + 12)), "1F 00 00 00");
    EXPECT_EQ(test::to_hex(Bytes(a.begin() + 128, a.end())), "C1 F0 C1 FF 0F C1 C0 C1 EE");
    for (const char* other : {"b.pcx", "c.pcx", "d.pcx"})
        EXPECT_EQ(read(other), a) << other;
    // "/" followed by a further "/" is a name: a path from the root.
    expect_ok(pack({"-X32", "/R", "-Y1", rooted_name(dir / "in.icn"), "e.pcx"}));
    EXPECT_EQ(read("e.pcx"), a);
    expect_failure(pack({"/Q", "in.icn", "f.pcx"}), rastpack::kUsage);
}

// The command prompt leaves `*` and `?` to the program: rastinfo expands
// them, sorted, to files only; a name that matches nothing cannot be opened.
TEST_F(Windows, RastinfoExpandsWildcards) {
    const Bytes pcx_file = rast::pack(Bytes(6, 0x55), {17, 2});
    write("b.PCX", pcx_file);
    write("a.pcx", pcx_file);
    write("c.icn", concat({kHeader17x5, Bytes(15, 0x55)}));
    fs::create_directory(dir / "d.PCX");
    fs::create_directory(dir / "sub");
    write("sub/e.PCX", pcx_file);
    auto info = [this](const std::vector<std::string>& args) {
        return test::run_program(test::rastinfo_path(), args, dir.path());
    };
    const std::string pcx = ": PCX 17 x 2, 132 bytes: ok\n";
    const test::RunResult all = info({"--brief", "*.PCX", "?.icn", "sub/*", "sub\\?.pcx"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "a.pcx" + pcx + "b.PCX" + pcx +
                           "c.icn: plain bitmap 17 x 5, 23 bytes: ok\n" + "sub/e.PCX" + pcx +
                           "sub\\e.PCX" + pcx);
    const test::RunResult none = info({"--brief", "none*.PCX", "c.icn"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err_bytes, "rastinfo: none*.PCX: can not open.\r\n");
    EXPECT_EQ(none.out, "c.icn: plain bitmap 17 x 5, 23 bytes: ok\n");
    const test::RunResult help = info({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, rastinfo::kHelp);
    EXPECT_EQ(help.err_bytes, "");
}

TEST_F(Windows, MessagesEndWithCrLf) {
    const test::RunResult usage = pack({});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err_bytes,
              " usage: rastpack [option] <BETA filename> <PCX filename>\r\n"
              "     -Xn  : X size\r\n     -Yn  : Y size\r\n     -R   : Reverse\r\n\r\n");
    const test::RunResult crop_usage = crop({"a"});
    EXPECT_EQ(crop_usage.status, 1);
    EXPECT_EQ(crop_usage.err_bytes, " usage: rastcrop <PCX filename> <ICN filename>\r\n\r\n");
    expect_failure(pack({"missing.icn", "out.pcx"}), "file not found.");
}

// Binary mode: no byte value is translated or ends a file. Every value as a
// lone byte and as a run, CR LF, ^Z and FF included, through both programs.
TEST_F(Windows, EveryByteValueBothWays) {
    Bytes rows;
    for (int v = 0; v < 256; ++v) {
        for (int j = 0; j < 256; ++j)
            rows.push_back(static_cast<uint8_t>(v + j));
        rows.insert(rows.end(), 256, static_cast<uint8_t>(v));
    }
    // 2048 pixels: 256 bytes a row, 512 rows, 8 complete bands.
    const Bytes bitmap = concat({hex("01 00 01 00 00 08 00 02"), rows});
    write("all.icn", bitmap);
    expect_ok(pack({"all.icn", "all.pcx"}));
    const Bytes pcx = read("all.pcx");
    ASSERT_GT(pcx.size(), 128u);
    EXPECT_EQ(Bytes(pcx.begin() + 128, pcx.end()), reference::pack(256, rows.data(), rows.size()));
    EXPECT_EQ(test::to_hex(Bytes(pcx.begin() + 66, pcx.begin() + 68)), "00 01");
    for (size_t band = 0; band < 8; ++band) {
        const size_t size = reference::pack(256, rows.data() + band * 64 * 256, 64 * 256).size();
        EXPECT_EQ(pcx[78 + 2 * band] | pcx[79 + 2 * band] << 8, static_cast<int>(size)) << band;
    }
    expect_ok(crop({"all.pcx", "back.icn"}));
    EXPECT_EQ(read("back.icn"), bitmap);
}

// The bytes a text-mode stream would have changed: CR LF, ^Z (the old end
// of a text file) and FF (EOF as a char).
TEST_F(Windows, TextModeBytesRoundTrip) {
    Bytes raw;
    for (int i = 0; i < 1024; ++i)
        raw.insert(raw.end(), {0x0D, 0x0A, 0x1A, 0xFF});
    write("text.icn", raw);
    expect_ok(pack({"text.icn", "text.pcx"}));
    const Bytes pcx = read("text.pcx");
    ASSERT_EQ(pcx[0], 0x0A);
    EXPECT_EQ(Bytes(pcx.begin() + 128, pcx.end()), reference::pack(80, raw.data(), raw.size()));
    expect_ok(crop({"text.pcx", "back.icn"}));
    EXPECT_EQ(read("back.icn"), concat({hex("01 00 01 00 80 02 C8 00"), raw}));
}

// Wine maps drive Z: to the Linux root, where reading /proc/self/mem at
// offset 0 fails; Windows itself has no such file. Wine shows no failing
// write to a file on disk: its Z:\dev\full is a character device, which is
// refused as output like every device but NUL, and a byte-range lock held
// on an existing output already makes creating it fail.
bool linux_root_on_z() {
    return GetFileAttributesW(L"Z:\\dev") != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW(L"Z:\\proc\\self") != INVALID_FILE_ATTRIBUTES;
}

TEST_F(Windows, LinuxDevicesAreNoFiles) {
    if (!linux_root_on_z())
        GTEST_SKIP() << "Linux devices are reached through Wine's Z: drive only";
    write("in.icn", concat({kHeader17x5, hex("01 02 03")}));
    write("in.pcx", pcx_17x2());
    // The "." in a folder part keeps the names free of a default extension.
    for (const char* device : {"Z:\\dev\\.\\full", "Z:/dev/./full", "Z:\\dev\\.\\null"}) {
        expect_failure(pack({"in.icn", device}), "PCX file can not open.");
        expect_failure(crop({"in.pcx", device}), "ICN file can not open.");
    }
    // As input they are no file on disk either: /dev/zero would never end.
    for (const char* device : {"Z:\\dev\\.\\zero", "Z:\\dev\\.\\null"}) {
        expect_failure(pack({device, "out.pcx"}), "file not found.");
        expect_failure(crop({device, "out.icn"}), "PCX file not found.");
    }
}

TEST_F(Windows, FailingReadIsAnError) {
    if (!linux_root_on_z())
        GTEST_SKIP() << "a failing read is shown through Wine's Z: drive (Z:\\proc) only";
    expect_failure(pack({"Z:\\proc\\self\\mem", "out.pcx"}), "file read error.");
    expect_failure(crop({"Z:\\proc\\self\\.\\mem", "out.icn"}), "File read error.");
    // A failed run leaves no output behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pcx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.icn"));
}

TEST_F(Windows, HardLinkedOutputIsWrittenInPlace) {
    // Both names keep seeing one file; a plain file is replaced instead,
    // and a failure leaves it as it was.
    write("in.icn", concat({kHeader17x5, hex("01 02 03")}));
    write("raw.icn", hex("00 11 22"));
    write("o.pcx", hex("AA"));
    ASSERT_TRUE(CreateHardLinkW((dir / "other.pcx").c_str(), (dir / "o.pcx").c_str(), nullptr));
    expect_ok(pack({"in.icn", "o.pcx"}));
    const Bytes pcx = read("o.pcx");
    EXPECT_EQ(pcx.size(), 128u + 3u);  // the header and 01 02 03
    EXPECT_EQ(read("other.pcx"), pcx);
    // In place, a failure before the first write leaves both names as they
    // were: the file is emptied only when the run writes.
    expect_failure(pack({"-X0", "raw.icn", "o.pcx"}), "memory not enough");
    expect_failure(pack({"-X70000", "raw.icn", "o.pcx"}), "X size out of range.");
    EXPECT_EQ(read("other.pcx"), pcx);
    write("plain.pcx", hex("BB"));
    const auto before = listing();
    expect_failure(pack({"-X0", "raw.icn", "plain.pcx"}), "memory not enough");
    EXPECT_EQ(read("plain.pcx"), hex("BB"));
    EXPECT_EQ(listing(), before);
    expect_ok(pack({"in.icn", "plain.pcx"}));
    EXPECT_EQ(read("plain.pcx"), pcx);
    EXPECT_EQ(listing(), before);
}

TEST_F(Windows, ReplacedFileKeepsItsAttributes) {
    // Hidden, system, archive and not indexed come to the file that
    // replaces the old one; a read-only file is neither replaced nor
    // written: "can not open", as before.
    write("in.icn", concat({kHeader17x5, hex("01 02 03")}));
    const DWORD kept[] = {
        FILE_ATTRIBUTE_HIDDEN,
        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
        FILE_ATTRIBUTE_ARCHIVE,
    };
    for (const DWORD attributes : kept) {
        SCOPED_TRACE(attributes);
        const fs::path o = dir / "o.pcx";
        SetFileAttributesW(o.c_str(), FILE_ATTRIBUTE_NORMAL);
        write("o.pcx", hex("AA"));
        ASSERT_TRUE(SetFileAttributesW(o.c_str(), attributes));
        // What the file system keeps of them (Wine keeps no "not indexed").
        const DWORD held = GetFileAttributesW(o.c_str()) & attributes;
        EXPECT_NE(held & ~static_cast<DWORD>(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED), 0u);
        const auto before = listing();
        expect_ok(pack({"in.icn", "o.pcx"}));
        EXPECT_EQ(read("o.pcx").size(), 128u + 3u);
        // The system marks every file it writes for archiving, so the
        // archive bit may come on its own; the others come as they were.
        const DWORD after = GetFileAttributesW(o.c_str());
        EXPECT_EQ(after & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY),
                  held & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
        EXPECT_EQ(after & held, held);
        EXPECT_EQ(listing(), before);
    }
    write("ro.pcx", hex("BB"));
    ASSERT_TRUE(SetFileAttributesW((dir / "ro.pcx").c_str(), FILE_ATTRIBUTE_READONLY));
    expect_failure(pack({"in.icn", "ro.pcx"}), "PCX file can not open.");
    write("in.pcx", read("o.pcx"));
    write("ro.icn", hex("BB"));
    ASSERT_TRUE(SetFileAttributesW((dir / "ro.icn").c_str(), FILE_ATTRIBUTE_READONLY));
    expect_failure(crop({"in.pcx", "ro.icn"}), "ICN file can not open.");
    EXPECT_EQ(read("ro.pcx"), hex("BB"));
    EXPECT_EQ(read("ro.icn"), hex("BB"));
    SetFileAttributesW((dir / "ro.pcx").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((dir / "ro.icn").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What the lookup of an output name makes of each kind of file under it,
// in-process: the plan, the system's reason for a refusal, and that an
// output dropped before its commit leaves the folder as it was (its
// temporary file goes, and a file to be written in place keeps its bytes).
TEST_F(Windows, OutputPlanForEachKindOfName) {
    write("in.icn", concat({kHeader17x5, hex("01 02 03")}));
    write("old.pcx", hex("AA"));
    write("linked.pcx", hex("AA"));
    ASSERT_TRUE(
        CreateHardLinkW((dir / "second.pcx").c_str(), (dir / "linked.pcx").c_str(), nullptr));
    write("image.pcx", pcx_17x2());
    write("ro.pcx", hex("BB"));
    write("ro_image.pcx", pcx_17x2());
    fs::create_directory(dir / "folder");
    for (const char* name : {"ro.pcx", "ro_image.pcx"})
        ASSERT_TRUE(SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_READONLY));
    std::optional<files::File> input = files::open_for_reading(absolute("in.icn"));
    ASSERT_TRUE(input);
    const files::RunInput run{input->handle(), files::Looks::other};
    using files::Conversion;
    using files::Plan;
    const struct {
        std::string name;
        Conversion conversion;
        Plan plan;
        int error;
    } cases[] = {
        {absolute("new.pcx"), Conversion::pack, Plan::create, 0},
        {absolute("old.pcx"), Conversion::pack, Plan::replace, 0},
        // Every name of the file keeps seeing one file.
        {absolute("linked.pcx"), Conversion::pack, Plan::in_place, 0},
        {"NUL", Conversion::pack, Plan::in_place, 0},
        {"nul.icn", Conversion::crop, Plan::in_place, 0},
        {"CON", Conversion::pack, Plan::cannot_open, 0},
        {"\\\\.\\pipe\\rast", Conversion::crop, Plan::cannot_open, 0},
        {absolute("ro.pcx"), Conversion::pack, Plan::cannot_open, ERROR_ACCESS_DENIED},
        {absolute("folder"), Conversion::pack, Plan::cannot_open, 0},
        {absolute("missing\\new.pcx"), Conversion::pack, Plan::cannot_open, ERROR_PATH_NOT_FOUND},
        {absolute("IN.ICN"), Conversion::pack, Plan::same_file, 0},
        {absolute("folder\\..\\in.icn"), Conversion::crop, Plan::same_file, 0},
        // A PCX file where rastcrop writes is someone's image: looked at
        // even where it may not be written.
        {absolute("image.pcx"), Conversion::crop, Plan::names_swapped, 0},
        {absolute("ro_image.pcx"), Conversion::crop, Plan::names_swapped, 0},
        {absolute("image.pcx"), Conversion::pack, Plan::replace, 0},
    };
    const auto before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const files::OpenedOutput opened = files::open_output(c.name, c.conversion, run);
        EXPECT_EQ(opened.plan, c.plan);
        EXPECT_EQ(opened.error, c.error);
        ASSERT_EQ(opened.output.has_value(), !files::refused(c.plan));
        if (opened.output) {
            EXPECT_EQ(opened.output->plan(), c.plan);
        }
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read("old.pcx"), hex("AA"));
    EXPECT_EQ(read("linked.pcx"), hex("AA"));
    EXPECT_EQ(read("ro_image.pcx"), pcx_17x2());
    for (const char* name : {"ro.pcx", "ro_image.pcx"})
        SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The new file made under the output's own name, for a folder that takes
// no rename (none on Windows so far): made only where no file is, also
// beyond MAX_PATH.
TEST_F(Windows, CreatedInPlaceOnlyWhereNoFileIs) {
    std::string folder = absolute(std::string(200, 'd'));
    folder.append("\\").append(200, 'e');
    fs::create_directories(test::utf8_path(folder));
    for (const std::string& name : {absolute("new.pcx"), folder + "\\new.pcx"}) {
        SCOPED_TRACE(name);
        const files::Place place{files::File(), name};
        files::File made(files::os::create_in_place(place));
        ASSERT_TRUE(made.valid());
        const uint8_t byte = 0x5A;
        EXPECT_EQ(files::os::write(made.handle(), &byte, 1).bytes, 1u);
        EXPECT_TRUE(made.close());
        EXPECT_EQ(files::os::create_in_place(place), files::kNoHandle);
        EXPECT_EQ(test::read_file(test::utf8_path(name)), hex("5A"));
    }
}

// A symbolic link as the output name stays a link: the file it leads to is
// replaced, in its own folder. Wine makes no such links (its
// CreateSymbolicLinkW makes nothing), and Windows only with the right to
// or in developer mode.
TEST_F(Windows, SymbolicLinkStaysALink) {
    write("in.icn", concat({kHeader17x5, hex("01 02 03")}));
    fs::create_directory(dir / "sub");
    write("sub/target.pcx", hex("AA"));
    const fs::path link = dir / "link.pcx";
    const bool made = CreateSymbolicLinkW(link.c_str(), L"sub\\target.pcx",
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no symbolic link could be made here";
    const auto before = listing();
    expect_ok(pack({"in.icn", "link.pcx"}));
    EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(read("sub/target.pcx").size(), 128u + 3u);
    EXPECT_EQ(read("link.pcx"), read("sub/target.pcx"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(fs::directory_iterator(dir / "sub")->path().filename(), "target.pcx");
}

// The runner's quoting, held against the system's own splitting: what the
// programs see is what the tests meant to pass.
TEST(WindowsCommandLine, QuotingSurvivesSplitting) {
    const std::vector<std::string> args = {
        "plain",    "with blank", "",   "a\"b", "trail\\", "trail blank\\", "\\\\server\\share",
        "a\\\\\"b", "tab\there",  "\"", "\\\"", "ü 画像",
    };
    std::string line = "prog.exe";
    for (const std::string& a : args)
        line.append(" ").append(test::quote_windows_argument(a));
    const std::wstring wide(test::utf8_path(line).wstring());
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(utf8_of(fs::path(argv[i + 1])), args[i]) << i;
    LocalFree(argv);
}

}  // namespace
}  // namespace rast
