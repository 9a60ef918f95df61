// rastpack's command line and the default-extension rule.
#include <gtest/gtest.h>

#include "common/fatal.hpp"
#include "common/names.hpp"
#include "rastpack/rastpack.hpp"

namespace rast {
namespace {

using rastpack::Options;
using rastpack::parse_command_line;

// When `usage` is true, `options` still holds its defaults, because the assignment that would fill
// it never completed. Check `usage` before reading the options.
struct Parsed {
    bool usage = false;
    Options options;
};

// Turns the parser's exception into a flag, so a test can expect either outcome. Only FatalError
// is caught; another exception type escapes to the test.
Parsed parse(const std::vector<std::string>& args) {
    Parsed p;
    try {
        p.options = parse_command_line(args);
    } catch (const FatalError& e) {
        // Compares the text, not the pointers. It has to be an EXPECT, since gtest's ASSERT macros
        // return without a value and don't compile in a function that returns one.
        EXPECT_STREQ(e.what(), rastpack::kUsage);
        p.usage = true;
    }
    return p;
}

TEST(CommandLine, NamesAndOptionsInAnyOrder) {
    Parsed p = parse({"-x320", "in.icn", "/Y100", "out", "-R"});
    ASSERT_FALSE(p.usage);
    EXPECT_EQ(p.options.input, "in.icn");
    EXPECT_EQ(p.options.output, "out");
    EXPECT_EQ(p.options.width, 320);
    EXPECT_EQ(p.options.height, 100);
    EXPECT_TRUE(p.options.reverse);

    p = parse({"a", "b"});
    EXPECT_EQ(p.options.width, 640);
    EXPECT_EQ(p.options.height, 200);
    EXPECT_FALSE(p.options.reverse);
}

TEST(CommandLine, WidthValues) {
    // 70000 must not wrap to 16 bits, which would give 4464. The twenty-digit numbers overflow
    // even 64 bits, so they are expected to stop at a billion on either side of zero.
    struct {
        const char* arg;
        long long width;
    } cases[] = {
        {"-X320", 320},
        {"-x320", 320},
        {"/X320", 320},
        {"-X+320", 320},
        {"-X320abc", 320},
        {"-X 320", 320},
        {"-X\t 320", 320},
        // Nothing, or only a sign or white space, after the letter: 0, and
        // no read past the end of the argument.
        {"-X", 0},
        {"/x", 0},
        {"-X+", 0},
        {"-X-", 0},
        {"-X ", 0},
        {"-X=320", 0},
        {"-Xabc", 0},
        {"-X-5", -5},
        {"-X70000", 70000},
        {"-X99999999999999999999", 1'000'000'000},
        {"-X-99999999999999999999", -1'000'000'000},
    };
    for (const auto& c : cases) {
        Parsed p = parse({c.arg, "a", "b"});
        // The two names after the option make the command line complete, so a refusal here can
        // only come from the option itself.
        ASSERT_FALSE(p.usage) << c.arg;
        EXPECT_EQ(p.options.width, c.width) << c.arg;
    }
    // A later -X replaces an earlier one.
    EXPECT_EQ(parse({"-X10", "a", "-X20", "b"}).options.width, 20);
}

// Each R toggles the flag rather than setting it: two cancel out, three leave it on. One after the
// names counts too, and text behind the letter is ignored.
TEST(CommandLine, ReverseFlips) {
    EXPECT_TRUE(parse({"-R", "a", "b"}).options.reverse);
    EXPECT_TRUE(parse({"-Rxyz", "a", "b"}).options.reverse);
    EXPECT_FALSE(parse({"-R", "a", "b", "-R"}).options.reverse);
    EXPECT_FALSE(parse({"-R", "/r", "a", "b"}).options.reverse);
    EXPECT_TRUE(parse({"-r", "-R", "-r", "a", "b"}).options.reverse);
}

TEST(CommandLine, UsageCases) {
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"a"},
        {"-R", "a"},
        {"a", "b", "c"},
        {"-R", "a", "b", "c"},
        {"-", "a", "b"},
        {"/", "a", "b"},
        {"-Q", "a", "b"},
        {"/q", "a", "b"},
        {"--X320", "a", "b"},
        {"-R", "-X10"},
        {"", "a"},                // an empty argument fills no name
        {"a", "", ""},            // both are empty, output stays empty
        {"a", "b", ""},           // a third name, even an empty one
        {"-X", "320", "a", "b"},  // 320 is a name: three names
    };
    for (const auto& args : usage) {
        std::string shown;
        // The brackets keep empty arguments visible in a failure message: {"a", "", ""} shows as
        // [a][][].
        for (const auto& a : args)
            shown += "[" + a + "]";
        EXPECT_TRUE(parse(args).usage) << shown;
    }
}

TEST(CommandLine, EmptyArgumentLeavesTheNameToTheNext) {
    Parsed p = parse({"", "a", "b"});
    ASSERT_FALSE(p.usage);
    EXPECT_EQ(p.options.input, "a");
    EXPECT_EQ(p.options.output, "b");

    // The empty argument leaves the output unfilled, so "b" takes it. With both names already
    // filled, as in {"a", "b", ""}, an empty argument is refused instead.
    p = parse({"a", "", "b"});
    ASSERT_FALSE(p.usage);
    EXPECT_EQ(p.options.output, "b");
}

// A leading slash can start a path or an option. Both paths here hold a second slash, while /x320
// has none and is read as a width.
TEST(CommandLine, AbsolutePathsAreNames) {
    Parsed p = parse({"/data/in.icn", "/data/out.pcx", "/x320"});
    ASSERT_FALSE(p.usage);
    EXPECT_EQ(p.options.input, "/data/in.icn");
    EXPECT_EQ(p.options.output, "/data/out.pcx");
    EXPECT_EQ(p.options.width, 320);
    // "-" always starts an option, even with a "/" in it.
    EXPECT_TRUE(parse({"-/x/y", "a", "b"}).usage);
}

TEST(CommandLine, LongNamesAreKeptWhole) {
    std::string name(5000, 'n');
    Parsed p = parse({name, name + ".pcx"});
    ASSERT_FALSE(p.usage);
    EXPECT_EQ(p.options.input, name);
    EXPECT_EQ(p.options.output, name + ".pcx");
}

// A dot anywhere counts, even in a folder name: "dir.v2/out" stays as it is, while "dir/out" gains
// the extension.
TEST(DefaultExtension, AppendsOnlyWithoutAnyDot) {
    EXPECT_EQ(with_default_extension("out", ".PCX"), "out.PCX");
    EXPECT_EQ(with_default_extension("out.pcx", ".PCX"), "out.pcx");
    EXPECT_EQ(with_default_extension("out.", ".PCX"), "out.");
    EXPECT_EQ(with_default_extension("dir.v2/out", ".PCX"), "dir.v2/out");
    EXPECT_EQ(with_default_extension("dir/out", ".ICN"), "dir/out.ICN");
    EXPECT_EQ(with_default_extension("", ".ICN"), ".ICN");
}

}  // namespace
}  // namespace rast
