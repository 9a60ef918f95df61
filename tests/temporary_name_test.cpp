// The names of temporary outputs, one rule for both widths of name: UTF-8
// bytes with "/" (POSIX) and UTF-16 units with "\" or "/" (Windows). The
// Windows form is checked on every system, since it is the same code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "files/temporary_name.hpp"

namespace rast {
namespace {

namespace os = files::os;

// The six letters at the end of a temporary name, once its form is checked.
template <typename Char>
std::string letters_of(const std::basic_string<Char>& name) {
    EXPECT_GE(name.size(), 12u);
    const std::basic_string<Char> marker = name.substr(name.size() - 12, 6);
    EXPECT_TRUE(marker == std::basic_string<Char>({'.', 'r', 'a', 's', 't', '-'}));
    std::string letters;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        const Char c = name[i];
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            << "unit " << static_cast<long>(c);
        letters += static_cast<char>(c);
    }
    return letters;
}

class TemporaryNameTest : public ::testing::Test {
  protected:
    // Each test starts the sequence where it likes; none leaves it seeded.
    void TearDown() override { os::seed_temporary_names(0); }
};

TEST_F(TemporaryNameTest, HiddenBesideTheOutputInItsFolder) {
    const struct {
        const char* target;
        const char* prefix;  // the name up to its six letters
    } narrow[] = {
        {"o.pcx", ".o.pcx.rast-"},
        {"dir/o.pcx", "dir/.o.pcx.rast-"},
        {"/a/b/out", "/a/b/.out.rast-"},
        {"a\\b.pcx", ".a\\b.pcx.rast-"},  // a backslash is a letter of a POSIX name
    };
    for (const auto& c : narrow) {
        SCOPED_TRACE(c.target);
        const std::string name = os::temporary_name(std::string(c.target), "/");
        letters_of(name);
        EXPECT_EQ(name.substr(0, name.size() - 6), c.prefix);
    }
    const struct {
        const wchar_t* target;
        const wchar_t* prefix;
    } wide[] = {
        {L"o.pcx", L".o.pcx.rast-"},
        {L"C:\\dir\\o.pcx", L"C:\\dir\\.o.pcx.rast-"},
        {L"C:/a\\b/o", L"C:/a\\b/.o.rast-"},
        {L"\\\\?\\C:\\d\\o", L"\\\\?\\C:\\d\\.o.rast-"},
    };
    for (size_t i = 0; i < std::size(wide); ++i) {
        SCOPED_TRACE(testing::Message() << "wide case " << i);
        const std::wstring name = os::temporary_name(std::wstring(wide[i].target), L"\\/");
        letters_of(name);
        EXPECT_TRUE(name.substr(0, name.size() - 6) == wide[i].prefix);
    }
}

TEST_F(TemporaryNameTest, OneSequenceForBothWidths) {
    // The same seed gives the same letters, whichever width of name takes
    // them; each call of the sequence gives new ones.
    constexpr int kNames = 50;
    std::vector<std::string> narrow;
    os::seed_temporary_names(16);
    for (int i = 0; i < kNames; ++i)
        narrow.push_back(letters_of(os::temporary_name(std::string("d/o.pcx"), "/")));
    std::vector<std::string> wide;
    os::seed_temporary_names(16);
    for (int i = 0; i < kNames; ++i)
        wide.push_back(letters_of(os::temporary_name(std::wstring(L"d\\o.pcx"), L"\\/")));
    EXPECT_EQ(narrow, wide);
    EXPECT_EQ(std::set<std::string>(narrow.begin(), narrow.end()).size(),
              static_cast<size_t>(kNames));
    // Another seed, another sequence.
    os::seed_temporary_names(17);
    EXPECT_NE(letters_of(os::temporary_name(std::string("o"), "/")), narrow[0]);
}

// Builds a name of `ascii` letters followed by `character` until it is
// longer than the part of it that a temporary name keeps.
template <typename Char>
std::basic_string<Char> long_name(size_t ascii, const std::basic_string<Char>& character) {
    std::basic_string<Char> base(ascii, Char('a'));
    while (base.size() <= os::kNameKept + 8)
        base += character;
    return base;
}

TEST_F(TemporaryNameTest, LongNamesAreCutWithoutSplittingACharacter) {
    // Where a cut at 200 units would fall inside a character, the whole
    // character is left out.
    const std::string two = "\xC3\xA9";           // é
    const std::string three = "\xE2\x82\xAC";     // €
    const std::string four = "\xF0\x9F\x98\x80";  // U+1F600
    const std::string stray = "\x80";             // a continuation byte, and nothing it continues
    const struct {
        size_t ascii;
        const std::string* character;
        size_t kept;
    } narrow[] = {
        {200, &two, 200},   {199, &two, 199},   {198, &two, 200},  {199, &three, 199},
        {198, &three, 198}, {197, &three, 200}, {197, &four, 197}, {196, &four, 200},
        {0, &stray, 200},   {1, &stray, 200},
    };
    for (const auto& c : narrow) {
        SCOPED_TRACE(testing::Message() << c.ascii << " then " << c.character->size() << " bytes");
        const std::string base = long_name(c.ascii, *c.character);
        const std::string name = os::temporary_name(base, "/");
        letters_of(name);
        EXPECT_EQ(name.substr(1, name.size() - 13), base.substr(0, c.kept));
    }
    // UTF-16: a surrogate pair (U+1F600) is the only character of two units.
    const std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
    const std::wstring bmp = {wchar_t(0x00E9)};
    const std::wstring above = {wchar_t(0xFF21)};  // a fullwidth A, above the surrogates
    const std::wstring low = {wchar_t(0xDC00)};    // a low surrogate without its high one
    const struct {
        size_t ascii;
        const std::wstring* character;
        size_t kept;
    } wide[] = {
        {199, &pair, 199}, {198, &pair, 200},  {200, &pair, 200},
        {199, &bmp, 200},  {199, &above, 200}, {0, &low, 200},
    };
    for (const auto& c : wide) {
        SCOPED_TRACE(testing::Message() << c.ascii << " then " << c.character->size() << " units");
        const std::wstring base = long_name(c.ascii, *c.character);
        const std::wstring name = os::temporary_name(base, L"\\/");
        letters_of(name);
        EXPECT_TRUE(name.substr(1, name.size() - 13) == base.substr(0, c.kept))
            << name.size() - 13 << " units kept";
    }
    // A name of exactly the kept length is taken whole.
    const std::string exact(os::kNameKept, 'b');
    const std::string name = os::temporary_name(exact, "/");
    EXPECT_EQ(name.substr(1, name.size() - 13), exact);
}

TEST_F(TemporaryNameTest, EveryLetterFromTheSixtyTwo) {
    // Six units every time, each a letter or digit, and over many names
    // every one of the 62: none is left out, none cut short.
    const std::string all = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (const uint64_t seed : {1ull, 16ull, 62ull, 0x8000000000000000ull, ~0ull}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        os::seed_temporary_names(seed);
        std::set<char> seen;
        for (int i = 0; i < 2000; ++i) {
            const std::string letters = os::temporary_letters();
            ASSERT_EQ(letters.size(), 6u);
            for (const char c : letters) {
                ASSERT_NE(all.find(c), std::string::npos) << static_cast<int>(c);
                seen.insert(c);
            }
        }
        EXPECT_EQ(seen.size(), all.size());
    }
}

TEST_F(TemporaryNameTest, AlwaysFitsInAFileName) {
    // However long the output's name (up to the 255 bytes a name may
    // have), its temporary name is a name too; the output's own is never
    // changed, only the part of it kept.
    for (const size_t size : {1u, 200u, 201u, 242u, 243u, 250u, 255u}) {
        SCOPED_TRACE(size);
        const std::string base(size, 'n');
        const std::string name = os::temporary_name("dir/" + base, "/");
        EXPECT_LE(name.size() - 4, 255u);
        EXPECT_EQ(name.substr(0, 5), "dir/.");
        EXPECT_EQ(name.substr(5, std::min(size, os::kNameKept)), base.substr(0, os::kNameKept));
    }
}

}  // namespace
}  // namespace rast
