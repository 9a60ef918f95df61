// What is asked of the operating system about files, in one small
// interface: opening, creating, reading, writing, rewinding and closing a
// file, telling whether two names are one file, and replacing an output
// through a temporary file. The console (standard error, the command
// line) is left to the programs that use this.
//
// Each operating system has one source file behind this interface
// (os_posix.cpp, os_windows.cpp; CMake picks one). This header and
// platform.cpp are the same everywhere. Files always travel in binary mode:
// no byte is translated and no byte value marks an end.
//
// Names are UTF-8 strings. On Windows they go to UTF-16 for the wide file
// API, so any name the system can hold works, of any length.
//
// An output is written to a temporary file next to it and renamed onto its
// name only when the whole run succeeded (see Output), so a failed run
// leaves the name as it found it.
//
// Every call into the system passes through platform.cpp, where a test can
// make the N-th call of a run fail (see FaultPlan); the programs never set
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rast::platform {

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
    bool still_to_empty() const { return empty_first_; }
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

// Creates a file for writing, or empties it when it exists.
std::optional<File> create_for_writing(const std::string& name);

// An output file that replaces its name only when the run succeeded.
//
// For a plain file (or a name that does not exist yet) the data goes to a
// new file in the same folder, created exclusively under a name such as
// ".out.pcx.rast-Xk3q9Z"; commit() renames it onto the output name, which
// on one file system replaces the old file in one step. Until then the
// output name is not touched; an Output that is destroyed uncommitted
// removes its temporary file, and so does an interrupt (Ctrl+C, SIGINT,
// SIGTERM, SIGHUP, closing the console) that ends the process. The rename
// is atomic, not durable: nothing is flushed to the disk before it.
//
// The replacing file is the old file's twin: it gets the old file's owner,
// group, permission bits and extended attributes (ACLs among them; on
// Windows its file attributes) before the work starts. Set-user-ID and
// set-group-ID bits come only with the owner and the group, which is
// always so: where not all of it can be given (another user's file, for a
// user who is not root; an attribute the file system or the user cannot
// set) the output is written in place. A new output gets what a plain
// create would give it under the umask. A symbolic link as the output name
// stays a link: the file it points to is replaced. Links are followed only
// where a plain open for writing would follow them, and never one that
// another user planted in a sticky folder (as /tmp is).
//
// What cannot be replaced that way is written in place: a device, a FIFO,
// a socket, a file with more than one hard link (every name keeps seeing
// one file), a mount point (a file bound over another), another user's file
// in a sticky folder, a file whose metadata cannot all be carried over, and
// an existing file in a folder where no new file may be created. An
// existing file written in place keeps its bytes until the run writes its
// first byte; a failure after that can leave it emptied or partly written.
class Output {
  public:
    // `old`: the file that `temporary` replaces, and `twin` a second handle
    // of the temporary file, where commit() gives it the old file's
    // metadata once more (see there).
    Output(File file, std::string temporary, std::string target, File old = File(),
           File twin = File());
    Output(Output&& other) noexcept;
    Output& operator=(Output&&) = delete;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    // The file to write; taken once.
    File take_file() { return std::move(file_); }

    // Renames the written and closed file onto the output name. A write
    // by a process that may not keep them takes set-user-ID and
    // set-group-ID bits and file capabilities away, so a file that replaces
    // another is given the old one's metadata once more before that. False
    // when either failed; the temporary file is removed then and the output
    // name keeps what it had. Nothing to do for an output written in place.
    bool commit();

  private:
    friend std::optional<Output> create_output(const std::string& name);
    void discard();

    File file_;
    std::string temporary_;  // empty: written in place, or already renamed
    std::string target_;
    File old_;   // the file replaced; none for a new one
    File twin_;  // the temporary file, for its metadata
};

// Whether an interrupt removes the temporary file of an Output (true, as
// the programs have it: the first Output installs the handlers). A process
// with signal handlers of its own (the Python module) sets false before its
// first Output: its signals are left alone, and an Output that is not
// committed is removed when it is destroyed, as always.
void watch_interrupts(bool on);

// Opens `name` as the output of a run, as described at Output. Empty when
// it can be neither replaced nor created (the folder does not exist, the
// name is a folder or a file that may not be written, or a link that is not
// to be followed). Everything is decided here, before the run reads or
// writes its data.
std::optional<Output> create_output(const std::string& name);

// The size of the existing plain file under `name`, whether create_output()
// would replace it or write it in place (more than one hard link, no write
// permission); the name's links are followed. Empty for a name that does
// not exist yet and for a device, a FIFO or a socket, which is not to be
// read: a read of a FIFO would take bytes meant for its reader, and one of
// a device may wait for ever.
std::optional<uint64_t> plain_file_size(const std::string& name);

// The first bytes of the file `name`, `count` of them or all of a shorter
// one, read with at most `count` bytes asked for in all. Empty when it
// cannot be opened or a read fails.
std::optional<std::vector<uint8_t>> read_start(const std::string& name, size_t count);

// True when `name` is an existing file that is the very file open as `file`:
// the same name, another spelling of it, or a link to it.
bool is_same_file(const File& file, const std::string& name);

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

}  // namespace rast::platform
