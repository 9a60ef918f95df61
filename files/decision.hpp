// What becomes of an output name, decided once from what the name leads
// to: refused (with the reason), created, replaced by a twin, or written in
// place. The decision is a pure function of facts; each operating system's
// source file gathers the facts from the handles it opened (os.hpp), and
// files.cpp carries the plan out on those same handles.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rast::files {

// What the run makes of its input: a PCX file from a plain bitmap
// (rastpack), or a plain bitmap from a PCX file (rastcrop). It tells which
// pair of names is plainly the wrong way round.
enum class Conversion { pack, crop };

// What the first bytes of a file show it to be. `unknown`: not looked at,
// or they could not be read (a file that may not be read, a pipe whose
// bytes are not there yet).
enum class Looks { unknown, pcx, other };

// A PCX file begins with the maker byte 0x0A and has the encoding byte 1 at
// offset 2 of its 128-byte header.
Looks looks_of(std::span<const uint8_t> start);

// How far the temporary file of a new or replacing output got.
enum class Temporary {
    untried,        // not made yet
    made,           // made, and for a replacement given the old file's metadata
    folder_denies,  // the folder lets no new file be made (permissions, read-only)
    metadata_lost,  // made, but the old file's owner, group, bits or attributes would not go onto
                    // it
    failed,         // could not be made for another reason (a full disk, names all taken)
};

struct OutputFacts {
    // The name could be walked to a folder and a last name in it: every
    // folder on the way exists, no link was planted by another user in a
    // shared sticky folder, the links end within the kernel's 40, and
    // nothing changed while the name was looked at.
    bool walked = false;
    bool exists = false;  // the name leads to an existing file
    // The existing file is the input of the run (the same name, another
    // spelling of it, a link to it).
    bool is_input = false;
    Looks input_looks = Looks::unknown;   // the input's first bytes, where on disk
    Looks output_looks = Looks::unknown;  // the existing output's, where a plain file
    // The existing file opened for writing, as a plain open of it would
    // (its permissions, a read-only file system, the kernel's protection of
    // other users' files in sticky folders).
    bool writable = false;
    bool plain_file = false;  // not a device, FIFO or socket (nor a folder)
    bool more_links = false;  // more than one hard link: every name keeps seeing one file
    bool mount_root = false;  // a file bound over another: no rename replaces it
    // Reached through a link of /proc (/dev/stdout): an open file of a
    // process, whose name is not there to be replaced.
    bool through_proc = false;
    // This process may rename the existing file away: not another user's
    // file in a sticky folder (unless the folder is this user's, or root).
    bool renamable = true;
    // The folder takes a rename at all (not append-only or immutable).
    bool folder_renames = true;
    Temporary temporary = Temporary::untried;
};

enum class Plan {
    cannot_open,    // refused: "can not open"
    same_file,      // refused: the output is the input
    names_swapped,  // refused: the names are plainly the wrong way round
    create,         // a new file, made under a temporary name and renamed on success
    replace,        // a twin of the old file, renamed over it on success
    in_place,       // the file under the name itself is written
};

constexpr bool refused(Plan plan) {
    return plan == Plan::cannot_open || plan == Plan::same_file || plan == Plan::names_swapped;
}

Plan decide(Conversion conversion, const OutputFacts& facts);

}  // namespace rast::files
