// The calls that each operating system's source file provides
// (os_posix.cpp, os_windows.cpp). Only platform.cpp and the temporary
// names (temporary_name.cpp) call them; everything else goes through
// platform.hpp, where tests can inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/platform.hpp"

namespace rast::os {

// kNoHandle when the file cannot be opened, or is a directory.
platform::Handle open_for_reading(const std::string& name);
platform::Handle create_for_writing(const std::string& name);
platform::Handle standard_input();
bool is_same_file(platform::Handle file, const std::string& name);
bool is_disk_file(platform::Handle file);

// How an output name is to be written (see platform::Output).
struct OutputPlan {
    bool in_place = false;  // written in place under its own name
    std::string target;     // the file that is replaced: the name, links followed
    bool exists = false;    // `target` exists (and is then a plain file)
    // What the replacing file takes over from an existing one: on POSIX the
    // permission bits and the group, on Windows the file attributes.
    uint32_t mode = 0;
    uint32_t group = 0;
    uint64_t size = 0;  // of `target`, when it exists
    // The name is an existing plain file (no device, FIFO or socket), also
    // one that is written in place (more than one hard link, say); `size`
    // is then its size.
    bool plain = false;
};
OutputPlan plan_output(const std::string& name);
// Creates a new file, exclusively, in the folder of `target` under a name
// made from it (`name` receives it). `replacing`: `target` exists, so the
// file starts private and copy_permissions() gives it the bits. `denied` is
// set when the folder lets no file be created.
platform::Handle create_temporary(const std::string& target, bool replacing, std::string& name,
                                  bool& denied);
// Gives `file` what it takes over from the file it replaces (see OutputPlan).
bool copy_permissions(platform::Handle file, const OutputPlan& plan);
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
