// rastinfo and the library call it prints (rast::inspect): one table of
// files, each taken through the library, through rastinfo's block (every
// key in its place, not only chosen lines), its --brief line and its --json
// object (read back by Python's json module); whole blocks of the main
// kinds of file; files written by netpbm, Pillow, ImageMagick,
// GraphicsMagick and ffmpeg; the options, exit statuses 0, 1 and 2,
// standard input, and the preview.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "files/files.hpp"
#include "rast/rast.hpp"
#include "rastinfo/rastinfo.hpp"
#include "support/pcx_builder.hpp"
#include "support/program_test.hpp"

namespace rast {
namespace {

using test::Bytes;

// Fixture for the tests that run rastinfo as a program of its own. Files are written and then
// named on the command line by the same short name, so the name a test gives is also the one it
// finds in the output and in the messages.
class Rastinfo : public test::ProgramTest {
  protected:
    Rastinfo() : ProgramTest(test::rastinfo_path()) {}

    // rastinfo on one file holding `bytes`.
    test::RunResult info(const Bytes& bytes, const std::vector<std::string>& options = {},
                         const std::string& name = "f") {
        // Writing comes first because the program opens the file by this name. A test that calls
        // info() twice with the default name works on the latest bytes of "f"; one that needs
        // several files side by side writes them under names of their own and calls run().
        write(name, bytes);
        std::vector<std::string> args = options;
        // The name goes behind the options: info(b, {"--brief"}, "x.pcx") runs with --brief x.pcx.
        // A name that begins with a dash would be read as an option here, so the test of such
        // names builds its own command line with "--" in front of them.
        args.push_back(name);
        return run(args);
    }

