// Running a program as a process on Windows: CreateProcessW with a command
// line quoted for CommandLineToArgvW, standard output and error redirected
// to files, the exit code and peak memory read from the process handle.
#include <windows.h>
// GetProcessMemoryInfo; after windows.h.
#include <psapi.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_support.hpp"

namespace rast::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// An inheritable handle, closed at the end of the scope.
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE h) : h_(h) {
        if (h_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open a file for the child process");
    }
    ~OwnedHandle() { CloseHandle(h_); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool posix_system() {
    return false;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& cwd) {
    // Output goes to files outside `cwd`, so tests can list `cwd` exactly.
    ScratchDir capture;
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

    OwnedHandle in(inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    OwnedHandle out(inheritable(capture / "stdout", GENERIC_WRITE, CREATE_ALWAYS));
    OwnedHandle err(inheritable(capture / "stderr", GENERIC_WRITE, CREATE_ALWAYS));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, cwd.c_str(), &si, &pi)) {
        throw std::runtime_error("cannot start " + exe.string() + ": error " +
                                 std::to_string(GetLastError()));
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
    result.out = slurp(capture / "stdout");
    result.err_bytes = slurp(capture / "stderr");
    result.err = text_of(result.err_bytes);
    return result;
}

}  // namespace rast::test
