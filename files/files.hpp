// The rules for the files of a run, in one small interface: opening an
// input, reading, writing, rewinding and closing a file, and an output
// decided once from what its name leads to (Output, open_output()), with
// the same-file and swapped-names checks. The console (standard error, the
// command line) is left to the programs that use this.
//
// Each operating system has one source file behind this interface
// (os_posix.cpp, os_windows.cpp; CMake picks one). This header, files.cpp
// and the decision (decision.hpp) are the same everywhere. Files always travel in binary mode:
// no byte is translated and no byte value marks an end.
//
// Names are UTF-8 strings. On Windows they go to UTF-16 for the wide file
// API, so any name the system can hold works, of any length.
//
// An output is written to a temporary file next to it and renamed onto its
// name only when the whole run succeeded (see Output), so a failed run
// leaves the name as it found it.
//
// Every call into the system passes through files.cpp, where a test can
// make the N-th call of a run fail (see FaultPlan); the programs never set
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/decision.hpp"

namespace rast::files {

// A POSIX descriptor or a Windows HANDLE; -1 (INVALID_HANDLE_VALUE) is none.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// An open file, closed when it goes out of scope.
class File {
  public:
    File() = default;
    explicit File(Handle handle) : handle_(handle) {}
    File(File&& other) noexcept
        : handle_(other.release()), empty_first_(std::exchange(other.empty_first_, false)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { reset(); }

    Handle handle() const { return handle_; }
    bool valid() const { return handle_ != kNoHandle; }
    Handle release();
    // Closes the file; false when the system reported a failure. The file is
    // closed either way. A file still to be emptied (see empty_at_first_write)
    // is emptied first: the run wrote nothing into it.
    bool close();

    // An existing file that is written in place keeps its bytes until the
    // first write (or a close) empties it, so that a run that fails before
    // it writes anything leaves the file as it was.
    void empty_at_first_write() { empty_first_ = true; }
    // Empties the file now if it is still to be emptied; false when that
    // failed.
    bool empty_if_due();

  private:
    void reset();
    Handle handle_ = kNoHandle;
    bool empty_first_ = false;
};

// Opens an existing file for reading. Empty when it cannot be opened or is
// not a file that can be read as one (a directory).
std::optional<File> open_for_reading(const std::string& name);

// Standard input, as a file of its own (closing it leaves standard input
// open). Empty when the process has none.
std::optional<File> standard_input();

// Where an output name leads: the folder that holds its file, open, and
// the file's name in that folder. On POSIX every call after the lookup is
// made relative to the folder's handle, so neither the folder nor the name
// can be swapped under the run; on Windows the folder is none and `name`
// is the file's full path.
struct Place {
    File folder;
    std::string name;
};

// The output of a run, decided once before anything is read or converted
// (decision.hpp has the whole decision):
//
// - A new file, or a plain file that can be replaced, is written to a new
//   file in the same folder, created exclusively under a name such as
//   ".out.pcx.rast-Xk3q9Z"; commit() renames it onto the output name, which
//   on one file system replaces the old file in one step. Until then the
//   output name is not touched; an Output that is destroyed uncommitted
//   removes its temporary file, and so does an interrupt (Ctrl+C, SIGINT,
//   SIGTERM, SIGHUP, closing the console) that ends the process. The rename
//   is atomic, not durable: nothing is flushed to the disk before it.
// - A replacement is the old file as writing it in place would leave it:
//   it gets the old file's owner, group, permission bits and extended
//   attributes (ACLs among them; on Windows its file attributes) before the
//   work starts; set-user-ID and set-group-ID bits where the kernel keeps
//   them for this writer, and never a file capability. Where not all of it
//   can be given (another user's file, for a user who is not root; an
//   attribute the file system or the user cannot set) the output is
//   written in place. A new output gets what a plain create would give it
//   under the umask.
// - The name is walked once, part by part, as the kernel walks it with
//   fs.protected_symlinks at 1, whatever the machine's setting: a link that
//   another user planted in a sticky folder that everyone may write (as
//   /tmp is) is never followed. Every later step works on the handles that
//   walk opened: the file at its end must be the one looked at, and
//   anything that changes meanwhile is refused.
// - What no rename can replace is written in place: a device, a FIFO, a
//   socket, a file with more than one hard link (every name keeps seeing
//   one file), a mount point (a file bound over another), another user's
//   file in a sticky folder, a file whose metadata cannot all be carried
//   over, and a file in a folder that takes no new file or no rename
//   (append-only, immutable; there a new output is made under its own
//   name). An existing file written in place keeps its bytes until the run
//   writes its first byte; a failure after that can leave it emptied or
//   partly written.
class Output {
  public:
    Output(Output&& other) noexcept;
    Output& operator=(Output&&) = delete;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    // How the output is written: Plan::create, replace or in_place.
    Plan plan() const { return plan_; }

