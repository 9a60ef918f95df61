// The calls that each operating system's source file provides
// (os_posix.cpp, os_windows.cpp). Only platform.cpp and the temporary
// names (temporary_name.cpp) call them; everything else goes through
// platform.hpp, where tests can inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/platform.hpp"

namespace rast::os {

// kNoHandle when the file cannot be opened, or is a directory.
platform::Handle open_for_reading(const std::string& name);
platform::Handle create_for_writing(const std::string& name);
platform::Handle standard_input();
bool is_same_file(platform::Handle file, const std::string& name);
bool is_disk_file(platform::Handle file);

// How an output name is to be written (see platform::Output), decided
// before any work is done.
struct OutputPlan {
    // The name may not be opened for writing: "can not open". A plain open
    // for writing is refused there, or the name is a link that another user
    // planted in a sticky folder.
    bool refused = false;
    // Written in place under its own name, through `old`.
    bool in_place = false;
    std::string target;   // the file that is replaced: the name, links followed
    bool exists = false;  // the name leads to an existing file, open as `old`
    // The existing file, opened for writing without truncation: the file
    // written in place, or where a replacing file takes its owner, group,
    // bits and attributes from.
    platform::File old;
};
OutputPlan plan_output(const std::string& name);
// The size of the plain file that `name` leads to; empty when there is
// none (nothing there, a folder, a device, a FIFO, a socket).
std::optional<uint64_t> plain_file_size(const std::string& name);
// Creates a new file, exclusively, in the folder of `target` under a name
// made from it (`name` receives it). `replacing`: `target` exists, so the
// file starts private and copy_metadata() gives it the rest. `denied` is
// set when the folder lets no file be created.
platform::Handle create_temporary(const std::string& target, bool replacing, std::string& name,
                                  bool& denied);
// Gives the new file `to` what the file `from` that it replaces has: on
// POSIX the owner, group, permission bits and extended attributes (ACLs
// among them), on Windows the file attributes. False when not all of it
// could be given: then the output is written in place instead.
bool copy_metadata(platform::Handle from, platform::Handle to);
// A second handle of the open file; kNoHandle when none can be made.
platform::Handle duplicate(platform::Handle file);
// Empties a file that is written in place, at its first write.
bool truncate(platform::Handle file);
// What a program sets up before it runs: on POSIX, SIGXFSZ ignored, so a
// write past the file-size limit fails (EFBIG) as a write error instead of
// ending the process.
void prepare_process();
// Puts `from` in the place of `to`, replacing it; one step on one file system.
bool rename_over(const std::string& from, const std::string& to);
bool remove_file(const std::string& name);
// The temporary file that an interrupt removes before the process ends;
// an empty name: none. Only one at a time.
void remove_on_interrupt(const std::string& name);
// false: remove_on_interrupt() takes no name and installs no handler, so
// the signals stay the process's own (see platform::watch_interrupts()).
void watch_interrupts(bool on);
// A number that differs from run to run and from process to process (the
// clock and the process), where the sequence of temporary names starts.
uint64_t fresh_seed();
platform::IoResult read(platform::Handle file, uint8_t* dst, size_t capacity);
platform::IoResult write(platform::Handle file, const uint8_t* src, size_t size);
bool seek_to_start(platform::Handle file);
bool close(platform::Handle file);

}  // namespace rast::os
