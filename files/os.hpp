// The calls that each operating system's source file provides
// (os_posix.cpp, os_windows.cpp). Only files.cpp and the temporary names
// (temporary_name.cpp) call them; everything else goes through files.hpp,
// where tests can inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/decision.hpp"
#include "files/files.hpp"

namespace rast::files::os {

// kNoHandle when the file cannot be opened, or is a directory.
files::Handle open_for_reading(const std::string& name);
files::Handle standard_input();
bool is_disk_file(files::Handle file);

// What looking up an output name found, and the handles it opened on the
// way: the facts for decide() (all but the input's looks and the temporary
// file), the place, and the existing file opened for writing, where it
// opened. `error`: the system's reason for a refusal, 0 where it gave none.
struct Found {
    OutputFacts facts;
    Place place;
    files::File old;
    int error = 0;
};
// Looks `name` up as an output, once; `input` is the run's input
// (kNoHandle: none), for OutputFacts::is_input.
Found look_up_output(const std::string& name, files::Handle input);
// Creates a new file, exclusively, in the folder of `place` under a name
// made from its own (`name` receives it). `replacing`: the file starts
// private, and copy_metadata() gives it the rest. `outcome` says how it
// went: made, folder_denies or failed.
files::Handle create_temporary(const Place& place, bool replacing, std::string& name,
                               Temporary& outcome);
// Creates the new file under the place's own name, exclusively: for a
// folder that takes no rename.
files::Handle create_in_place(const Place& place);
// Gives the new file `to` what the file `from` that it replaces has, as
// far as writing `from` in place would keep it: on POSIX the owner, group,
// permission bits and extended attributes (ACLs among them), the
// set-user-ID and set-group-ID bits where the kernel keeps them for this
// writer, and never a file capability; on Windows the file attributes.
// False when not all of it could be given: then the output is written in
// place instead.
bool copy_metadata(files::Handle from, files::Handle to);
// The system's reason for the failure of the call just made: errno on
// POSIX, GetLastError() on Windows.
int last_error();
// Empties a file that is written in place, at its first write.
bool truncate(files::Handle file);
// What a program sets up before it runs: on POSIX, SIGXFSZ and SIGPIPE
// ignored, so that a write past the file-size limit (EFBIG) or into a pipe
// that nobody reads any more (EPIPE) is a write error instead of the end of
// the process.
void prepare_process();
// Puts the file `from` of the place's folder in the place of its name,
// replacing what is there; one step on one file system.
bool rename_over(const Place& place, const std::string& from);
// Removes the file `name` of the place's folder.
bool remove_file(const Place& place, const std::string& name);
// The file `name` of the place's folder, which an interrupt removes before
// the process ends; an empty name: none. Only one at a time, and the place
// stays open while it is armed.
void remove_on_interrupt(const Place& place, const std::string& name);
// false: remove_on_interrupt() takes no name and installs no handler, so
// the signals stay the process's own (see files::watch_interrupts()).
void watch_interrupts(bool on);
// A number that differs from run to run and from process to process (the
// clock and the process), where the sequence of temporary names starts.
uint64_t fresh_seed();
files::IoResult read(files::Handle file, uint8_t* dst, size_t capacity);
files::IoResult write(files::Handle file, const uint8_t* src, size_t size);
bool seek_to_start(files::Handle file);
bool close(files::Handle file);

}  // namespace rast::files::os
