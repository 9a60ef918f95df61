// The operating-system calls on Windows, through the wide-character API.
//
// Names arrive as UTF-8 and go to CreateFileW as UTF-16, so every name the
// file system can hold works. A name whose full path comes near MAX_PATH
// (260 characters) or goes beyond it is opened through the "\\?\" form of
// its full path, which lifts the limit to the 32767 characters of the file
// system.
//
// Files are read and written with ReadFile and WriteFile: no C runtime
// stream sits between, so no byte is ever translated (binary mode).
//
// Reserved device names (NUL, CON, AUX, PRN, COM1, LPT1, also with an
// extension or a folder before them, such as NUL.PCX) name devices, not
// files:
// - as input only a file on disk is read; a device, a pipe or a folder is
//   not opened ("file not found."). Reading CON would wait for the keyboard,
//   and NUL holds no image.
// - as output a file on disk is created, and NUL is accepted: writing there
//   is how one asks for the data to be thrown away, and the run ends as it
//   would with a file. Every other device (CON, a printer or serial port)
//   and pipes are refused ("PCX file can not open."): the PCX header is
//   written again at the start once the rows are done, which a stream
//   cannot take, and raw image bytes on the console help nobody.
//
// An existing output name is looked at through handles (look_up_output):
// first one that asks for no access, which tells what the name is and
// whether it is the input (the volume and the file index, so every
// spelling of one file is one file: case, short names, "." and "..", hard
// links); then one for writing, which must be that same file. A read-only
// file is refused as a plain open of it is. A file with further hard links
// is written in place, so every name keeps seeing one file. A symbolic link
// stays a link: the file it leads to is replaced, in its own folder. The
// folder is never held open: the place of an output is the full path of
// the file, and the temporary file, the rename and the removal all go by
// full paths.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "files/os.hpp"
#include "files/temporary_name.hpp"
#include "files/utf16.hpp"
#include "rast/rast.hpp"