    // Peak memory of a run on a tiny file, for comparison: whatever a file
    // holds or claims, rastinfo must take no more than 1 MiB beyond it.
    long tiny_rss_kib() {
        // A complete bitmap of 9 bytes: width 8 at byte 4, height 1 at byte 6, then the one byte
        // of its one row. It has a name of its own, so a measurement leaves the "f" under test
        // alone. Each call is a further run of the program.
        write("tiny", test::hex("01 00 01 00 08 00 01 00 55"));
        return run({"tiny"}).max_rss_kib;
    }
};

// Stores the low byte first, as the 16-bit fields of both file formats want it: put16(b, 8,
// 0xFFFE) leaves FE at 8 and FF at 9. The vector is not grown, so it must already hold at least at
// + 2 bytes.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Builds a bitmap file of 8 header bytes and data_bytes bytes of 5A. The data size is not tied to
// the width and height, so a case can ask for too little or too much: (17, 5, 15) is exactly five
// rows of 3 bytes, while (65535, 65535, 10) holds a small part of its first row.
Bytes with_header(uint16_t width, uint16_t height, size_t data_bytes) {
    Bytes b = test::hex("01 00 01 00 00 00 00 00");
    put16(b, 4, width);
    put16(b, 6, height);
    // resize() fills only the bytes it adds, so the header written above stays as it is.
    b.resize(8 + data_bytes, 0x5A);
    return b;
}

// 130 rows of one byte 11 each: two bands of 64 bytes, two rows unrecorded.
Bytes rastpack_file() {
    // A byte of 0x11 is below 0xC0 and packs to itself, so each row takes one byte and the file
    // 128 + 130 = 258. The bands therefore begin at 128 and 192 with a size of 64 each, numbers
    // the cases that damage a slot count on.
    return pack(Bytes(130, 0x11), {8, 130});
}

// 300 rows of 40 bytes, each 55, 38 x 00, 11: packed as 55 E6 00 11, 4
// bytes a row, so a cut can be put at a packet, inside one, or at a row.
Bytes rows_300() {
    Bytes rows;
    for (int r = 0; r < 300; ++r) {
        rows.push_back(0x55);
        // 38 zeros fit one run, whose count byte is C0 + 38 = E6. The single 55 and 11 around them
        // are below C0 and stand for themselves, which gives the 4 bytes a row that the cut
        // positions are worked out from.
        rows.insert(rows.end(), 38, 0x00);
        rows.push_back(0x11);
    }
    return pack(rows, {320, 300});
}

// `size` counts from the start of the file, header included: 128 + 4 * 262 + 3 keeps 262 packed
// rows of rows_300() and the first three bytes of the next. It must not exceed the size of the
// file, since resize() would then append zeros instead of cutting.
Bytes cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Overwrites one 16-bit header field of rastpack_file() and leaves the data whole. Slot k of the
// band table is at 78 + 2 * k, so 78 and 80 are the two slots in use; 66 is the bytes per line,
// and 74 lies in the marker in front of the table.
Bytes damaged(size_t at, uint16_t value) {
    Bytes b = rastpack_file();
    put16(b, at, value);
    return b;
}

// Bits per pixel and planes are both 0 here, so each case built on this header has to list the
// problem "depth" besides the one it is about. With `marker` the table is present but records no
// band; without it the file counts as having no table.
Bytes pcx_header(uint8_t encoding, uint16_t bytes_per_line, bool marker) {
    test::PcxHeaderBuilder h;
    h.version(0).bits_per_pixel(0).planes(0).encoding(encoding).bytes_per_line(bytes_per_line);
    if (marker)
        h.band_table({});
    return h.bytes();
}

// One plane of one bit, palette 000000 FFFFFF, no band table.
Bytes one_bit_pcx(uint16_t width, uint16_t height, uint16_t bytes_per_line, const Bytes& data) {
    // `data` is taken as packed bytes: 01 02 03 are three single bytes, C4 FF is a run of four.
    // Bytes per line is not checked against the width, which lets a case set it too small (1 for
    // 16 pixels), too large (padding) or to 0.
    return test::PcxHeaderBuilder()
        .size(width, height)
        .bytes_per_line(bytes_per_line)
        .palette_entry(1, 0xFF, 0xFF, 0xFF)
        .bytes(data);
}

// A file of 131 bytes whose header claims as much as its fields can hold. A reader that sized a
// buffer or a loop by these claims would show it in the memory limit of the Block test.
Bytes huge_claim_pcx() {
    Bytes b = pcx_header(1, 0xFFFF, true);
    // Xmax 65535 with Xmin 0 gives a width of 65536, which is 0 modulo 65536. Ymax is set one
    // lower below, so that the height comes out as 65535 and does not wrap to 0 as well.
    put16(b, 8, 0xFFFF);
    put16(b, 10, 0xFFFE);
    // With all 25 slots at 65535, the last band should begin at 128 + 24 * 65535 = 1572968, far
    // past the end of the file. The case checks that very offset, which does not fit in 16 bits.
    for (size_t k = 0; k < 25; ++k)
        put16(b, 78 + 2 * k, 0xFFFF);
    // FF 00 is a run of 63 zeros, not even the start of a 65535-byte scan line worth counting; the
    // last FF is a count byte with no value behind it. One file so gives missing-scan-lines,
    // cut-scan-line and cut-packet together.
    b.insert(b.end(), {0xFF, 0x00, 0xFF});
    return b;
}

// Both maxima at 65535 make width and height wrap to 0. There is no data behind the header, and
// with a height of 0 no scan line is missed, so zero-width and zero-height are the only problems.
Bytes zero_size_pcx() {
    Bytes b = one_bit_pcx(1, 1, 1, {});
    put16(b, 8, 0xFFFF);
    put16(b, 10, 0xFFFF);
    return b;
}

// The seed is fixed and the generator is used without a distribution, so the bytes are the same in
// each run; the case that begins with 0x0A relies on that for its exact list of problems. `size`
// must be at least 3, because bytes 0 and 2 are set afterwards.
Bytes garbage(uint8_t first, size_t size) {
    std::mt19937 rng(7);
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    b[0] = first;
    // Byte 2 is the encoding of a PCX header. Anything but 1 there makes the file one that
    // rastcrop refuses, so the case that begins with 0x0A surely takes the layout without data
    // lines.
    b[2] = 0x07;
    return b;
}

// Random bytes from a seed that the log shows (RAST_TEST_SEED repeats a
// run; on standard error, which test listing does not read); the first
// byte is one that begins no known format.
uint32_t random_seed() {
    // The static is set up once in a process, so every call gives the same seed and the log line
    // appears a single time. A value of RAST_TEST_SEED that is not a number reads as 0, and the
    // line then shows that 0.
    static const uint32_t seed = [] {
        const char* given = std::getenv("RAST_TEST_SEED");
        const uint32_t s = given != nullptr
                               ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                               : std::random_device{}();
        std::cerr << "random bytes from seed " << s << " (RAST_TEST_SEED=" << s
                  << " repeats them)\n";
        return s;
    }();
    return seed;
}

Bytes random_bytes() {
    // The generator starts afresh from the seed at each call, so the two table cases that use
    // random bytes hold the same 5000 bytes and differ only in the name the file is given.
    std::mt19937 rng(random_seed());
    Bytes b(5000);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    b[0] = 0x33;
    return b;
}

// The order of a block's keys, for each kind of file.
enum class Layout { pcx_data, pcx_no_data, bitmap, bare };

// Gives only the fixed head of a block; expected_keys() adds what depends on the file. Both PCX
// layouts share one head, because the header is shown in full even when the data is refused, and
// they part only behind the band lines.
const std::vector<std::string>& layout_keys(Layout layout) {
    static const std::vector<std::string> header{
        "file",        "format",         "file-bytes",   "manufacturer", "version",
        "encoding",    "bits-per-pixel", "planes",       "window",       "width",
        "height",      "bytes-per-line", "palette-info", "palette",      "resolution",
        "band-marker", "bands-recorded"};
    static const std::vector<std::string> bitmap{
        "file",   "format",        "file-bytes", "header",        "width",
        "height", "bytes-per-row", "data-bytes", "complete-rows", "cut-row-bytes"};
    static const std::vector<std::string> bare{"file", "format", "file-bytes"};
    // Returned only for a value outside the enumerators, so that the function has a result on each
    // path. As a static it outlives the call, like the other lists, which the returned reference
    // needs.
    static const std::vector<std::string> none;
    switch (layout) {
        case Layout::pcx_data:
        case Layout::pcx_no_data:
            return header;
        case Layout::bitmap:
            return bitmap;
        case Layout::bare:
            return bare;
    }
    return none;
}

// One row of the table: a file and all that is expected of it, used by the library, block, --brief
// and --json tests alike. `status` is both the exit status and, as status == 0, the expected ok().
// The members with defaults stand last, so most cases can leave them out of their braces.
struct Case {
    const char* what;
    Bytes file;
    Layout layout;
    int status;
    std::vector<std::string> problems;  // keys, in order
    std::vector<std::string> notes;
    std::vector<std::string> lines;  // lines whose values are checked too
    std::string name = "f";
    std::string format = "";  // the library's format, when not PCX or plain bitmap
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// Case. Without it, a failure or a test listing would show a dump of the object's bytes instead of
// the description.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// getline() drops the line ends, and the newline that closes the text adds no empty string:
// "a\nb\n" gives two lines. A blank line between two blocks does come back, as an empty string.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Looks for the key with its colon and space at the start of a line, so "file" does not match
// "file-bytes: 258". The first hit wins, which in the output of several files is the first
// block's. A key that is absent gives "", the same as a key with an empty value.
std::string value_of(const std::string& block, const std::string& key) {
    for (const std::string& line : split_lines(block))
        if (line.rfind(key + ": ", 0) == 0)
            return line.substr(key.size() + 2);
    return "";
}

// The keys the block must have, in order: the layout's, the band lines,
// the data and crop lines, polarity for one bit per pixel, the findings and
// the verdict.
std::vector<std::string> expected_keys(const Case& c, const std::string& block) {
    // The band count, the marker and the depth are read from the block under test, so the result
    // says which lines must go with those values, not that the values are right. The values
    // themselves are checked through Case::lines.
    std::vector<std::string> keys = layout_keys(c.layout);
    if (c.layout == Layout::pcx_data || c.layout == Layout::pcx_no_data) {
        // When the line is absent, value_of() gives "" and atoi() turns that into 0: no band lines
        // are then expected.
        const int bands = std::atoi(value_of(block, "bands-recorded").c_str());
        for (int k = 0; k < bands; ++k)
            keys.push_back("band " + std::to_string(k));
        if (c.layout == Layout::pcx_data) {
            for (const char* k : {"packed-bytes", "decoded-bytes", "scan-lines", "cut-line-bytes",
                                  "data-end", "rows-not-recorded"})
                keys.push_back(k);
            // A band table as rastpack writes it is a line of the block;
            // one that departs from it is a note instead.
            const bool reach_note =
                std::find(c.notes.begin(), c.notes.end(), "band-reach") != c.notes.end();
            // A file without the marker has neither the line nor the note about the reach of the
            // table; it has the note no-band-table instead.
            if (value_of(block, "band-marker") == "PCXX" && !reach_note)
                keys.push_back("band-reach");
            for (const char* k :
                 {"crop-rows", "crop-cut-row-bytes", "crop-bytes-per-row", "crop-output-bytes"})
                keys.push_back(k);
        } else {
            // When the encoding is not run-length nothing is decoded, so a single line that tells
            // of the refusal takes the place of all the data and crop lines.
            keys.push_back("crop");
        }
        // Only one bit in one plane gives a product of 1. 8 bits in 1 plane give 8, 1 bit in 3
        // planes gives 3, and 1 bit in 0 planes gives 0, so none of these has a polarity line. The
        // line does not depend on the data and is expected for a refused file too.
        const int depth = std::atoi(value_of(block, "bits-per-pixel").c_str()) *
                          std::atoi(value_of(block, "planes").c_str());
        if (depth == 1)
            keys.push_back("polarity");
    }
    // All problems stand before all notes, each in the order of the case's own list. Comparing the
    // whole list therefore also checks the order of the findings.
    for (const std::string& p : c.problems)
        keys.push_back("problem " + p);
    for (const std::string& n : c.notes)
        keys.push_back("note " + n);
    keys.push_back("verdict");
    return keys;
}

// Cuts each line at its first colon and space: "problem depth: 8 bits per pixel" gives "problem
// depth", and "band 1: rows 64-127" gives "band 1". A line without them comes back whole, so a
// stray line shows up in the comparison as a key nobody expects.
std::vector<std::string> keys_of(const std::string& block) {
    std::vector<std::string> keys;
    for (const std::string& line : split_lines(block))
        keys.push_back(line.substr(0, line.find(": ")));
    return keys;
}

// "ok", "1 problem (a), 2 notes (b, c)": built here from the expected keys.
std::string verdict_of(const Case& c, bool keys) {
    // Without `keys` this is the verdict line of a block and of the JSON object; with them it is
    // the end of a --brief line. Only a count of 1 goes without the plural s.
    auto part = [keys](const std::vector<std::string>& list, const std::string& what) {
        std::string s = std::to_string(list.size()) + " " + what + (list.size() == 1 ? "" : "s");
        if (keys) {
            s += " (";
            for (size_t i = 0; i < list.size(); ++i)
                s += (i > 0 ? ", " : "") + list[i];
            s += ")";
        }
        return s;
    };
    // Notes do not take the "ok" away: two notes and no problem read "ok, 2 notes". A part with an
    // empty list is left out, so "0 problems" or "0 notes" is never expected.
    std::string v = c.problems.empty() ? "ok" : part(c.problems, "problem");
    if (!c.notes.empty())
        v += ", " + part(c.notes, "note");
    return v;
}

// Keeps the order in which inspect() found things, so a comparison with a case's list checks the
// order within one kind. How problems and notes lie relative to each other is seen only in the
// block.
std::vector<std::string> finding_keys(const Inspection& r, Finding::Kind kind) {
    std::vector<std::string> keys;
    for (const Finding& f : r.findings)
        if (f.kind == kind)
            keys.push_back(f.key);
    return keys;
}

// A peer that is missing skips the test, or fails it when CI=true.
bool have_tool(const std::string& check, const std::string& what) {
    // `check` is a shell command whose exit status decides; what it prints is ignored. The callers
    // skip the test when the answer is false.
    const test::RunResult r = test::run_program("/bin/sh", {"-c", check}, ".");
    if (r.status == 0)
        return true;
    // ADD_FAILURE() records the failure and goes on, so the caller still skips afterwards.
    // GoogleTest reports a test that has failed and been skipped as failed, which is how a missing
    // peer turns a CI run red.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
        ADD_FAILURE() << what << " is missing (required under CI=true)";
    return false;
}

// Reads rastinfo's --json output with Python's json module and prints, for
// each object, what the test compares: file, status, verdict, problem and
// note keys, the fields' keys, and the top-level keys.
constexpr const char* kJsonReader = R"(
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    print(o["file"], o["status"], o["verdict"], o["format"], o["readable"], o["file_bytes"],
          o["width"], o["height"], sep="|")
    print(",".join(p["key"] for p in o["problems"]))
    print(",".join(n["key"] for n in o["notes"]))
    print(",".join(o["fields"]))
    print(",".join(o))
)";

std::string json_summary(const std::filesystem::path& dir, const std::string& json) {
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes out.json before Python, started next, opens it.
    std::ofstream(dir / "out.json", std::ios::binary) << json;
    const test::RunResult r =
        test::run_program("/usr/bin/python3", {"-c", kJsonReader, "out.json"}, dir);
    // Text that is not valid JSON, or an object without one of the keys, makes Python end with an
    // error; its message then appears here. For a good object the result is five lines of text.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// An empty list gives "", just as Python's ",".join() does for an empty list, so the two sides of
// the JSON comparison agree on a file without findings.
std::string joined(const std::vector<std::string>& list) {
    std::string s;
    for (size_t i = 0; i < list.size(); ++i)
        s += (i > 0 ? "," : "") + list[i];
    return s;
}

// Joins the program fixture with the table: each TEST_P of this class runs once for every Case.
// The parameter comes in through WithParamInterface because Rastinfo already brings the test base
// class with it.
class RastinfoCases : public Rastinfo, public ::testing::WithParamInterface<Case> {};

TEST_P(RastinfoCases, LibraryCall) {
    const Case& c = GetParam();
    const Inspection r = inspect(c.file, c.name);
    EXPECT_EQ(finding_keys(r, Finding::Kind::problem), c.problems);
    EXPECT_EQ(finding_keys(r, Finding::Kind::note), c.notes);
    // Only problems count against a file. The inverted palette has two notes, yet ok() is true and
    // the status 0.
    EXPECT_EQ(r.ok(), c.status == 0);
    EXPECT_EQ(r.file_bytes, c.file.size());
    if (!c.format.empty())
        EXPECT_EQ(r.format, c.format);
    else
        EXPECT_EQ(r.format, c.layout == Layout::bitmap ? "plain bitmap" : "PCX");
    for (const Finding& f : r.findings)
        EXPECT_FALSE(f.text.empty()) << f.key;
    // The stream form gives the same.
    std::istringstream in(std::string(c.file.begin(), c.file.end()));
    // The stream overload is given the same bytes and must come to the same findings in the same
    // order, and to the same size, which it has to learn from the stream itself.
    const Inspection s = inspect(in, c.name);
    EXPECT_EQ(finding_keys(s, Finding::Kind::problem), c.problems);
    EXPECT_EQ(finding_keys(s, Finding::Kind::note), c.notes);
    EXPECT_EQ(s.file_bytes, c.file.size());
}

TEST_P(RastinfoCases, Block) {
    const Case& c = GetParam();
    const test::RunResult r = info(c.file, {}, c.name);
    EXPECT_EQ(r.status, c.status) << r.out;
    // Findings belong to the block on standard output. Standard error stays empty even with status
    // 1, since the file could be read.
    EXPECT_EQ(r.err, "");
    // Comparing the whole list of keys catches a line that is missing, one too many, printed twice
    // or out of place, which a search for chosen lines would not.
    EXPECT_EQ(keys_of(r.out), expected_keys(c, r.out)) << r.out;
    EXPECT_EQ(value_of(r.out, "file"), c.name);
    EXPECT_EQ(value_of(r.out, "file-bytes"), std::to_string(c.file.size()));
    EXPECT_EQ(value_of(r.out, "verdict"), verdict_of(c, false));
    // Each listed line must equal a whole line of the block, so a value with more text behind it
    // does not pass: "crop-rows: 1" is not found in a block that says "crop-rows: 130".
    for (const std::string& line : c.lines) {
        const std::vector<std::string> lines = split_lines(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "missing \"" << line << "\" in\n"
            << r.out;
    }
    // Wine reports no peak memory for a finished process.
    if (test::posix_system()) {
        // The huge-claim files give this limit its point: 65535 rows of 8192 bytes would be about
        // 512 MiB if the header were believed. Comparing with a tiny file takes out what the
        // program needs merely to start.
        EXPECT_LT(r.max_rss_kib, tiny_rss_kib() + 1024);
    }
}

TEST_P(RastinfoCases, BriefLine) {
    const Case& c = GetParam();
    const test::RunResult r = info(c.file, {"--brief"}, c.name);
    EXPECT_EQ(r.status, c.status);
    // The line is checked from both ends: the name in front, the size and verdict behind. The
    // format and dimensions in between are compared in full by other tests.
    const std::string tail =
        ", " + std::to_string(c.file.size()) + " bytes: " + verdict_of(c, true) + "\n";
    EXPECT_EQ(r.out.rfind(c.name + ": ", 0), 0u) << r.out;
    // An assertion that ends the test, because the subtraction in the next line would wrap round
    // for an output shorter than the tail and substr() would throw.
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_P(RastinfoCases, JsonObject) {
    const Case& c = GetParam();
    if (!test::posix_system())
        GTEST_SKIP() << "the JSON is read by Debian's python3; the Linux build runs this check";
    if (!have_tool("/usr/bin/python3 -c 'import json'", "python3"))
        GTEST_SKIP() << "python3 is not installed";
    const test::RunResult r = info(c.file, {"--json"}, c.name);
    EXPECT_EQ(r.status, c.status);
    // A second run, without options, supplies the keys the "fields" object must have. The two
    // forms of output are so held against each other as well as against the case.
    const test::RunResult block = info(c.file, {}, c.name);
    std::vector<std::string> fields;
    // The name, the verdict and the findings have places of their own at the top level of the JSON
    // object, so they must not be repeated among the fields.
    for (const std::string& key : keys_of(block.out)) {
        if (key != "file" && key != "verdict" && key.rfind("problem ", 0) != 0 &&
            key.rfind("note ", 0) != 0)
            fields.push_back(key);
    }
    const Inspection lib = inspect(c.file, c.name);
    // "None" is how Python prints JSON's null. A PCX file always gives numbers, even a width of 0;
    // a bitmap gives them only if it has a header, and another format never does.
    const std::string width = lib.pcx ? std::to_string(lib.pcx->width())
                              : lib.bitmap && lib.bitmap->has_header
                                  ? std::to_string(lib.bitmap->width)
                                  : "None";
    const std::string height = lib.pcx ? std::to_string(lib.pcx->height())
                               : lib.bitmap && lib.bitmap->has_header
                                   ? std::to_string(lib.bitmap->height)
                                   : "None";
    // The first line joins eight values with bars, with True and False spelled as Python prints
    // them. The last line is the list of top-level keys in the order they appear, so moving a key
    // within the object breaks the test too.
    EXPECT_EQ(json_summary(dir.path(), r.out),
              c.name + "|" + std::to_string(c.status) + "|" + verdict_of(c, false) + "|" +
                  lib.format + "|" + (lib.readable ? "True" : "False") + "|" +
                  std::to_string(c.file.size()) + "|" + width + "|" + height + "\n" +
                  joined(c.problems) + "\n" + joined(c.notes) + "\n" + joined(fields) + "\n" +
                  "file,format,readable,file_bytes,width,height,status,verdict,problems,notes,"
                  "fields\n");
}

// Each case is built when the tests are registered, before the first one runs. The cases are named
// by their index, since GoogleTest takes only letters, digits and underscores in a name and the
// descriptions hold spaces and commas.
INSTANTIATE_TEST_SUITE_P(
    Table, RastinfoCases,
    ::testing::Values(
        Case{"rastpack file", rastpack_file(), Layout::pcx_data, 0, {}, {},
             {"band-reach: as rastpack writes it: every full band recorded (2 bands, rows "
              "0-127), the last band (rows 128-129) not full and without a slot",
              "crop-rows: 130", "crop-output-bytes: 138"}},
        Case{"300 rows", rows_300(), Layout::pcx_data, 0, {}, {},
             {"packed-bytes: 1200", "scan-lines: 300", "crop-output-bytes: 12008"}},
        Case{"cut at a packet, inside a row",
             cut(rows_300(), 128 + 4 * 262 + 3),
             Layout::pcx_data,
             1,
             {"missing-scan-lines", "cut-scan-line"},
             {},
             {"problem missing-scan-lines: the data ends after 263 (the last one cut) of 300 "
              "scan lines",
              "problem cut-scan-line: the last scan line (262) is cut: it holds 39 of its 40 bytes",
              "crop-rows: 262", "crop-cut-row-bytes: 39"}},
        Case{"cut at a packet, at a row's end",
             cut(rows_300(), 128 + 4 * 262),
             Layout::pcx_data,
             1,
             {"missing-scan-lines"},
             {},
             {"problem missing-scan-lines: the data ends after 262 of 300 scan lines"}},
        Case{"cut inside a packet",
             cut(rows_300(), 128 + 4 * 262 + 2),
             Layout::pcx_data,
             1,
             {"missing-scan-lines", "cut-scan-line", "cut-packet"},
             {},
             {"data-end: inside a packet (a count byte without its value)",
              "problem cut-packet: the data ends inside a packet: its last byte is a count byte "
              "without its value"}},
        Case{"cut by one byte",
             cut(rows_300(), 128 + 1200 - 1),
             Layout::pcx_data,
             1,
             {"cut-scan-line"},
             {},
             {"problem cut-scan-line: the last scan line (299) is cut: it holds 39 of its 40 "
              "bytes"}},
        Case{"cut inside the header", cut(rows_300(), 100), Layout::bare, 1, {"cut-header"}, {},
             {"format: PCX"}},
        Case{"with a palette trailer",
             test::concat({rows_300(), {0x0C}, Bytes(768, 0x00)}),
             Layout::pcx_data,
             1,
             {"extra-scan-lines"},
             {"band-reach"},
             {"problem extra-scan-lines: the data holds 320 scan lines (the last one cut), 20 "
              "more than the height of 300: the last 769 bytes are a palette trailer (0x0C and "
              "768 bytes), which rastcrop decodes as further rows; the data in front of it holds "
              "300 scan lines",
              "note band-reach: the band table records 4 bands, rows 0-255, of the 5 full bands "
              "the data holds; rows 256-319 have no entry"}},
        Case{"more scan lines than the height, no trailer",
             one_bit_pcx(8, 2, 1, test::hex("01 02 03")),
             Layout::pcx_data,
             1,
             {"extra-scan-lines"},
             {"no-band-table"},
             {"problem extra-scan-lines: the data holds 3 scan lines, 1 more than the height of "
              "2"}},
        Case{"a run across scan lines, padding",
             one_bit_pcx(8, 2, 2, test::hex("C4 FF")),
             Layout::pcx_data,
             0,
             {},
             {"runs-across-lines", "padding", "no-band-table"},
             {"note runs-across-lines: 1 run goes on from one scan line into the next (rastpack "
              "never writes one; rastcrop splits them)",
              "note padding: each scan line holds 1 padding byte behind the 1 byte of a row; "
              "rastcrop drops them",
              "crop-rows: 2", "crop-output-bytes: 10"}},
        Case{"inverted palette",
             [] {
                 Bytes b = one_bit_pcx(8, 1, 1, {0x0F});
                 // The palette begins at byte 16 with three bytes an entry. Clearing 16 to 21
                 // makes entries 0 and 1 black; the next line then makes entry 0 white, the
                 // reverse of what one_bit_pcx() writes.
                 std::fill(b.begin() + 16, b.begin() + 22, 0);
                 b[16] = b[17] = b[18] = 0xFF;
                 return b;
             }(),
             Layout::pcx_data,
             0,
             {},
             {"no-band-table", "inverted"},
             {"polarity: 0 bits are white (palette entry 0 FFFFFF, entry 1 000000); rastcrop "
              "copies the bits as they are, and a plain bitmap takes 1 as white: the picture comes "
              "out inverted"}},
        Case{"8 bits in one plane",
             [] {
                 Bytes b = one_bit_pcx(4, 2, 4, test::hex("01 02 03 04 05 06 07 08"));
                 // Byte 3 is the bits per pixel. At 8 bits, 4 pixels need 4 bytes, which is what
                 // bytes per line says, so there is no padding to note and the depth remains the
                 // only problem.
                 b[3] = 8;
                 return b;
             }(),
             Layout::pcx_data,
             1,
             {"depth"},
             {"no-band-table"},
             {"problem depth: 8 bits per pixel in 1 plane: rastcrop cuts the data up as one plane "
              "of one bit, so it writes 2 rows under a header of 2 rows"}},
        Case{"one bit in 3 planes, bytes per line too few",
             [] {
                 Bytes b = one_bit_pcx(16, 1, 1, test::hex("01 02 03"));
                 // Byte 65 is the number of planes. With three of them the three data bytes are
                 // one scan line, but rastcrop takes them as rows of 2 bytes: one whole row and
                 // one byte of the next. That is why the case has one scan line, one crop row and
                 // a cut row of 1 byte.
                 b[65] = 3;
                 return b;
             }(),
             Layout::pcx_data,
             1,
             {"depth", "bytes-per-line"},
             {"no-band-table"},
             {"problem bytes-per-line: bytes per line is 1, below the 2 bytes a row of 16 pixels "
              "needs: rastcrop writes every decoded byte, and its rows come out shifted",
              "scan-lines: 1", "crop-rows: 1", "crop-cut-row-bytes: 1"}},
        // Planes 0 is taken as one plane: a scan line is bytes per line long,
        // not 0 bytes.
        Case{"one bit in 0 planes, a cut scan line",
             [] {
                 // C5 AA is five bytes for scan lines of three: one line and 2 bytes of a second.
                 // A row of 16 pixels needs only 2 bytes, so the cut scan line still holds a
                 // complete row. That gives 2 crop rows, no cut one, and 8 + 2 * 2 = 12 bytes of
                 // output.
                 Bytes b = one_bit_pcx(16, 2, 3, test::hex("C5 AA"));
                 b[65] = 0;
                 return b;
             }(),
             Layout::pcx_data,
             1,
             {"depth", "cut-scan-line"},
             {"runs-across-lines", "padding", "no-band-table"},
             {"planes: 0", "scan-lines: 1", "cut-line-bytes: 2",
              "problem depth: 1 bit per pixel in 0 planes: rastcrop cuts the data up as one plane "
              "of one bit, so it writes 2 rows under a header of 2 rows",
              "problem cut-scan-line: the last scan line (1) is cut: it holds 2 of its 3 bytes",
              "crop-rows: 2", "crop-cut-row-bytes: 0", "crop-output-bytes: 12"}},
        Case{"zero size", zero_size_pcx(), Layout::pcx_data, 1, {"zero-width", "zero-height"},
             {"no-band-table"},
             {"problem zero-width: the width is 0 (Xmax 65535 - Xmin 0 + 1, modulo 65536): "
              "rastcrop writes no pixel",
              "crop-output-bytes: 8"}},
        Case{"slot raised", damaged(80, 65), Layout::pcx_data, 1, {"band-table"}, {},
             {"band 1: rows 64-127 offset 192 size 65",
              "problem band-table: band 1 (rows 64-127) recorded 65 bytes, found 64"}},
        Case{"slot lowered", damaged(78, 3), Layout::pcx_data, 1, {"band-table"}, {},
             {"band 1: rows 64-127 offset 131 size 64",
              "problem band-table: band 0 (rows 0-63) recorded 3 bytes, found 64"}},
        Case{"slot past the end of the file",
             damaged(78, 0xFFFF),
             Layout::pcx_data,
             1,
             {"band-table"},
             {},
             {"problem band-table: band 0 (rows 0-63) recorded 65535 bytes, found 64"}},
        Case{"empty slot between recorded ones",
             damaged(78, 0),
             Layout::pcx_data,
             0,
             {},
             {"band-reach"},
             {"bands-recorded: 0", "rows-not-recorded: 0-129",
              "note band-reach: the band table records no band of the 2 full bands the data "
              "holds; rows 0-129 have no entry"}},
        Case{"marker damaged", damaged(74, 0x5858), Layout::pcx_data, 0, {}, {"no-band-table"},
             {"band-marker: absent", "bands-recorded: 0"}},
        Case{"cut inside band 1",
             cut(rastpack_file(), 128 + 64 + 10),
             Layout::pcx_data,
             1,
             {"missing-scan-lines", "band-table"},
             {"band-reach"},
             {"scan-lines: 74", "rows-not-recorded: none",
              "problem band-table: band 1 (rows 64-127) recorded 64 bytes, found the data ends "
              "after 10 of its 64 scan lines (10 bytes)",
              "note band-reach: the band table records 2 bands, rows 0-127, more than the 1 full "
              "band the data holds"}},
        Case{"rastpack file whose last row, in a recorded band, was cut short",
             pack(Bytes(63 * 3 + 1, 0x44), {24, 64}),
             Layout::pcx_data,
             1,
             {"cut-scan-line"},
             {},
             {"bands-recorded: 1", "scan-lines: 63", "cut-line-bytes: 1",
              "band-reach: as rastpack writes it: every full band recorded (1 band, rows 0-63)"}},
        // The cut row behind a recorded band is a row of its own, with no
        // entry; without it, the band reaches every row.
        Case{"one band of 64 scan lines, then one byte of the next",
             pack(Bytes(64 * 3 + 1, 0x44), {24, 65}),
             Layout::pcx_data,
             1,
             {"cut-scan-line"},
             {},
             {"bands-recorded: 1", "scan-lines: 64", "cut-line-bytes: 1",
              "rows-not-recorded: 64-64",
              "band-reach: as rastpack writes it: every full band recorded (1 band, rows 0-63), "
              "the last band (rows 64-64) not full and without a slot"}},
        Case{"one band of 64 scan lines and nothing behind it",
             pack(Bytes(64 * 3, 0x44), {24, 64}),
             Layout::pcx_data,
             0,
             {},
             {},
             {"bands-recorded: 1", "scan-lines: 64", "cut-line-bytes: 0", "rows-not-recorded: none",
              "band-reach: as rastpack writes it: every full band recorded (1 band, rows 0-63)"}},
        Case{"first band too big for its slot",
             [] {
                 // Rows of 254 bytes C0 C1 C0 ..., each packed to 508 bytes;
                 // four times the data of 64 rows is 64 scan lines of 1016
                 // bytes, 130048 bytes packed.
                 Bytes rows(254 * 64);
                 // Neighbouring bytes differ, so no run forms, and values from C0 up cannot stand
                 // alone: each needs a count byte C1 in front. That is the worst case for packing,
                 // two bytes for one.
                 for (size_t i = 0; i < rows.size(); ++i)
                     rows[i] = static_cast<uint8_t>(0xC0 | (i % 2));
                 const Bytes once = pack(rows, {2032, 64});
                 // Only the header is taken here; the packed data follows four times in the loop
                 // below. Packing once gives 64 * 508 = 32512 bytes, which fits a slot, so the
                 // slot that pack() filled has to be cleared by hand.
                 Bytes b(once.begin(), once.begin() + 128);
                 put16(b, 78, 0);
                 // Four old rows make one new scan line: 4 * 254 = 1016 bytes, or 8128 pixels,
                 // hence an Xmax of 8127. The height stays 64, and the single band now takes 4 *
                 // 32512 = 130048 bytes, more than the 65535 a slot can hold.
                 put16(b, 66, 1016);
                 put16(b, 8, 8127);
                 for (int k = 0; k < 4; ++k)
                     b.insert(b.end(), once.begin() + 128, once.end());
                 return b;
             }(),
             Layout::pcx_data,
             0,
             {},
             {"band-reach"},
             {"note band-reach: the band table records no band of the 1 full band the data "
              "holds: the first band (130048 bytes) did not fit its 16-bit slot; rows 0-63 have "
              "no entry"}},
        Case{"fewer than 64 scan lines and no band",
             pack(Bytes(10, 0x11), {8, 10}),
             Layout::pcx_data,
             0,
             {},
             {},
             {"rows-not-recorded: 0-9",
              "band-reach: as rastpack writes it: no full band (the data holds fewer than 64 scan "
              "lines), so no slot is taken"}},
        // rastpack's own files whose table cannot reach every full band:
        // a note, since a reader cannot seek past the last slot.
        Case{"rastpack file of more full bands than the table has slots",
             pack(Bytes(64 * 26 + 6, 0x11), {8, 64 * 26 + 6}),
             Layout::pcx_data,
             0,
             {},
             {"band-reach"},
             {"bands-recorded: 25", "rows-not-recorded: 1600-1669",
              "note band-reach: the band table records 25 bands, rows 0-1599, of the 26 full "
              "bands the data holds: its 25 slots are all taken; rows 1600-1669 have no entry"}},
        Case{"rastpack file whose second band does not fit its slot",
             [] {
                 // 64 rows of 1024 bytes 00, then 64 of C0 C1 ..., each of
                 // those packed to 2048 bytes: 131072 for the band.
                 Bytes rows(1024 * 64, 0x00);
                 for (size_t i = 0; i < 1024 * 64; ++i)
                     rows.push_back(static_cast<uint8_t>(0xC0 | (i % 2)));
                 // Rows of zeros pack into long runs, so band 0 keeps its entry and the table
                 // stops at band 1. In the case above the table is empty from the start; here it
                 // has a gap only at its end.
                 return pack(rows, {8192, 128});
             }(),
             Layout::pcx_data,
             0,
             {},
             {"band-reach"},
             {"bands-recorded: 1", "rows-not-recorded: 64-127",
              "note band-reach: the band table records 1 band, rows 0-63, of the 2 full bands the "
              "data holds; rows 64-127 have no entry"}},
        Case{"cut behind a count byte",
             test::concat({pcx_header(1, 2, false), test::hex("C3 01 C5")}),
             Layout::pcx_data,
             1,
             {"depth", "extra-scan-lines", "cut-scan-line", "cut-packet"},
             {"runs-across-lines", "no-band-table"},
             {"packed-bytes: 3", "decoded-bytes: 3", "scan-lines: 1", "cut-line-bytes: 1",
              "data-end: inside a packet (a count byte without its value)"}},
        Case{"header alone", pcx_header(1, 1, true), Layout::pcx_data, 1,
             {"depth", "missing-scan-lines"}, {},
             {"packed-bytes: 0", "scan-lines: 0", "rows-not-recorded: none"}},
        Case{"not run-length",
             pcx_header(0, 1, true),
             Layout::pcx_no_data,
             1,
             {"encoding", "depth"},
             {},
             {"encoding: 0 (not run-length)", "crop: refused (\"PCX file format error.\")"}},
        Case{"bytes per line 0 under a table",
             damaged(66, 0),
             Layout::pcx_data,
             1,
             {"bytes-per-line", "missing-scan-lines", "band-table"},
             {"band-reach"},
             {"scan-lines: 0",
              "problem band-table: band 0 (rows 0-63) recorded 64 bytes, found 0",
              "note band-reach: the band table records 2 bands, rows 0-127, more than the 0 full "
              "bands the data holds"}},
        Case{"huge-claim PCX",
             huge_claim_pcx(),
             Layout::pcx_data,
             1,
             {"depth", "zero-width", "missing-scan-lines", "cut-scan-line", "cut-packet",
              "band-table"},
             {"band-reach"},
             {"width: 0", "height: 65535", "window: 0 0 65535 65534", "bands-recorded: 25",
              "band 24: rows 1536-1599 offset 1572968 size 65535",
              "problem band-table: band 0 (rows 0-63) recorded 65535 bytes, found the data ends "
              "after 0 of its 64 scan lines (2 bytes)"}},
        Case{"huge-claim bitmap",
             with_header(65535, 65535, 10),
             Layout::bitmap,
             1,
             {"missing-rows", "cut-row"},
             {},
             {"bytes-per-row: 8192",
              "problem missing-rows: the header gives 65535 rows, the data holds 0 complete ones",
              "problem cut-row: the last row is cut: it holds 10 of its 8192 bytes"}},
        Case{"bitmap with more rows than its height",
             with_header(8, 2, 5),
             Layout::bitmap,
             1,
             {"extra-rows"},
             {},
             {"complete-rows: 5", "problem extra-rows: the header gives 2 rows, the data holds 5"}},
        Case{"bitmap of height 0", with_header(8, 0, 0), Layout::bitmap, 1, {"zero-height"}, {},
             {"problem zero-height: the header gives a height of 0, which rastpack refuses"}},
        Case{"bitmap with its rows and a cut one", with_header(16, 2, 5), Layout::bitmap, 1,
             {"cut-row"}, {}, {"complete-rows: 2", "cut-row-bytes: 1"}},
        Case{"bitmap of width 0", with_header(0, 3, 2), Layout::bitmap, 1, {"zero-width"}, {},
             {"bytes-per-row: 0"}},
        Case{"complete bitmap", with_header(17, 5, 15), Layout::bitmap, 0, {}, {}, {}},
        Case{"empty file", {}, Layout::bare, 1, {"empty"}, {}, {"format: empty"}, "f", "empty"},
        Case{"short, begins like PCX", garbage(0x0A, 127), Layout::bare, 1, {"cut-header"}, {},
             {"problem cut-header: the file holds 127 of the 128 bytes of a PCX header: rastcrop "
              "stops with \"File read error.\""}},
        Case{"short bitmap header",
             test::hex("01 00 01 00 08"),
             Layout::bitmap,
             0,
             {},
             {"no-header"},
             {"header: no", "width: none", "height: none",
              "bytes-per-row: 80 (at rastpack's default width of 640)", "complete-rows: 0",
              "cut-row-bytes: 5"}},
        Case{"garbage", garbage(0x33, 5000), Layout::bitmap, 0, {}, {"no-header"},
             {"complete-rows: 62", "cut-row-bytes: 40",
              "note no-header: no bitmap header: any bytes are a plain bitmap without header, "
              "and its width is not recorded (rastpack takes 640 pixels unless -X gives "
              "another)"}},
        Case{"random bytes", random_bytes(), Layout::bitmap, 0, {}, {"no-header"}, {}},
        Case{"random bytes named like a PCX file", random_bytes(), Layout::bitmap, 1,
             {"manufacturer"}, {"no-header"},
             {"problem manufacturer: named like a PCX file, but byte 0 is 0x33, not 0x0A"},
             "x.PcX"},
        Case{"garbage that begins like PCX", garbage(0x0A, 5000), Layout::pcx_no_data, 1,
             {"encoding", "depth", "bytes-per-line"}, {}, {}},
        Case{"PNG named like a PCX file",
             test::concat({test::hex("89 50 4E 47 0D 0A 1A 0A"), Bytes(30, 0)}),
             Layout::bare, 1, {"format"}, {},
             {"format: PNG (not a file these tools read)",
              "problem format: a PNG file, not a file these tools read"},
             "x.pcx", "PNG"},
        Case{"PBM", test::concat({test::hex("50 34 0A 38 20 32 0A"), test::hex("FF 00")}),
             Layout::bare, 1, {"format"}, {}, {"format: PBM (raw) (not a file these tools read)"},
             "f", "PBM (raw)"},
        Case{"PBM named like a PCX file", test::concat({test::hex("50 31 0A 31 20 31 0A 31")}),
             Layout::bare, 1, {"format"}, {}, {}, "x.pcx", "PBM (plain)"}),
    [](const auto& info) { return std::to_string(info.index); });

// Every format known by its signature, through the library.
TEST(Inspect, OtherFormatsBySignature) {
    // The PBM, PGM and PPM entries each end on a different kind of byte where they can: blank,
    // newline, tab, carriage return, and 23, the # that opens a comment. The letter P and a digit
    // are not enough without one of these behind them.
    const std::vector<std::pair<std::string, std::string>> cases{{"89 50 4E 47 0D 0A 1A 0A", "PNG"},
                                                                 {"50 31 20", "PBM (plain)"},
                                                                 {"50 32 0A", "PGM (plain)"},
                                                                 {"50 33 09", "PPM (plain)"},
                                                                 {"50 34 0D", "PBM (raw)"},
                                                                 {"50 35 23", "PGM (raw)"},
                                                                 {"50 36 0A", "PPM (raw)"},
                                                                 {"42 4D 00", "BMP"},
                                                                 {"47 49 46 38 37 61", "GIF"},
                                                                 {"47 49 46 38 39 61", "GIF"},
                                                                 {"49 49 2A 00", "TIFF"},
                                                                 {"4D 4D 00 2A", "TIFF"},
                                                                 {"FF D8 FF E0", "JPEG"},
                                                                 {"1F 8B 08 00", "gzip"},
                                                                 {"50 4B 03 04", "ZIP"},
                                                                 {"50 4B 05 06", "ZIP"},
                                                                 {"50 4B 07 08", "ZIP"}};
    for (const auto& [bytes, format] : cases) {
        const Inspection r = inspect(test::hex(bytes));
        EXPECT_EQ(r.format, format) << bytes;
        EXPECT_FALSE(r.readable);
        // Ends the test if the count is off, since the next line reads the first finding. A file
        // of another format gets this one finding and none about headers or data, however short it
        // is.
        ASSERT_EQ(r.findings.size(), 1u);
        EXPECT_EQ(r.findings[0].key, "format");
    }
    // Near misses are plain bitmaps: P7, "P1" without white space, "P" alone,
    // a signature cut short.
    for (const char* bytes : {"50 37 0A", "50 30 0A", "50 31 41", "50", "50 31", "89 50 4E 47",
                              "47 49 46 38", "FF D8", "1F 8B 07", "50 4B 03 05", "42"}) {
        const Inspection r = inspect(test::hex(bytes));
        EXPECT_EQ(r.format, "plain bitmap") << bytes;
        // These files still get the note no-header, but a note leaves ok() true: bytes that match
        // no signature are an acceptable bitmap.
        EXPECT_TRUE(r.ok()) << bytes;
    }
}

TEST(Inspect, NamesLikeAPcxFile) {
    // Three bytes that begin no known format, so the name alone decides. An ending of .pcx in
    // upper or lower case makes byte 0 a problem, since it is not 0x0A; the names in the second
    // list do not have that ending.
    const Bytes raw = test::hex("33 44 55");
    for (const char* name : {"a.pcx", "a.PCX", "a.Pcx", "dir/x.pCx", ".pcx"})
        EXPECT_FALSE(inspect(raw, name).ok()) << name;
    for (const char* name : {"", "pcx", "a.pcxx", "a_pcx", "a.pc", "a.icn"})
        EXPECT_TRUE(inspect(raw, name).ok()) << name;
}

TEST(Inspect, PolarityAndCrop) {
    const Inspection r = inspect(rastpack_file());
    EXPECT_EQ(r.white_bit, 1);
    // `crop` is an optional, so it is checked before it is used. The expected size is not written
    // down here but taken from crop() itself, so what inspect() foretells is compared with what
    // the library really writes.
    ASSERT_TRUE(r.crop);
    EXPECT_FALSE(r.crop->refused);
    EXPECT_EQ(r.crop->rows, 130u);
    EXPECT_EQ(r.crop->output_bytes, crop(rastpack_file()).size());
    // A cut scan line of a padded file: rastcrop keeps only the row's bytes.
    const Bytes padded = one_bit_pcx(8, 3, 3, test::hex("C7 AA"));
    // C7 AA is seven bytes, in scan lines of 3 bytes with rows of 1: the lines hold 3, 3 and 1
    // bytes, and each gives its first byte. That makes 3 rows, though only two scan lines are
    // complete.
    const Inspection p = inspect(padded);
    EXPECT_EQ(p.crop->output_bytes, crop(padded).size());
    EXPECT_EQ(p.crop->rows, 3u);
    // Bytes per line 0: every decoded byte is written.
    const Bytes no_line = one_bit_pcx(8, 1, 0, test::hex("C5 AA"));
    EXPECT_EQ(inspect(no_line).crop->output_bytes, crop(no_line).size());
    // Five decoded bytes and rows of one byte give five rows, although the header gives a height
    // of 1.
    EXPECT_EQ(inspect(no_line).crop->rows, 5u);
    Bytes empty_row = one_bit_pcx(1, 1, 0, test::hex("C5 AA"));
    // An Xmax of 65535 brings the width to 0 while bytes per line is 0 too. Neither a row nor a
    // scan line then has a length to divide by, so only the size of the output is compared.
    put16(empty_row, 8, 0xFFFF);
    EXPECT_EQ(inspect(empty_row).crop->output_bytes, crop(empty_row).size());
    // A plain bitmap takes 1 as white.
    EXPECT_EQ(inspect(with_header(8, 1, 1)).white_bit, 1);
}

// A palette trailer is named whenever the last 769 bytes are one; the scan
// lines in front of it are counted only when a packet and a scan line end
// where it begins.
TEST(Inspect, PaletteTrailer) {
    // The 769 bytes are all below 0xC0, so each is a packet of its own when decoded as picture
    // data. The count of scan lines in the test below follows from that.
    const Bytes trailer = test::concat({{0x0C}, Bytes(768, 0x01)});
    // `before` is the number of scan lines in front of the trailer. It is empty where the trailer
    // is recognised but the number cannot be given.
    struct TrailerCase {
        const char* what;
        Bytes file;
        std::optional<uint64_t> before;
    };
    // Three ways to have no count: 01 02 03 are one and a half lines of 2 bytes; C5 takes the
    // trailer's 0C as its value, so no packet ends there; and with 0 bytes per line there are no
    // scan lines at all.
    const std::vector<TrailerCase> cases{
        {"behind whole scan lines",
         one_bit_pcx(8, 2, 1, test::concat({test::hex("01 02"), trailer})), 2},
        {"behind a cut scan line",
         one_bit_pcx(8, 1, 2, test::concat({test::hex("01 02 03"), trailer})), std::nullopt},
        {"inside a packet", one_bit_pcx(8, 1, 1, test::concat({test::hex("01 C5"), trailer})),
         std::nullopt},
        {"no scan lines", one_bit_pcx(8, 1, 0, test::concat({test::hex("01"), trailer})),
         std::nullopt},
    };
    for (const TrailerCase& c : cases) {
        const Inspection r = inspect(c.file);
        ASSERT_TRUE(r.data) << c.what;
        EXPECT_TRUE(r.data->palette_trailer) << c.what;
        EXPECT_EQ(r.data->scan_lines_before_trailer, c.before) << c.what;
    }
    // The cut case again, for its text: 3 + 769 = 772 decoded bytes in lines of 2 are 386 scan
    // lines, 385 more than the height of 1. With no count for the front part, the sentence stops
    // before the words that would give it.
    const Inspection r = inspect(cases[1].file);
    ASSERT_EQ(r.findings.size(), 3u);
    EXPECT_EQ(r.findings[0].text,
              "the data holds 386 scan lines, 385 more than the height of 1: "
              "the last 769 bytes are a palette trailer (0x0C and 768 bytes), which rastcrop "
              "decodes as further rows");
    EXPECT_EQ(r.findings[1].key, "padding");
    // 768 bytes of 0x01 behind a byte 0x0C are no trailer when the file is
    // one byte short of it.
    EXPECT_FALSE(inspect(one_bit_pcx(8, 1, 1, Bytes(trailer.begin() + 1, trailer.end())))
                     .data->palette_trailer);
}

// Padding is counted against the bytes a row of the file's depth takes.
TEST(Inspect, PaddingOfDeeperFiles) {
    // With 8 bits per pixel, set below, 3 pixels take 3 of the 4 bytes per line in each plane, so
    // 1 is padding; reckoned at one bit it would be 3. Three planes of 4 bytes use up all 12 data
    // bytes as one scan line.
    Bytes b = one_bit_pcx(3, 1, 4, Bytes(12, 0x01));
    b[3] = 8;
    b[65] = 3;
    const Inspection r = inspect(b);
    ASSERT_EQ(finding_keys(r, Finding::Kind::note),
              (std::vector<std::string>{"padding", "no-band-table"}));
    EXPECT_EQ(r.findings.back().text.empty(), false);
    // Searched by key because the depth is a finding of this file as well and the place in the
    // list is not the point. The assertion above has shown that the note exists, so the result can
    // be dereferenced.
    const auto padding = std::find_if(r.findings.begin(), r.findings.end(),
                                      [](const Finding& f) { return f.key == "padding"; });
    EXPECT_EQ(padding->text,
              "each scan line holds 1 padding byte behind the 3 bytes of a row in "
              "each plane");
    EXPECT_EQ(r.data->scan_lines, 1u);
}

TEST(Inspect, StreamThatFailsThrows) {
    // The bytes are there, but the stream is marked as broken before it is read. inspect() must
    // throw, and not report an empty or short file; reaching the end of a good stream, as the
    // table tests do, is no such error.
    std::istringstream in("xyz");
    in.setstate(std::ios::badbit);
    EXPECT_THROW(inspect(in, "f"), Error);
}

// ------------------------------------------------------------ whole blocks

TEST_F(Rastinfo, BlockOfARastpackFile) {
    // The only place where each value of a clean PCX block is spelled out. They hang together: 128
    // + 130 = 258 file bytes, bands at 128 and 128 + 64 = 192, and 8 + 130 = 138 bytes of output
    // from rastcrop.
    const test::RunResult r = info(rastpack_file());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "file: f\n"
              "format: PCX\n"
              "file-bytes: 258\n"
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
              "band-reach: as rastpack writes it: every full band recorded (2 bands, rows 0-127), "
              "the last band (rows 128-129) not full and without a slot\n"
              "crop-rows: 130\n"
              "crop-cut-row-bytes: 0\n"
              "crop-bytes-per-row: 1\n"
              "crop-output-bytes: 138\n"
              "polarity: 1 bits are white (palette entry 0 000000, entry 1 FFFFFF); rastcrop "
              "copies the bits as they are, and a plain bitmap takes 1 as white: the same picture\n"
              "verdict: ok\n");
}

TEST_F(Rastinfo, BlockOfABitmapFile) {
    // 17 pixels take 3 bytes, so 15 data bytes are exactly the 5 rows of the header, and 8 + 15
    // gives the 23 bytes of the file.
    const test::RunResult r = info(with_header(17, 5, 15));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "file: f\n"
              "format: plain bitmap\n"
              "file-bytes: 23\n"
              "header: yes\n"
              "width: 17\n"
              "height: 5\n"
              "bytes-per-row: 3\n"
              "data-bytes: 15\n"
              "complete-rows: 5\n"
              "cut-row-bytes: 0\n"
              "verdict: ok\n");
}

TEST_F(Rastinfo, BlockOfABitmapWithoutHeader) {
    // Three bytes are too few for a header, so all of them are data. At the default width a row
    // has 640 / 8 = 80 bytes, which leaves no complete row and 3 bytes of a cut one.
    const test::RunResult r = info(test::hex("00 11 22"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "file: f\n"
              "format: plain bitmap\n"
              "file-bytes: 3\n"
              "header: no\n"
              "width: none\n"
              "height: none\n"
              "bytes-per-row: 80 (at rastpack's default width of 640)\n"
              "data-bytes: 3\n"
              "complete-rows: 0\n"
              "cut-row-bytes: 3\n"
              "note no-header: no bitmap header: any bytes are a plain bitmap without header, and "
              "its width is not recorded (rastpack takes 640 pixels unless -X gives another)\n"
              "verdict: ok, 1 note\n");
}

TEST_F(Rastinfo, BlockOfAnotherFormat) {
    // The name ends in .pcx and byte 0 is not 0x0A, but the signature settles it: the one problem
    // is the format, and there is none about the manufacturer byte.
    const test::RunResult r = info(test::hex("47 49 46 38 39 61 01 00"), {}, "x.pcx");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "file: x.pcx\n"
              "format: GIF (not a file these tools read)\n"
              "file-bytes: 8\n"
              "problem format: a GIF file, not a file these tools read\n"
              "verdict: 1 problem\n");
}

TEST_F(Rastinfo, BlockOfAFileThatIsNotRunLength) {
    Bytes b = one_bit_pcx(8, 1, 1, {0x55});
    // Byte 2 is the encoding. The header lines and the polarity are still printed, since they need
    // no decoding; the data byte 55 is never counted, and the status comes from the refusal.
    b[2] = 2;
    const test::RunResult r = info(b);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "file: f\n"
              "format: PCX\n"
              "file-bytes: 129\n"
              "manufacturer: 0x0A\n"
              "version: 5\n"
              "encoding: 2 (not run-length)\n"
              "bits-per-pixel: 1\n"
              "planes: 1\n"
              "window: 0 0 7 0\n"
              "width: 8\n"
              "height: 1\n"
              "bytes-per-line: 1\n"
              "palette-info: 0\n"
              "palette: 000000 FFFFFF 000000 000000 000000 000000 000000 000000 000000 000000 "
              "000000 000000 000000 000000 000000 000000\n"
              "resolution: 0 0\n"
              "band-marker: absent\n"
              "bands-recorded: 0\n"
              "crop: refused (\"PCX file format error.\")\n"
              "polarity: 1 bits are white (palette entry 0 000000, entry 1 FFFFFF); rastcrop "
              "copies the bits as they are, and a plain bitmap takes 1 as white: the same picture\n"
              "problem encoding: encoding is 2, not 1 (run-length): rastcrop refuses the file "
              "(\"PCX file format error.\")\n"
              "verdict: 1 problem\n");
}

TEST_F(Rastinfo, PaletteThatShowsBothBitsAlike) {
    Bytes b = one_bit_pcx(8, 1, 1, {0x55});
    // Bytes 19 to 21 are palette entry 1. At 0 it equals entry 0, so neither bit value can be
    // called white. That is a note and not a problem, hence status 0.
    b[19] = b[20] = b[21] = 0;
    const test::RunResult r = info(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(value_of(r.out, "polarity"),
              "the palette shows both bit values alike (palette entry 0 000000, entry 1 000000); "
              "rastcrop copies the bits as they are, and a plain bitmap takes 1 as white");
    EXPECT_EQ(value_of(r.out, "note palette-alike"),
              "palette entries 0 and 1 are both 000000: the file does not say which bit is white; "
              "a plain bitmap takes 1 as white");
}

// ------------------------------------------------------------ many files

TEST_F(Rastinfo, LargeFileInConstantMemory) {
    // 2032 x 6000 of noise: about 3 MB of packets, decoded to the end. The
    // image is freed before the run: a child process starts as a copy of
    // this one, and its peak memory counts that copy.
    {
        std::mt19937 rng(3);
        // 254 bytes are a row of 2032 pixels, so this is about 1.5 MB of picture, far above the 1
        // MiB the program is allowed beyond its need for a tiny file. Holding the decoded image in
        // memory would break the limit.
        Bytes rows(254 * 6000);
        for (auto& b : rows)
            b = static_cast<uint8_t>(rng());
        write("f", pack(rows, {2032, 6000}));
    }
    // --preview is measured too because it has to draw from the rows as they are decoded; keeping
    // them until the picture is complete would cost as much as the image.
    for (const char* option : {"--brief", "--preview"}) {
        const test::RunResult r = run({option, "f"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (test::posix_system()) {
            EXPECT_LT(r.max_rss_kib, tiny_rss_kib() + 1024) << option;
        }
    }
    const test::RunResult r = run({"f"});
    EXPECT_EQ(value_of(r.out, "scan-lines"), "6000");
    // 6000 rows are 93 full bands, and the table has only 25 slots. The one note is therefore
    // band-reach, and the verdict stays ok.
    EXPECT_EQ(value_of(r.out, "verdict"), "ok, 1 note");
}

TEST_F(Rastinfo, UnreadableFilesAreReportedAndTheOthersShown) {
    write("a.pcx", rastpack_file());
    write("b.icn", with_header(8, 1, 1));
    // A folder may well open as if it were a file on some systems, so it stands beside the missing
    // name: both must give the same message and no block.
    std::filesystem::create_directory(dir / "folder");
    const test::RunResult r = run({"a.pcx", "missing", "folder", "b.icn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastinfo: missing: can not open.\nrastinfo: folder: can not open.\n");
    // The blank line stands between two blocks that were printed. The two names that failed in
    // between add no blank lines of their own, so the gap is a single one.
    const size_t gap = r.out.find("\n\nfile: b.icn\n");
    ASSERT_NE(gap, std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("file: a.pcx\n", 0), 0u);
    EXPECT_EQ(r.out.find("file: missing"), std::string::npos);

    const test::RunResult brief = run({"--brief", "a.pcx", "missing", "b.icn"});
    EXPECT_EQ(brief.status, 1);
    EXPECT_EQ(brief.out,
              "a.pcx: PCX 8 x 130, 258 bytes: ok\n"
              "b.icn: plain bitmap 8 x 1, 9 bytes: ok\n");
    EXPECT_EQ(brief.err, "rastinfo: missing: can not open.\n");
    // With --json a name that cannot be opened gets an object of its own on standard output,
    // besides the message on standard error. The block and --brief forms leave such a name out of
    // standard output.
    const test::RunResult json = run({"--json", "missing"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"file\":\"missing\",\"error\":\"can not open.\"}\n");
    EXPECT_EQ(json.err, "rastinfo: missing: can not open.\n");
}

// A folder opens, is found to be a folder and is closed again. Were its
// descriptor kept, ten folders would use up the 9 left under a limit of 12,
// and a file named after them could not be opened: the same "can not open."
// a folder gets, so the file is what tells.
TEST_F(Rastinfo, FoldersLeaveNoDescriptorOpen) {
    if (!test::posix_system())
        GTEST_SKIP() << "the limit is set with the shell's ulimit, on POSIX systems";
    write("f", rastpack_file());
    std::string names;
    std::string messages;
    for (int k = 0; k < 10; ++k) {
        const std::string name = "folder" + std::to_string(k);
        std::filesystem::create_directory(dir / name);
        names += " " + name;
        messages += "rastinfo: " + name + ": can not open.\n";
    }
    // The limit is set in the shell and kept across exec, which puts rastinfo in the shell's
    // place. The shell thus takes no part in the count of descriptors, and the status is
    // rastinfo's own.
    const test::RunResult r = test::run_program(
        "/bin/sh", {"-c", "ulimit -n 12 && exec " + test::rastinfo_path() + names + " f"},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, messages);
    // The file behind the ten folders must give its block just as when it is named alone. The
    // messages of the folders would look the same either way.
    EXPECT_EQ(r.out, run({"f"}).out);
}

TEST_F(Rastinfo, StatusIsOneWhenAnyFileHasAProblem) {
    write("good", rastpack_file());
    // Slot 1 says 1 byte where the band has 64, which is a band-table problem; the file itself can
    // still be read, so nothing goes to standard error.
    write("bad", damaged(80, 1));
    EXPECT_EQ(run({"good", "good"}).status, 0);
    // The bad file stands first on purpose: a good one behind it must not set the status back to
    // 0.
    const test::RunResult r = run({"bad", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(value_of(r.out, "file"), "bad");
    EXPECT_NE(r.out.find("\n\nfile: good\n"), std::string::npos);
}

TEST_F(Rastinfo, JsonEscapesNames) {
    if (!test::posix_system())
        GTEST_SKIP() << "a name with a quote and a backslash is a POSIX name";
    const std::string name = "a\"b\\c\x01.icn";
    write(name, with_header(8, 1, 1));
    const test::RunResult r = run({"--json", name});
    EXPECT_EQ(r.out.rfind("{\"file\":\"a\\\"b\\\\c\\u0001.icn\",", 0), 0u) << r.out;
    if (have_tool("/usr/bin/python3 -c 'import json'", "python3")) {
        // Reading the object back must give the very name the file has. Only the name and the bar
        // behind it are compared, as the other values have tests of their own.
        EXPECT_EQ(json_summary(dir.path(), r.out).substr(0, name.size() + 1), name + "|");
    }
}

// ------------------------------------------------------------ options

TEST_F(Rastinfo, HelpAndVersion) {
    const test::RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, rastinfo::kHelp);
    EXPECT_EQ(help.err, "");
    // --help ends the run at once, whatever follows.
    EXPECT_EQ(run({"--help", "missing"}).status, 0);
    const test::RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rastinfo 1.0.0\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Rastinfo, UnknownOptionsGiveTheUsageAndStatus2) {
    write("f", rastpack_file());
    // Unknown options stand here beside known ones in forms that are refused: two output forms at
    // once, one given twice, --help with an equals sign, and column counts that are 0, empty,
    // negative, too large, followed by letters or too long for an integer. Each list has at least
    // two entries, which the message below relies on.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--frob", "f"},
                                               {"-x", "f"},
                                               {"f", "--brieff"},
                                               {"--brief", "--json", "f"},
                                               {"--json", "--json", "f"},
                                               {"--preview", "--brief", "f"},
                                               {"--preview=0", "f"},
                                               {"--preview=", "f"},
                                               {"--preview=12x", "f"},
                                               {"--preview=-1", "f"},
                                               {"--brief", "--preview", "f"},
                                               {"--brief", "--preview=5", "f"},
                                               {"--preview=1001", "f"},
                                               {"--preview=99999999999999999999", "f"},
                                               {"--help=", "f"}}) {
        const test::RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
        EXPECT_EQ(r.err, rastinfo::kUsage) << args[0];
        // "f" exists and could be shown, also where it stands in front of the bad option. Empty
        // output means that the whole command line is checked before the first file is read.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Rastinfo, UsageWithoutNames) {
    expect_failure(run({}), std::string(rastinfo::kUsage).substr(0, strlen(rastinfo::kUsage) - 1));
    // An option is not a name: --brief with nothing behind it is answered with the usage, like an
    // empty command line, and does not fall back to standard input.
    expect_failure(run({"--brief"}),
                   std::string(rastinfo::kUsage).substr(0, strlen(rastinfo::kUsage) - 1));
}

TEST_F(Rastinfo, DoubleDashEndsTheOptions) {
    // These files really bear the names of options. Without the "--" the first would print the
    // help text and the second would give the usage and status 2.
    write("--help", with_header(8, 1, 1));
    write("-x", rastpack_file());
    const test::RunResult r = run({"--brief", "--", "--help", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "--help: plain bitmap 8 x 1, 9 bytes: ok\n"
              "-x: PCX 8 x 130, 258 bytes: ok\n");
}

TEST_F(Rastinfo, StandardInput) {
    if (!test::posix_system())
        GTEST_SKIP() << "standard input is redirected through /bin/sh, on POSIX systems";
    write("f", rastpack_file());
    const std::string me = test::rastinfo_path();
    const test::RunResult r = test::run_program("/bin/sh", {"-c", me + " - < f"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const test::RunResult file = run({"f"});
    // Apart from its first line the block must equal that of the named file byte for byte. Both
    // first lines are left out by length, since one says "-" and the other "f".
    EXPECT_EQ(r.out, "file: -\n" + file.out.substr(std::string("file: f\n").size()));
    // Through a pipe, and twice: the second read finds the end.
    const test::RunResult pipe =
        test::run_program("/bin/sh", {"-c", "cat f | " + me + " --brief - -"}, dir.path());
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.out,
              "-: PCX 8 x 130, 258 bytes: ok\n"
              "-: empty, 0 bytes: 1 problem (empty)\n");
    // Without standard input.
    const test::RunResult closed = test::run_program("/bin/sh", {"-c", me + " - <&-"}, dir.path());
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "rastinfo: -: can not open.\n");
}

TEST_F(Rastinfo, FullStandardOutputIsAnError) {
    if (!test::posix_system())
        GTEST_SKIP() << "/bin/sh and /dev/full exist on POSIX systems only";
    write("f", rastpack_file());
    // One block fits the output buffer, and fails when it is written out;
    // twenty fill it, and a write fails on the way.
    for (const char* names : {" f", " f f f f f f f f f f f f f f f f f f f f", " --help"}) {
        const test::RunResult r = test::run_program(
            "/bin/sh", {"-c", test::rastinfo_path() + names + " > /dev/full"}, dir.path());
        EXPECT_EQ(r.status, 1);
        // The message comes once, whether the failure shows in the middle of twenty blocks or only
        // at the end, and --help is treated no differently: text that was lost must not end with
        // status 0.
        EXPECT_EQ(r.err, "rastinfo: standard output: write error.\n");
    }
}

// rastinfo run in this process, with standard output and error caught.
struct InProcess {
    int status = 0;
    std::string out;
    std::string err;
};

// Faults planned through files:: live in this process, so a child process would not meet them;
// that is why these tests call rastinfo::run() directly. Both captures begin before the call and
// must be fetched after it, since GoogleTest allows one capture of a stream at a time.
InProcess in_process(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    InProcess r;
    r.status = rastinfo::run(args);
    r.err = ::testing::internal::GetCapturedStderr();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

TEST(RastinfoInProcess, ReadErrorIsOneLineAndTheOtherFilesAreShown) {
    test::ScratchDir dir;
    // The full path is needed because run() works in the test's own current directory, not in the
    // scratch directory as the program tests do.
    const std::string name = (dir / "a").string();
    test::write_file(name, rastpack_file());
    // The first read of the first file, then one inside the data of a
    // file too large for one buffer.
    files::set_fault_plan({{files::Call::read}, 1, files::Fault::fail});
    // The same file is named twice. The fault hits only the first read, so the first turn fails
    // and the second, on an unchanged file, must give a whole block with the verdict ok.
    InProcess r = in_process({name, name});
    EXPECT_TRUE(files::fault_fired());
    // Cleared before any further use of files::, so that a plan which did not fire cannot strike a
    // later step. fault_fired() is asked first, while the plan still stands.
    files::clear_fault_plan();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastinfo: " + name + ": read error.\n");
    EXPECT_EQ(r.out.rfind("file: " + name + "\n", 0), 0u) << r.out;
    // The search begins at 1 because the block itself starts with "file: " at 0. A second hit
    // would mean that the failed turn had left part of a block behind.
    EXPECT_EQ(r.out.find("file: ", 1), std::string::npos) << r.out;
    EXPECT_EQ(value_of(r.out, "verdict"), "ok") << r.out;

    test::write_file(name, pack(Bytes(254 * 2000, 0x5A), {2032, 2000}));
    // A plain bitmap with 300000 bytes more than its 2000 rows of 254 bytes take. The two files so
    // send the failing read through the PCX and the bitmap path.
    test::write_file(name + ".big",
                     test::concat({with_header(2032, 2000, 0), Bytes(254 * 2000 + 300000, 0x5A)}));
    for (const std::string& file : {name, name + ".big"}) {
        for (const char* option : {"--json", "--preview"}) {
            // Counted from here, the second read of the file fails, so some data has already been
            // taken in when the error comes.
            files::set_fault_plan({{files::Call::read}, 2, files::Fault::fail});
            r = in_process({option, file});
            EXPECT_TRUE(files::fault_fired()) << file;
            files::clear_fault_plan();
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "rastinfo: " + file + ": read error.\n");
            if (std::string(option) == "--json") {
                std::string quoted;  // a Windows path has backslashes
                for (const char c : file)
                    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
                // Exactly one object, with the error and nothing else: what was learnt before the
                // failure must not reach the output, or the line would no longer be one JSON
                // value.
                EXPECT_EQ(r.out, "{\"file\":\"" + quoted + "\",\"error\":\"read error.\"}\n");
            } else {
                // The picture drawn so far, under its file line; the rest
                // of the block never comes.
                const std::string file_line = "file: " + file + "\n";
                EXPECT_EQ(r.out.rfind(file_line, 0), 0u) << r.out;
                // A braille character takes three bytes in UTF-8. More than three bytes behind the
                // file line therefore mean that at least one character and something after it were
                // drawn.
                EXPECT_GT(r.out.size(), file_line.size() + 3) << r.out;
                EXPECT_EQ(r.out.find("format:"), std::string::npos) << r.out;
            }
        }
    }
}

TEST(RastinfoInProcess, StandardInputThatCannotBeOpened) {
    // Standard input passes through the same open call as a named file, so a planned failure there
    // gives the same message, with "-" as the name.
    files::set_fault_plan({{files::Call::open}, 1, files::Fault::fail});
    const InProcess r = in_process({"-"});
    files::clear_fault_plan();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastinfo: -: can not open.\n");
}

// ------------------------------------------------------------ preview

// The bundled sample, converted by rastpack, 40 columns wide: each braille
// dot stands for 4 x 4 pixels. Its test pattern reads from the picture:
// the word and "PCX 1BPP" at the top, the black bar and the dithered ramp,
// the checkerboard and the rings.
const char* const kSamplePreview =
    "⡏⢩⣭⣍⢉⣭⣍⢉⣭⣭⢩⣭⣭⢩⣭⣍⢉⣭⣍⢉⣭⣍⢩⠉⣩⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⠉⢹\n"
    "⡇⢸⢶⡞⢸⠶⢾⠘⠶⢦⠀⢸⠀⢸⠶⠞⢸⠶⢾⢸⠀⢈⢸⢾⡁⠀⢰⠶⡔⠒⢔⠀⠀⡆⡶⣶⠶⡶⠆⢸\n"
    "⡇⠘⠀⠙⠘⠀⠘⠘⠛⠋⠀⠘⠀⠘⠀⠀⠘⠀⠘⠈⠛⠋⠘⠀⠙⠀⠀⠀⠈⠀⠀⠀⠀⠁⠈⠀⠀⠀⠀⢸\n"
    "⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⡇⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢸\n"
    "⡟⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠛⠃⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢸\n"
    "⡟⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⣷⢹⡌⣧⢹⡜⣎⢣⡻⡪⢵⢪⡞⣼⢱⡇⣾⢰⡇⣿\n"
    "⡟⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⠛⣤⡿⣸⢇⡟⣸⢃⠟⡼⡱⣓⣛⢜⢇⢻⡸⡇⢿⢸⡇⣿\n"
    "⠓⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠚\n";

TEST_F(Rastinfo, PreviewOfTheSample) {
    const Bytes sample = test::read_file(SAMPLE_ICN);
    write("sample.pcx", pack(sample));
    const test::RunResult r = run({"--preview=40", "sample.pcx"});
    EXPECT_EQ(r.status, 0) << r.err;
    const test::RunResult block = run({"sample.pcx"});
    // The picture goes between the file line and the rest of the block, and nothing else may
    // change. The rest is taken from a run without the option.
    EXPECT_EQ(r.out, std::string("file: sample.pcx\n") + kSamplePreview +
                         block.out.substr(std::string("file: sample.pcx\n").size()));
    // The plain bitmap that rastpack packed draws the same picture.
    write("sample.icn", sample);
    const test::RunResult icn = run({"--preview=40", "sample.icn"});
    // The length is taken from the output for the PCX file. It fits this output too, because
    // sample.pcx and sample.icn are names of equal length and the pictures must be the same.
    EXPECT_EQ(icn.out.substr(0, r.out.find("format:")),
              "file: sample.icn\n" + std::string(kSamplePreview))
        << icn.out;
}

TEST_F(Rastinfo, PreviewDots) {
    // `options` is a single argument, --preview with or without a column count. An empty `picture`
    // means that "format:" has to follow the file line directly.
    struct Dots {
        const char* what;
        Bytes file;
        const char* options;
        const char* picture;  // behind "file: f\n", before "format:"
    };
    // A character is 2 dots wide and 4 high, and a black pixel raises its dot. BF 7F BF 7F has its
    // black pixels right, left, right, left from the top down. At --preview=1 a width of 4 gives
    // each dot 2 x 2 pixels: 3F FF has two black of the first four, and the dot is drawn; 7F FF
    // has one, and it is not.
    const std::vector<Dots> cases{
        // Width 2, four rows: 0 bits are black in a plain bitmap.
        {"all black", test::hex("01 00 01 00 02 00 04 00 00 00 00 00"), "--preview", "⣿\n"},
        {"top left only", test::hex("01 00 01 00 02 00 04 00 7F FF FF FF"), "--preview", "⠁\n"},
        {"bottom right only", test::hex("01 00 01 00 02 00 04 00 FF FF FF BF"), "--preview", "⢀\n"},
        {"column by column", test::hex("01 00 01 00 02 00 04 00 BF 7F BF 7F"), "--preview", "⡪\n"},
        // Five rows: the fifth begins a second line of characters.
        {"a second line", test::hex("01 00 01 00 01 00 05 00 FF FF FF FF 00"), "--preview",
         "⠀\n⠁\n"},
        // Width 4 at 1 column: 2 x 2 pixels a dot, black where half or more are.
        {"scaled", test::hex("01 00 01 00 04 00 02 00 3F FF"), "--preview=1", "⠁\n"},
        {"scaled, under half", test::hex("01 00 01 00 04 00 02 00 7F FF"), "--preview=1", "⠀\n"},
        // A row cut short: what it lacks is white.
        {"cut row", test::hex("01 00 01 00 10 00 02 00 00 00 00"), "--preview", "⠛⠛⠛⠛⠉⠉⠉⠉\n"},
        // In PCX, the palette says which bit is white.
        {"PCX, 1 white", one_bit_pcx(2, 1, 1, {0x40}), "--preview", "⠁\n"},
        {"PCX, 0 white",
         [] {
             // The bits are 1 then 0. With entry 0 white and entry 1 black, the first pixel is the
             // black one: the same picture as in the case above, where the bits are 0 then 1 and 1
             // is white.
             Bytes b = one_bit_pcx(2, 1, 1, {0x80});
             b[16] = b[17] = b[18] = 0xFF;
             b[19] = b[20] = b[21] = 0;
             return b;
         }(),
         "--preview", "⠁\n"},
        // 0 bytes per line: rastcrop writes every decoded byte.
        {"no scan line length", one_bit_pcx(8, 1, 0, test::hex("C2 00")), "--preview", "⠛⠛⠛⠛\n"},
        // Padding is not drawn.
        {"padded", one_bit_pcx(8, 2, 2, test::hex("00 00 00 00")), "--preview", "⠛⠛⠛⠛\n"},
        // Nothing to draw: width 0, another format.
        {"width 0, 0 bytes per line",
         [] {
             Bytes b = one_bit_pcx(1, 1, 0, test::hex("C2 00"));
             // C2 00 decodes to two bytes, but an Xmax of 65535 makes the width 0. There are data
             // and no columns to draw them in, so the picture must be empty.
             put16(b, 8, 0xFFFF);
             return b;
         }(),
         "--preview", ""},
        {"width 0", with_header(0, 3, 2), "--preview", ""},
        {"PNG", test::hex("89 50 4E 47 0D 0A 1A 0A"), "--preview", ""},
    };
    for (const Dots& c : cases) {
        const test::RunResult r = info(c.file, {c.options});
        const size_t end = r.out.find("format:");
        // Every block has its format line right behind the picture, so its place marks where the
        // picture ends. If it is missing, the test stops here and does not cut the text at a false
        // position.
        ASSERT_NE(end, std::string::npos) << c.what;
        EXPECT_EQ(r.out.substr(0, end), std::string("file: f\n") + c.picture) << c.what;
    }
}

TEST_F(Rastinfo, PreviewOfSeveralFiles) {
    // Each block as without the preview, its picture under its file line,
    // a blank line before every block but the first; a file that cannot be
    // opened has no block, and one with nothing to draw its file line all
    // the same.
    write("a", test::hex("01 00 01 00 02 00 04 00 00 00 00 00"));
    write("b", test::hex("89 50 4E 47 0D 0A 1A 0A"));
    write("c", test::hex("01 00 01 00 02 00 04 00 7F FF FF FF"));
    // Builds the expected block from a run without --preview and puts the picture behind its first
    // line. Everything but the picture is so held to be the same with and without the option.
    const auto block = [this](const std::string& name, const std::string& picture) {
        const std::string plain = run({name}).out;
        const size_t line = plain.find('\n') + 1;
        return plain.substr(0, line) + picture + plain.substr(line);
    };
    const test::RunResult r = run({"--preview", "a", "missing", "b", "c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastinfo: missing: can not open.\n");
    // Each block ends with a newline, so one more between two blocks makes the blank line.
    // "missing" leaves no trace here, while the PNG keeps its block, only without a picture.
    EXPECT_EQ(r.out, block("a", "⣿\n") + "\n" + block("b", "") + "\n" + block("c", "⠁\n"));
}

// ------------------------------------------------------------ peers

struct Peer {
    // Also the name of the test in GoogleTest's listing, so it may hold only letters, digits and
    // underscores, and no two peers may share one.
    const char* name;
    const char* check;   // exits 0 when the peer is there
    // Run by the shell in the scratch directory. Each writer has to make a picture of 100 x 70,
    // because the --brief line is compared with those numbers for all peers.
    const char* writer;  // writes f.pcx
    int status;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    std::vector<std::string> lines;
};

// The same pairing of program fixture and parameter as RastinfoCases, but the files come from
// other programs at run time instead of being built in the table.
class RastinfoPeers : public Rastinfo, public ::testing::WithParamInterface<Peer> {};

void PrintTo(const Peer& p, std::ostream* os) {
    *os << p.name;
}

TEST_P(RastinfoPeers, FileOfAnotherWriter) {
    const Peer& p = GetParam();
    if (!test::posix_system())
        GTEST_SKIP() << "the peers are Linux programs; the Linux build runs this check";
    if (!have_tool(p.check, p.name))
        GTEST_SKIP() << p.name << " is not installed";
    const test::RunResult w = test::run_program("/bin/sh", {"-c", p.writer}, dir.path());
    // The writer was found a moment ago, so a failure here is a real one and ends the test; the
    // steps below need its f.pcx.
    ASSERT_EQ(w.status, 0) << w.err;
    const Bytes file = read("f.pcx");
    const Inspection lib = inspect(file, "f.pcx");
    EXPECT_EQ(finding_keys(lib, Finding::Kind::problem), p.problems);
    EXPECT_EQ(finding_keys(lib, Finding::Kind::note), p.notes);

    const test::RunResult r = run({"f.pcx"});
    EXPECT_EQ(r.status, p.status) << r.out << r.err;
    // Dressing the peer up as a Case lets expected_keys() and verdict_of() serve both tables. The
    // layout is always the one with data, so a peer that writes other than run-length data does
    // not fit this table.
    Case c{p.name, file, Layout::pcx_data, p.status, p.problems, p.notes, p.lines, "f.pcx"};
    EXPECT_EQ(keys_of(r.out), expected_keys(c, r.out)) << r.out;
    for (const std::string& line : p.lines) {
        const std::vector<std::string> lines = split_lines(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << p.name << ": missing \"" << line << "\" in\n"
            << r.out;
    }
    const test::RunResult brief = run({"--brief", "f.pcx"});
    EXPECT_EQ(brief.out, "f.pcx: PCX 100 x 70, " + std::to_string(file.size()) +
                             " bytes: " + verdict_of(c, true) + "\n");
    // Cut by one byte, a peer's file ends inside its last scan line or
    // inside its last packet.
    write("f.pcx", cut(file, file.size() - 1));
    const Inspection short_one = inspect(cut(file, file.size() - 1), "f.pcx");
    const auto problems = finding_keys(short_one, Finding::Kind::problem);
    // Which of the two comes depends on how the peer packed its end: if the last byte was the
    // value of a run, its count byte is left alone; if it was a single byte, the scan line is
    // short by one.
    const bool cut_line =
        std::find(problems.begin(), problems.end(), "cut-scan-line") != problems.end();
    const bool cut_packet =
        std::find(problems.begin(), problems.end(), "cut-packet") != problems.end();
    EXPECT_TRUE(cut_line || cut_packet) << p.name;
    EXPECT_EQ(run({"f.pcx"}).status, 1);
}

// The findings follow from each writer's habits. 100 pixels need 13 bytes: netpbm writes 13 and
// has no padding, Pillow and ffmpeg write 14 and have one byte. ImageMagick's default of 3 planes
// makes rastcrop find three rows in each scan line, 3 * 70 = 210 under a header of 70.
INSTANTIATE_TEST_SUITE_P(
    Peers, RastinfoPeers,
    ::testing::Values(
        Peer{"netpbm",
             "command -v pbmmake && command -v ppmtopcx",
             "pbmmake -g 100 70 | ppmtopcx > f.pcx",
             0,
             {},
             {"no-band-table"},
             {"bytes-per-line: 13", "scan-lines: 70", "crop-rows: 70"}},
        Peer{"netpbm_white_page",
             "command -v pbmmake && command -v ppmtopcx",
             "pbmmake -w 100 70 | ppmtopcx > f.pcx",
             0,
             {},
             {"no-band-table", "inverted"},
             {"polarity: 0 bits are white (palette entry 0 FFFFFF, entry 1 000000); rastcrop "
              "copies the bits as they are, and a plain bitmap takes 1 as white: the picture "
              "comes out inverted"}},
        Peer{"Pillow",
             "/usr/bin/python3 -c 'import PIL'",
             "/usr/bin/python3 -c \"from PIL import Image; "
             "Image.new('1', (100, 70), 1).save('f.pcx')\"",
             0,
             {},
             {"padding", "no-band-table", "palette-alike"},
             {"bytes-per-line: 14", "crop-rows: 70"}},
        Peer{"ImageMagick_1_bit",
             "command -v convert-im6.q16",
             "pbmmake -g 100 70 | convert-im6.q16 pbm:- gif:- | convert-im6.q16 gif:- f.pcx",
             1,
             {"extra-scan-lines"},
             {"no-band-table"},
             {"problem extra-scan-lines: the data holds 139 scan lines (the last one cut), 69 "
              "more than the height of 70: the last 769 bytes are a palette trailer (0x0C and 768 "
              "bytes), which rastcrop decodes as further rows; the data in front of it holds 70 "
              "scan lines"}},
        Peer{"ImageMagick_default",
             "command -v convert-im6.q16 && command -v pbmmake",
             "pbmmake -g 100 70 | convert-im6.q16 pbm:- f.pcx",
             1,
             {"depth"},
             {"no-band-table"},
             {"bits-per-pixel: 8", "planes: 3", "scan-lines: 70", "crop-rows: 210",
              "problem depth: 8 bits per pixel in 3 planes: rastcrop cuts the data up as one "
              "plane of one bit, so it writes 210 rows under a header of 70 rows"}},
        Peer{"GraphicsMagick",
             "command -v gm && command -v pbmmake",
             "pbmmake -g 100 70 | gm convert pbm:- f.pcx",
             1,
             {"extra-scan-lines"},
             {"no-band-table"},
             {"scan-lines: 138", "crop-rows: 138"}},
        Peer{"ffmpeg",
             "command -v ffmpeg && command -v pbmmake",
             "pbmmake -g 100 70 > g.pbm && ffmpeg -loglevel error -i g.pbm -pix_fmt monob f.pcx",
             0,
             {},
             {"padding", "no-band-table"},
             {"bytes-per-line: 14", "crop-rows: 70"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The files of another format that a peer writes are known by their
// signature, also under a .pcx name.
TEST_F(Rastinfo, PeersFilesOfOtherFormats) {
    if (!test::posix_system())
        GTEST_SKIP() << "the peers are Linux programs; the Linux build runs this check";
    if (!have_tool("command -v pbmmake && command -v pnmtopng", "netpbm"))
        GTEST_SKIP() << "netpbm is not installed";
    // All three files get a .pcx name though none is PCX: a raw PBM, a PNG and a plain PBM. The
    // signature has to win over the name, as it does for the bytes built by hand in the table.
    const test::RunResult w =
        test::run_program("/bin/sh",
                          {"-c",
                           "pbmmake -g 100 70 > x.pcx && pbmmake -g 100 70 | pnmtopng > y.pcx && "
                           "pbmmake -g 8 2 | pnmtoplainpnm > z.pcx"},
                          dir.path());
    ASSERT_EQ(w.status, 0) << w.err;
    const test::RunResult r = run({"--brief", "x.pcx", "y.pcx", "z.pcx"});
    EXPECT_EQ(r.status, 1);
    // The sizes are read from the files, since how many bytes a peer writes is its own affair. No
    // width or height is expected in these lines, for rastinfo does not read them from another
    // format.
    EXPECT_EQ(r.out, "x.pcx: PBM (raw) (not a file these tools read), " +
                         std::to_string(read("x.pcx").size()) +
                         " bytes: 1 problem (format)\n"
                         "y.pcx: PNG (not a file these tools read), " +
                         std::to_string(read("y.pcx").size()) +
                         " bytes: 1 problem (format)\n"
                         "z.pcx: PBM (plain) (not a file these tools read), " +
                         std::to_string(read("z.pcx").size()) + " bytes: 1 problem (format)\n");
}

}  // namespace
}  // namespace rast
