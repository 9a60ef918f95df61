// Helpers shared by the tests: byte strings, files in a scratch directory,
// and running the programs as processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rast::test {

using Bytes = std::vector<uint8_t>;

// "C3 11 FF" -> {0xC3, 0x11, 0xFF}.
Bytes hex(const std::string& text);
std::string to_hex(const Bytes& bytes);
Bytes repeat(uint8_t value, size_t count);
Bytes concat(std::initializer_list<Bytes> parts);

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
    long max_rss_kib = 0;  // peak resident memory of the process
};

// Runs `program` with `args` in directory `cwd`, standard input from
// /dev/null, and collects its exit status, standard output and error.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd);

// Paths of the programs under test, set by the build.
std::string rastpack_path();
std::string rastcrop_path();
std::string rastinfo_path();

}  // namespace rast::test