namespace rast::files::os {

using files::File;
using files::Handle;
using files::IoResult;
using files::kNoHandle;
using files::Status;

namespace {

HANDLE handle_of(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

Handle handle_from(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

// The full path of `name` as the system resolves it: relative to the
// current folder, "/" turned into "\", "." and ".." taken out, a trailing
// "." or blank dropped, and a reserved device name turned into "\\.\NUL" and
// the like. Empty when the system cannot resolve it.
std::wstring full_path(const std::wstring& name) {
    DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring path(size, L'\0');
    size = GetFullPathNameW(name.c_str(), size, path.data(), nullptr);
    if (size == 0 || size >= path.size())
        return {};
    path.resize(size);
    return path;
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The name handed to CreateFileW: the name itself while it is short, else
// its full path in the "\\?\" form that has no MAX_PATH limit.
std::wstring system_name(const std::string& name) {
    std::wstring wide = widen(name);
    if (wide.empty())
        return wide;
    // The full path counts, not the name: a short name in a deep folder
    // is a long path. 12 characters are kept free, as CreateDirectoryW
    // wants them for an 8.3 name.
    const std::wstring path = full_path(wide);
    if (path.size() < MAX_PATH - 12 || starts_with(path, L"\\\\?\\") ||
        starts_with(path, L"\\\\.\\"))
        return wide;
    if (starts_with(path, L"\\\\"))
        return L"\\\\?\\UNC\\" + path.substr(2);  // \\server\share\...
    return L"\\\\?\\" + path;
}

// What a name stands for besides a file or folder, as the system resolves
// it: a reserved device name or anything in the "\\.\" device space (a
// pipe, a volume).
enum class Device { none, null, other };

Device device_of(const std::wstring& name) {
    const std::wstring path = full_path(name);
    if (!starts_with(path, L"\\\\.\\"))
        return Device::none;
    const bool null = CompareStringOrdinal(path.c_str(), -1, L"\\\\.\\NUL", -1, TRUE) == CSTR_EQUAL;
    return null ? Device::null : Device::other;
}

Handle keep_if(HANDLE h, bool keep) {
    if (h != INVALID_HANDLE_VALUE && !keep) {
        CloseHandle(h);
        return kNoHandle;
    }
    return handle_from(h);
}

bool file_id(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(h, &info) != 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile move at most 4 GiB - 1 at once; far more than a
// stream buffer.
DWORD chunk(size_t size) {
    return static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
}

constexpr int kNameAttempts = 100;

// The temporary file that an interrupt removes. Windows runs the console
// handler in a thread of its own while the program goes on; the file was
// opened with FILE_SHARE_DELETE, so it can be removed while still open,
// and goes when the process ends.
wchar_t g_pending[32768];
std::atomic<bool> g_armed{false};
bool g_handler_installed = false;
std::atomic<bool> g_watching{true};

BOOL WINAPI remove_pending(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
        event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (g_armed.load())
            DeleteFileW(g_pending);
    }
    // The default handler ends the process as it always does.
    return FALSE;
}

// Creates a file for writing, or empties it when it exists: the output
// NUL, written in place.
Handle create_for_writing(const std::string& name) {
    const std::wstring wide = system_name(name);
    if (wide.empty())
        return kNoHandle;
    const Device device = device_of(wide);
    // A device other than NUL is not even opened: opening a printer or a
    // serial port can already reach the device.
    if (device == Device::other)
        return kNoHandle;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return keep_if(h, h != INVALID_HANDLE_VALUE &&
                          (GetFileType(h) == FILE_TYPE_DISK || device == Device::null));
}

}  // namespace

uint64_t fresh_seed() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
           static_cast<uint64_t>(now.QuadPart);
}

namespace {

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the open `file` is the file `looked` describes.
bool is_file(HANDLE file, const BY_HANDLE_FILE_INFORMATION& looked) {
    BY_HANDLE_FILE_INFORMATION info{};
    return file_id(file, info) && same_file(info, looked);
}

// What the first bytes of the existing disk file `wide` show it to be,
// read through a handle of its own that must be the file looked at. It
// asks for reading only and shares everything, so a file that may be read
// is looked at whether or not it may be written.
Looks looks_of_file(const std::wstring& wide, const BY_HANDLE_FILE_INFORMATION& looked) {
    const File file(handle_from(CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file.valid() || !is_file(handle_of(file.handle()), looked))
        return Looks::unknown;
    std::vector<uint8_t> start(PcxInfo::kSize);
    size_t got = 0;
    while (got < start.size()) {
        DWORD n = 0;
        if (!ReadFile(handle_of(file.handle()), start.data() + got,
                      static_cast<DWORD>(start.size() - got), &n, nullptr))
            return Looks::unknown;
        if (n == 0)
            break;
        got += n;
    }
    start.resize(got);
    return looks_of(start);
}

// The path of the file that the open `file` is, past every link, in the
// "\\?\" form; empty when the system cannot tell it.
std::wstring final_path(HANDLE file) {
    std::wstring path(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0 || n >= path.size())
        return {};
    path.resize(n);
    return path;
}

}  // namespace

Found look_up_output(const std::string& name, Handle input) {
    Found found;
    OutputFacts& facts = found.facts;
    const std::wstring wide = system_name(name);
    // The folder comes from the full path: "C:out.pcx" lies in the current
    // folder of drive C:, not in this process's own.
    const std::wstring path = wide.empty() ? wide : full_path(widen(name));
    if (path.empty()) {
        found.error = static_cast<int>(ERROR_INVALID_NAME);
        return found;
    }
    found.place.name = narrow(path.c_str());
    // NUL is written in place; every other device is refused (see above)
    // and not even opened: opening a printer or a serial port can already
    // reach the device.
    const Device device = device_of(wide);
    if (device != Device::none) {
        facts.walked = true;
        facts.exists = true;
        if (device == Device::null)
            found.old = File(create_for_writing(name));
        facts.writable = found.old.valid();
        return found;
    }
    // What the name is, with no access asked for: the file may be open
    // elsewhere in any way, or be read-only, and is still seen. The flag
    // lets a folder open too.
    const File seen(handle_from(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!seen.valid()) {
        const DWORD error = GetLastError();
        // Nothing there yet: a new file, if its folder exists; whether one
        // can be made there the temporary file tells.
        facts.walked = error == ERROR_FILE_NOT_FOUND;
        found.error = facts.walked ? 0 : static_cast<int>(error);
        return found;
    }
    facts.walked = true;
    facts.exists = true;
    BY_HANDLE_FILE_INFORMATION looked{};
    BY_HANDLE_FILE_INFORMATION in{};
    // Only a file on disk is written: a pipe or a device that is reached
    // under a name (Wine's Z:\dev) is refused, as a plain create of it is,
    // and so is a folder.
    if (GetFileType(handle_of(seen.handle())) != FILE_TYPE_DISK ||
        !file_id(handle_of(seen.handle()), looked))
        return found;
    facts.is_input = input != kNoHandle && file_id(handle_of(input), in) && same_file(in, looked);
    if ((looked.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return found;
    facts.plain_file = true;
    // A file with further hard links is written in place.
    facts.more_links = looked.nNumberOfLinks > 1;
    facts.output_looks = looks_of_file(wide, looked);
    // A read-only file is refused, also where the system would let it
    // open (Wine run by root).
    if ((looked.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        found.error = static_cast<int>(ERROR_ACCESS_DENIED);
        return found;
    }
    // The existing file, opened for writing as it is: no truncation, so it
    // keeps its bytes until the run writes. A file open elsewhere without
    // sharing is refused ("can not open"), as a plain create of it is.
    File old(
        handle_from(CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!old.valid()) {
        found.error = static_cast<int>(GetLastError());
        return found;
    }
    // Another file under the name than the one looked at a moment ago:
    // whoever changed it may have meant the run to write the wrong file.
    if (!is_file(handle_of(old.handle()), looked)) {
        facts.walked = false;
        return found;
    }
    facts.writable = true;
    // A symbolic link stays: the file it leads to is replaced. Where the
    // system cannot tell that file's path, there is no name to rename onto,
    // and the file is written in place.
    const DWORD own = GetFileAttributesW(wide.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const std::wstring target = final_path(handle_of(old.handle()));
        if (target.empty())
            facts.renamable = false;
        else
            found.place.name = narrow(target.c_str());
    }
    found.old = std::move(old);
    return found;
}

Handle create_temporary(const Place& place, bool, std::string& name, Temporary& outcome) {
    outcome = Temporary::failed;
    // The name is the file's full path (see look_up_output()); the
    // security of the folder is inherited as by any new file, and
    // copy_metadata() gives a replacement its attributes.
    const std::wstring path = widen(place.name);
    if (path.empty())
        return kNoHandle;
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        name = narrow(temporary_name(path, L"\\/").c_str());
        const std::wstring wide = system_name(name);
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            remove_on_interrupt(place, name);
            outcome = Temporary::made;
            return handle_from(h);
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
                outcome = Temporary::folder_denies;
            break;
        }
    }
    name.clear();
    return kNoHandle;
}

Handle create_in_place(const Place& place) {
    const std::wstring wide = system_name(place.name);
    if (wide.empty())
        return kNoHandle;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return keep_if(h, h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK);
}

bool copy_metadata(Handle from, Handle to) {
    // What Windows keeps in the attributes (hidden, system, archive, not
    // indexed); the security of the folder is inherited as by any new file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file_id(handle_of(from), info))
        return false;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
        FILE_ATTRIBUTE_NORMAL;
    if (basic.FileAttributes != FILE_ATTRIBUTE_NORMAL)
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    return SetFileInformationByHandle(handle_of(to), FileBasicInfo, &basic, sizeof basic) != 0;
}

int last_error() {
    return static_cast<int>(GetLastError());
}

bool truncate(Handle file) {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(handle_of(file), zero, nullptr, FILE_BEGIN) != 0 &&
           SetEndOfFile(handle_of(file)) != 0;
}

void prepare_process() {
    // Nothing: Windows has no signal for a file-size limit.
}

bool rename_over(const Place& place, const std::string& from) {
    const std::wstring wide_from = system_name(from);
    const std::wstring wide_to = system_name(place.name);
    return !wide_from.empty() && !wide_to.empty() &&
           MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const Place&, const std::string& name) {
    const std::wstring wide = system_name(name);
    return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

void watch_interrupts(bool on) {
    g_watching.store(on);
}

void remove_on_interrupt(const Place&, const std::string& name) {
    if (!g_watching.load())
        return;
    g_armed.store(false);
    const std::wstring wide = name.empty() ? std::wstring() : system_name(name);
    if (wide.empty() || wide.size() >= std::size(g_pending))
        return;
    if (!g_handler_installed) {
        SetConsoleCtrlHandler(remove_pending, TRUE);
        g_handler_installed = true;
    }
    std::copy(wide.begin(), wide.end(), g_pending);
    g_pending[wide.size()] = L'\0';
    g_armed.store(true);
}

Handle open_for_reading(const std::string& name) {
    const std::wstring wide = system_name(name);
    // A device is not even opened: opening CON already ties it to the
    // console.
    if (wide.empty() || device_of(wide) != Device::none)
        return kNoHandle;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return keep_if(h, h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK);
}

Handle standard_input() {
    // A handle of its own, so that closing it leaves standard input open.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE own = INVALID_HANDLE_VALUE;
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return kNoHandle;
    }
    return handle_from(own);
}

bool is_disk_file(Handle file) {
    return GetFileType(handle_of(file)) == FILE_TYPE_DISK;
}

IoResult read(Handle file, uint8_t* dst, size_t capacity) {
    DWORD n = 0;
    if (!ReadFile(handle_of(file), dst, chunk(capacity), &n, nullptr)) {
        // A pipe (standard input) whose writer has closed it reports its end so.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return {Status::ok, 0};
        return {Status::failed, 0};
    }
    return {Status::ok, n};
}

IoResult write(Handle file, const uint8_t* src, size_t size) {
    DWORD n = 0;
    if (!WriteFile(handle_of(file), src, chunk(size), &n, nullptr))
        return {Status::failed, 0};
    return {Status::ok, n};
}

bool seek_to_start(Handle file) {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(handle_of(file), zero, nullptr, FILE_BEGIN) != 0;
}

bool close(Handle file) {
    return CloseHandle(handle_of(file)) != 0;
}

}  // namespace rast::files::os
