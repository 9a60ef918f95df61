#include "files/decision.hpp"

#include "rast/rast.hpp"

namespace rast::files {

// The header's first bytes as rast::PcxInfo gives them: the manufacturer
// (byte 0) and the encoding (byte 2). Read here from the bytes themselves,
// so that a program that only converts carries none of the reading calls.
Looks looks_of(std::span<const uint8_t> start) {
    constexpr size_t kManufacturer = 0;
    constexpr size_t kEncoding = 2;
    constexpr uint8_t kPcx = 0x0A;
    constexpr uint8_t kRunLength = 1;
    return start.size() >= PcxInfo::kSize && start[kManufacturer] == kPcx &&
                   start[kEncoding] == kRunLength
               ? Looks::pcx
               : Looks::other;
}

namespace {

// Both programs take nearly any file (rastpack reads every byte as a plain
// bitmap, rastcrop every file whose encoding byte is 1, a plain bitmap
// among them), so it is the existing output that tells the names are the
// wrong way round and the run would replace the user's image:
// - rastcrop writes plain bitmaps, never a PCX file: a PCX file under its
//   output name is someone's image.
// - rastpack, from a PCX file, over an existing file that is not one, has
//   been given the names of a rastcrop run. From a PCX file into a new
//   file, or over an earlier PCX output, it goes on as ever.
// What could not be read tells nothing, and the run goes on.
bool names_swapped(Conversion conversion, const OutputFacts& facts) {
    if (conversion == Conversion::crop)
        return facts.output_looks == Looks::pcx;
    return facts.input_looks == Looks::pcx && facts.output_looks == Looks::other;
}

}  // namespace

// In the order a reader asks: may the name be used at all, is it the
// input, are the names swapped; then a new file, or what the existing one
// allows.
Plan decide(Conversion conversion, const OutputFacts& facts) {
    if (!facts.walked)
        return Plan::cannot_open;
    if (facts.exists && facts.is_input)
        return Plan::same_file;
    if (facts.exists && names_swapped(conversion, facts))
        return Plan::names_swapped;

    if (!facts.exists) {
        // A folder that takes no rename takes the new file under its own
        // name, made only when it is not there.
        if (!facts.folder_renames)
            return Plan::in_place;
        const bool can_make =
            facts.temporary == Temporary::untried || facts.temporary == Temporary::made;
        return can_make ? Plan::create : Plan::cannot_open;
    }

    if (!facts.writable)
        return Plan::cannot_open;
    // What no rename can replace, or only by losing what the name means,
    // is written where it is.
    if (!facts.plain_file || facts.more_links || facts.mount_root || facts.through_proc ||
        !facts.renamable || !facts.folder_renames)
        return Plan::in_place;
    switch (facts.temporary) {
        case Temporary::untried:
        case Temporary::made:
            return Plan::replace;
        // A folder that takes no new file may still let its files be
        // written, and a twin without the old file's owner, group or
        // attributes would not be the same file: written in place.
        case Temporary::folder_denies:
        case Temporary::metadata_lost:
            return Plan::in_place;
        case Temporary::failed:
            break;
    }
    return Plan::cannot_open;
}

}  // namespace rast::files
