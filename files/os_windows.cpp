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
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>

#include "files/os.hpp"
#include "files/temporary_name.hpp"
#include "files/utf16.hpp"

namespace rast::files::os {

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

}  // namespace

uint64_t fresh_seed() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
           static_cast<uint64_t>(now.QuadPart);
}

OutputPlan plan_output(const std::string& name) {
    OutputPlan plan;
    plan.target = name;
    const std::wstring wide = system_name(name);
    if (wide.empty()) {
        plan.refused = true;
        return plan;
    }
    // NUL is written in place; every other device is refused (see above).
    if (device_of(wide) != Device::none) {
        const Handle device = create_for_writing(name);
        plan.refused = device == kNoHandle;
        plan.in_place = true;
        plan.exists = true;
        plan.old = files::File(device);
        return plan;
    }
    // The existing file, opened for writing as it is: no truncation, so it
    // keeps its bytes until the run writes. A read-only file, a folder or
    // a file open elsewhere without sharing is refused ("can not open"),
    // as a plain create of it is.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Nothing there yet: a new file; its folder tells later whether it
        // can be made.
        plan.refused = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return plan;
    }
    plan.old = files::File(handle_from(h));
    plan.exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a file on disk is written: a pipe or a device that is reached
    // under a name (Wine's Z:\dev) is refused, as a plain create of it is.
    // A read-only file is refused too, also where the system let it open
    // (Wine run by root).
    if (GetFileType(h) != FILE_TYPE_DISK || !file_id(h, info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        plan.refused = true;
        return plan;
    }
    // A file with further hard links is written in place.
    if (info.nNumberOfLinks > 1) {
        plan.in_place = true;
        return plan;
    }
    // A symbolic link stays: the file it leads to is replaced.
    const DWORD own = GetFileAttributesW(wide.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring final_path(32768, L'\0');
        const DWORD n =
            GetFinalPathNameByHandleW(h, final_path.data(), 32768, FILE_NAME_NORMALIZED);
        if (n == 0 || n >= 32768) {
            plan.in_place = true;
            return plan;
        }
        final_path.resize(n);
        plan.target = narrow(final_path.c_str());
    }
    return plan;
}

std::optional<uint64_t> plain_file_size(const std::string& name) {
    const std::wstring wide = system_name(name);
    if (wide.empty() || device_of(wide) != Device::none)
        return std::nullopt;
    // No access is asked for: only what the name is.
    HANDLE h = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileType(h) == FILE_TYPE_DISK && file_id(h, info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(h);
    if (!plain)
        return std::nullopt;
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

Handle create_temporary(const std::string& target, bool, std::string& name, bool& denied) {
    denied = false;
    // The folder comes from the full path: "C:out.pcx" lies in the current
    // folder of drive C:, not in this process's own.
    const std::wstring wide_target = widen(target);
    const std::wstring path = wide_target.empty() ? wide_target : full_path(wide_target);
    if (path.empty())
        return kNoHandle;
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        name = narrow(temporary_name(path, L"\\/").c_str());
        const std::wstring wide = system_name(name);
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return handle_from(h);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            denied = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
            break;
        }
    }
    name.clear();
    return kNoHandle;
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

Handle duplicate(Handle file) {
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(file), GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return kNoHandle;
    return handle_from(own);
}

bool truncate(Handle file) {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(handle_of(file), zero, nullptr, FILE_BEGIN) != 0 &&
           SetEndOfFile(handle_of(file)) != 0;
}

void prepare_process() {
    // Nothing: Windows has no signal for a file-size limit.
}

bool rename_over(const std::string& from, const std::string& to) {
    const std::wstring wide_from = system_name(from);
    const std::wstring wide_to = system_name(to);
    return !wide_from.empty() && !wide_to.empty() &&
           MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const std::string& name) {
    const std::wstring wide = system_name(name);
    return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

void watch_interrupts(bool on) {
    g_watching.store(on);
}

void remove_on_interrupt(const std::string& name) {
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

bool is_same_file(Handle file, const std::string& name) {
    const std::wstring wide = system_name(name);
    if (wide.empty())
        return false;
    // No access is asked for: only the identity is read, and the file may
    // be open elsewhere in any way. The flag lets a folder open too.
    HANDLE other = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool known = file_id(handle_of(file), a) && file_id(other, b);
    CloseHandle(other);
    return known && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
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