    // The file to write; taken once.
    File take_file() { return std::move(file_); }

    // Renames the written and closed file onto the output name. False when
    // that failed; the temporary file is removed then and the output name
    // keeps what it had. Nothing to do for an output written in place.
    bool commit();

  private:
    friend struct OutputOpener;
    Output(File file, Place place, std::string temporary, Plan plan);
    void discard();

    File file_;
    Place place_;
    std::string temporary_;  // empty: written in place, or already renamed
    Plan plan_;
};

// Whether an interrupt removes the temporary file of an Output (true, as
// the programs have it: the first Output installs the handlers). A process
// with signal handlers of its own (the Python module) sets false before its
// first Output: its signals are left alone, and an Output that is not
// committed is removed when it is destroyed, as always.
void watch_interrupts(bool on);

// The run's input, as the rules for its output look at it.
struct RunInput {
    Handle file = kNoHandle;       // the open input; kNoHandle: none (bytes in memory)
    Looks looks = Looks::unknown;  // what its first bytes show, where they are all there
};

// An output as open_output() decided it: `output`, or the refusal in
// `plan` (Plan::cannot_open, same_file, names_swapped) with the system's
// reason in `error` where it gave one (an errno on POSIX), else 0.
struct OpenedOutput {
    std::optional<Output> output;
    Plan plan = Plan::cannot_open;
    int error = 0;
};

// Opens `name` as the output of a run that makes `conversion` of `input`,
// as described at Output. Everything is decided here, before the run reads
// or writes its data.
OpenedOutput open_output(const std::string& name, Conversion conversion,
                         const RunInput& input = {});

// True when `file` is a file on disk, whose bytes are all there to be read:
// not a pipe, FIFO, socket or device, where a read can wait for bytes that
// are yet to come.
bool is_disk_file(const File& file);

enum class Status {
    ok,           // `bytes` were moved (0 from read: the end of the file)
    interrupted,  // nothing was moved; the same call may simply be made again
    failed,       // the call failed
};

struct IoResult {
    Status status = Status::ok;
    size_t bytes = 0;
};

// One read of at most `capacity` bytes.
IoResult read(File& file, uint8_t* dst, size_t capacity);
// One write of at most `size` bytes; it may take fewer.
IoResult write(File& file, const uint8_t* src, size_t size);
// Puts the file's position back to its first byte.
bool seek_to_start(File& file);

// What a program sets up before its run: on POSIX, SIGXFSZ ignored, so that
// a write past the file-size limit (ulimit -f) is a write error with its
// message and the temporary file removed, not the end of the process.
void prepare_process();

// ------------------------------------------------------------ fault seam

// Which system call a fault is aimed at.
// `create` is the creation of an output, also of its temporary file;
// `chmod` gives that file the owner, group, bits and attributes of the file
// it replaces (when it fails, the output is written in place); `rename`
// puts it in place; `remove` takes it away after a failure; `truncate`
// empties an output written in place at its first write.
enum class Call { open, create, read, write, seek, close, rename, remove, chmod, truncate };

// What an injected call does instead of its work.
enum class Fault {
    fail,         // the call fails (an I/O error, a full disk)
    interrupt,    // the call is interrupted before it moves anything
    short_write,  // a write takes only half of its bytes (at least one)
    no_progress,  // a write reports no error but takes no byte
};

// Makes the `nth` (counted from 1) system call of the given kinds fail in
// the given way; every other call goes through. While a plan is set, every
// call is also counted, so a test can first run a conversion with a plan
// that never fires to learn how many calls it makes.
struct FaultPlan {
    std::vector<Call> calls;  // the kinds counted; empty counts every kind
    size_t nth = 0;           // 0: never fire
    Fault fault = Fault::fail;
};

// Sets a plan for the calls that follow; clear_fault_plan() ends it.
void set_fault_plan(const FaultPlan& plan);
void clear_fault_plan();
// Calls counted under the current plan so far, and whether it fired.
size_t calls_counted();
bool fault_fired();

}  // namespace rast::files
