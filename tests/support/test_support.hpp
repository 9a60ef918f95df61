// Helpers shared by the tests: byte strings, files in a scratch directory,
// and running the programs as processes. Running a process is the one part
// that differs between systems: process_posix.cpp and process_windows.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rast/error.hpp"

namespace rast::test {

using Bytes = std::vector<uint8_t>;

// "C3 11 FF" -> {0xC3, 0x11, 0xFF}.
Bytes hex(const std::string& text);
std::string to_hex(const Bytes& bytes);
Bytes repeat(uint8_t value, size_t count);
Bytes concat(std::initializer_list<Bytes> parts);

// The rast::Error that `call` throws; one with the text "no failure" when
// it throws none.
template <typename F>
Error error_of(F&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    return Error(ErrorCode{}, 0, "no failure");
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8, on every system.
    std::filesystem::path operator/(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// A path from UTF-8 text. A plain std::string would be read in the ANSI
// code page on Windows, where "é" is two other characters.
std::filesystem::path utf8_path(const std::string& name);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;  // as text, like `err`
    // Standard error as text: Windows' CR LF line ends read as "\n", the way
    // a text stream reads them. `err_bytes` holds what was written.
    std::string err;
    std::string err_bytes;
    long max_rss_kib = 0;  // peak resident memory of the process
};

// Runs `program` with `args` in directory `cwd`, standard input from the
// null device, and collects its exit status, standard output and error.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd);

// True on POSIX systems, where tests may use symbolic links, /dev/full and
// /proc; elsewhere such tests skip, saying why.
bool posix_system();

// `arg` as one argument of a Windows command line, quoted so that
// CommandLineToArgvW and the C runtime both split it back out unchanged.
std::string quote_windows_argument(const std::string& arg);

// Paths of the programs under test, set by the build.
std::string rastpack_path();
std::string rastcrop_path();
std::string rastinfo_path();

}  // namespace rast::test
