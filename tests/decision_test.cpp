// What becomes of an output name, as a table: the facts the lookup of a
// name gathers, and the plan decide() makes of them. Each row is one case
// of its own, named for what it shows: each refusal and which refusal is
// told first, the swapped names of each program, a new file and an
// existing one with every outcome of the temporary file, and each reason
// to write a file where it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "files/decision.hpp"

namespace rast {
namespace {

using files::Conversion;
using files::Looks;
using files::OutputFacts;
using files::Plan;
using files::Temporary;

// A name in a folder of one's own that leads to nothing yet.
constexpr OutputFacts kNewName{.walked = true};

// A plain file of one's own under the name, that a rename may replace.
constexpr OutputFacts kPlainFile{
    .walked = true, .exists = true, .writable = true, .plain_file = true};

struct Row {
    const char* name;
    Conversion conversion;
    OutputFacts facts;
    Plan plan;
};

// A row that fails is shown by its name, not by its bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

constexpr OutputFacts with_temporary(OutputFacts facts, Temporary temporary) {
    facts.temporary = temporary;
    return facts;
}

constexpr OutputFacts with_looks(OutputFacts facts, Looks input, Looks output) {
    facts.input_looks = input;
    facts.output_looks = output;
    return facts;
}

// The facts of the existing plain file, changed by `change`.
template <typename Change>
constexpr OutputFacts plain_file_but(Change change) {
    OutputFacts facts = kPlainFile;
    change(facts);
    return facts;
}

constexpr Conversion kPack = Conversion::pack;
constexpr Conversion kCrop = Conversion::crop;

const Row kRows[] = {
    // ------------------------------------------------------------ refusals
    // Not walked is told before anything the rest of the facts say: the
    // name may not be used at all.
    {"NotWalked", kPack, OutputFacts{}, Plan::cannot_open},
    {"NotWalkedBeatsSameFile", kPack, plain_file_but([](OutputFacts& f) {
         f.walked = false;
         f.is_input = true;
     }),
     Plan::cannot_open},
    {"NotWalkedBeatsSwapped", kCrop, plain_file_but([](OutputFacts& f) {
         f.walked = false;
         f.output_looks = Looks::pcx;
     }),
     Plan::cannot_open},
    {"SameFile", kPack, plain_file_but([](OutputFacts& f) { f.is_input = true; }), Plan::same_file},
    // The input under the output name, looking swapped as well: the same
    // file is what the user is told.
    {"SameFileBeatsSwappedCrop", kCrop, plain_file_but([](OutputFacts& f) {
         f.is_input = true;
         f.input_looks = Looks::pcx;
         f.output_looks = Looks::pcx;
     }),
     Plan::same_file},
    {"SameFileBeatsSwappedPack", kPack, plain_file_but([](OutputFacts& f) {
         f.is_input = true;
         f.input_looks = Looks::pcx;
         f.output_looks = Looks::other;
     }),
     Plan::same_file},
    // Refusals come before whether the file may be written at all.
    {"SameFileThatMayNotBeWritten", kPack, plain_file_but([](OutputFacts& f) {
         f.is_input = true;
         f.writable = false;
     }),
     Plan::same_file},
    {"SwappedThatMayNotBeWritten", kCrop, plain_file_but([](OutputFacts& f) {
         f.output_looks = Looks::pcx;
         f.writable = false;
     }),
     Plan::names_swapped},
    // A file written in place is held against the input's looks too.
    {"SwappedOverAHardLinkedFile", kPack, plain_file_but([](OutputFacts& f) {
         f.input_looks = Looks::pcx;
         f.output_looks = Looks::other;
         f.more_links = true;
     }),
     Plan::names_swapped},

    // ------------------------------------------------- swapped, rastcrop
    // rastcrop writes no PCX file: one under its output name is an image.
    {"CropOverPcx", kCrop, with_looks(kPlainFile, Looks::unknown, Looks::pcx), Plan::names_swapped},
    {"CropFromPcxOverPcx", kCrop, with_looks(kPlainFile, Looks::pcx, Looks::pcx),
     Plan::names_swapped},
    {"CropOverOther", kCrop, with_looks(kPlainFile, Looks::pcx, Looks::other), Plan::replace},
    {"CropOverUnknown", kCrop, with_looks(kPlainFile, Looks::pcx, Looks::unknown), Plan::replace},

    // ------------------------------------------------- swapped, rastpack
    // From a PCX file over a file that is not one.
    {"PackFromPcxOverOther", kPack, with_looks(kPlainFile, Looks::pcx, Looks::other),
     Plan::names_swapped},
    {"PackFromPcxOverPcx", kPack, with_looks(kPlainFile, Looks::pcx, Looks::pcx), Plan::replace},
    {"PackFromPcxOverUnknown", kPack, with_looks(kPlainFile, Looks::pcx, Looks::unknown),
     Plan::replace},
    {"PackFromOtherOverOther", kPack, with_looks(kPlainFile, Looks::other, Looks::other),
     Plan::replace},
    {"PackFromUnknownOverOther", kPack, with_looks(kPlainFile, Looks::unknown, Looks::other),
     Plan::replace},
    {"PackFromOtherOverPcx", kPack, with_looks(kPlainFile, Looks::other, Looks::pcx),
     Plan::replace},
    // Only an existing file can be swapped for the input.
    {"PackFromPcxIntoANewFile", kPack, with_looks(kNewName, Looks::pcx, Looks::other),
     Plan::create},
    {"CropIntoANewFile", kCrop, with_looks(kNewName, Looks::pcx, Looks::pcx), Plan::create},

    // ------------------------------------------------------------ new file
    {"NewFileTemporaryUntried", kPack, kNewName, Plan::create},
    {"NewFileTemporaryMade", kPack, with_temporary(kNewName, Temporary::made), Plan::create},
    {"NewFileFolderDenies", kPack, with_temporary(kNewName, Temporary::folder_denies),
     Plan::cannot_open},
    {"NewFileMetadataLost", kPack, with_temporary(kNewName, Temporary::metadata_lost),
     Plan::cannot_open},
    {"NewFileTemporaryFailed", kPack, with_temporary(kNewName, Temporary::failed),
     Plan::cannot_open},
    // The is_input of a name that leads to nothing tells nothing.
    {"NewFileIsNeverTheInput", kCrop, OutputFacts{.walked = true, .is_input = true}, Plan::create},
    // A folder that takes no rename: the new file is made under its own
    // name, whatever the temporary file would have done.
    {"NewFileInAFolderWithoutRenames", kPack, OutputFacts{.walked = true, .folder_renames = false},
     Plan::in_place},
    {"NewFileInAFolderWithoutRenamesTemporaryFailed", kPack,
     OutputFacts{.walked = true, .folder_renames = false, .temporary = Temporary::failed},
     Plan::in_place},

    // ------------------------------------------------------- existing file
    {"ExistingNotWritable", kPack, plain_file_but([](OutputFacts& f) { f.writable = false; }),
     Plan::cannot_open},
    // What may not be written is refused, even where it would be written
    // in place.
    {"DeviceNotWritable", kPack, plain_file_but([](OutputFacts& f) {
         f.writable = false;
         f.plain_file = false;
     }),
     Plan::cannot_open},
    {"OtherUsersFileInStickyFolderNotWritable", kPack, plain_file_but([](OutputFacts& f) {
         f.writable = false;
         f.renamable = false;
     }),
     Plan::cannot_open},

    // Each reason to write the existing file where it is; none of them
    // waits for a temporary file, so even one that failed does not matter.
    {"InPlaceNotAPlainFile", kPack, plain_file_but([](OutputFacts& f) { f.plain_file = false; }),
     Plan::in_place},
    {"InPlaceMoreLinks", kPack, plain_file_but([](OutputFacts& f) { f.more_links = true; }),
     Plan::in_place},
    {"InPlaceMountRoot", kPack, plain_file_but([](OutputFacts& f) { f.mount_root = true; }),
     Plan::in_place},
    {"InPlaceThroughProc", kPack, plain_file_but([](OutputFacts& f) { f.through_proc = true; }),
     Plan::in_place},
    {"InPlaceNotRenamable", kPack, plain_file_but([](OutputFacts& f) { f.renamable = false; }),
     Plan::in_place},
    {"InPlaceFolderWithoutRenames", kPack,
     plain_file_but([](OutputFacts& f) { f.folder_renames = false; }), Plan::in_place},
    {"InPlaceMoreLinksTemporaryFailed", kPack, plain_file_but([](OutputFacts& f) {
         f.more_links = true;
         f.temporary = Temporary::failed;
     }),
     Plan::in_place},

    // ------------------------------------------------------- replacement
    {"ReplaceTemporaryUntried", kPack, kPlainFile, Plan::replace},
    {"ReplaceTemporaryMade", kCrop, with_temporary(kPlainFile, Temporary::made), Plan::replace},
    // A folder that takes no new file still lets its files be written.
    {"ReplaceFolderDenies", kPack, with_temporary(kPlainFile, Temporary::folder_denies),
     Plan::in_place},
    // A twin without the old file's owner, group or attributes would not
    // be the same file.
    {"ReplaceMetadataLost", kCrop, with_temporary(kPlainFile, Temporary::metadata_lost),
     Plan::in_place},
    {"ReplaceTemporaryFailed", kPack, with_temporary(kPlainFile, Temporary::failed),
     Plan::cannot_open},
};

class Decide : public ::testing::TestWithParam<Row> {};

TEST_P(Decide, PlanOfTheFacts) {
    const Row& row = GetParam();
    EXPECT_EQ(files::decide(row.conversion, row.facts), row.plan);
}

INSTANTIATE_TEST_SUITE_P(Facts, Decide, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

TEST(Decide, RefusedPlansAreTheThreeRefusals) {
    EXPECT_TRUE(files::refused(Plan::cannot_open));
    EXPECT_TRUE(files::refused(Plan::same_file));
    EXPECT_TRUE(files::refused(Plan::names_swapped));
    EXPECT_FALSE(files::refused(Plan::create));
    EXPECT_FALSE(files::refused(Plan::replace));
    EXPECT_FALSE(files::refused(Plan::in_place));
}

// A PCX file's first 128 bytes: the maker byte 0x0A, the encoding byte 1
// at offset 2; every other byte of the header may be anything.
std::vector<uint8_t> pcx_start(size_t size) {
    std::vector<uint8_t> bytes(size, 0xFF);
    if (size > 0)
        bytes[0] = 0x0A;
    if (size > 2)
        bytes[2] = 1;
    return bytes;
}

TEST(LooksOf, AWholeHeaderWithBothMarkerBytes) {
    const struct {
        const char* what;
        std::vector<uint8_t> start;
        Looks looks;
    } cases[] = {
        {"128 bytes", pcx_start(128), Looks::pcx},
        {"more than 128 bytes", pcx_start(300), Looks::pcx},
        {"127 bytes", pcx_start(127), Looks::other},
        {"nothing", {}, Looks::other},
        {"3 bytes", pcx_start(3), Looks::other},
        {"maker byte 0x0B",
         [] {
             auto b = pcx_start(128);
             b[0] = 0x0B;
             return b;
         }(),
         Looks::other},
        {"encoding byte 0",
         [] {
             auto b = pcx_start(128);
             b[2] = 0;
             return b;
         }(),
         Looks::other},
        {"encoding byte 1 at offset 1 instead",
         [] {
             auto b = pcx_start(128);
             b[1] = 1;
             b[2] = 5;
             return b;
         }(),
         Looks::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::looks_of(c.start), c.looks) << c.what;
}

}  // namespace
}  // namespace rast
