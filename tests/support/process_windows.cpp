// Running a program as a process on Windows: CreateProcessW with a command
// line quoted for CommandLineToArgvW, standard output and error redirected
// to files, the exit code and peak memory read from the process handle.
#include <windows.h>
// GetProcessMemoryInfo; after windows.h.
#include <psapi.h>

#include <stdexcept>

#include "support/test_support.hpp"

namespace rast::test {

namespace fs = std::filesystem;

namespace {

// A text stream's view of CR LF: one "\n". A lone "\n" stays as it is, so a
// message written without CR stays visible in `err_bytes` only.
std::string text_of(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    return text;
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

// A file that takes one of the child's output streams: inherited by the
// child, read back from the start once it has exited, and deleted by the
// system when the last handle to it closes. Wine may close the handles a
// child inherited a little after the child has exited, so a file that the
// test deleted itself could still be in use then.
class CaptureFile {
  public:
    CaptureFile() {
        const fs::path dir = fs::temp_directory_path();
        wchar_t name[MAX_PATH];
        if (GetTempFileNameW(dir.c_str(), L"rst", 0, name) == 0)
            throw std::runtime_error("cannot make a capture file in " + dir.string());
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        h_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h_ == INVALID_HANDLE_VALUE) {
            DeleteFileW(name);
            throw std::runtime_error("cannot open a capture file");
        }
    }
    ~CaptureFile() { CloseHandle(h_); }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    HANDLE get() const { return h_; }

    // Everything written to the file. The child's handle shares the file
    // position with this one, so it is put back to the start first.
    std::string contents() const {
        LARGE_INTEGER zero{};
        SetFilePointerEx(h_, zero, nullptr, FILE_BEGIN);
        std::string text;
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(h_, buffer, sizeof buffer, &n, nullptr) && n > 0)
            text.append(buffer, n);
        return text;
    }

  private:
    HANDLE h_;
};

// The null device as the child's standard input.
class NullInput {
  public:
    NullInput() {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        h_ = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_EXISTING, 0, nullptr);
        if (h_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open NUL");
    }
    ~NullInput() { CloseHandle(h_); }
    NullInput(const NullInput&) = delete;
    NullInput& operator=(const NullInput&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

}  // namespace

bool posix_system() {
    return false;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& cwd) {
    // The path is made absolute here, before the child starts in `cwd`:
    // on a POSIX build host it is a path like /build/rastpack.exe, which
    // lies on the current drive (Wine maps Z: to /).
    const fs::path exe = fs::absolute(fs::path(program));

    // The program's own name follows other rules (no backslash escapes):
    // quotes around it are enough, as a path holds no quote.
    std::string line = "\"";
    line += exe.string();
    line += '"';
    for (const std::string& a : args) {
        line += ' ';
        line += quote_windows_argument(a);
    }
    std::wstring command = wide(line);

    // Output goes to files outside `cwd`, so tests can list `cwd` exactly.
    NullInput in;
    CaptureFile out;
    CaptureFile err;

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    // Wine, when the machine is busy, now and then fails to start a process
    // with ERROR_INTERNAL_ERROR before the program has run at all; starting
    // it again is safe. Any other failure, or a third one, ends the test.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           nullptr, cwd.c_str(), &si, &pi)) {
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
            throw std::runtime_error("cannot start " + exe.string() + ": error " +
                                     std::to_string(error));
        }
        Sleep(100);
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    const bool measured = GetProcessMemoryInfo(pi.hProcess, &memory, sizeof memory) != 0;
    CloseHandle(pi.hProcess);

    RunResult result;
    // An unhandled exception ends a process with its NTSTATUS (0xC0000005
    // for an access violation): that is no exit.
    result.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    result.max_rss_kib = measured ? static_cast<long>(memory.PeakWorkingSetSize / 1024) : 0;
    result.out = text_of(out.contents());
    result.err_bytes = err.contents();
    result.err = text_of(result.err_bytes);
    return result;
}

}  // namespace rast::test
