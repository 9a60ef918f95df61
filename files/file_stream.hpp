// The codec's source and sink (rast/stream.hpp) over a file that the caller
// opened: every read and write goes through files.hpp, where an
// interrupted call is simply made again and the fault seam of the tests
// sits.
#pragma once

#include "files/files.hpp"
#include "rast/stream.hpp"

namespace rast::files {

// Reads `file` from its current position; a failed read throws Error
// (read_failed).
class FileSource final : public Source {
  public:
    explicit FileSource(File file) : file_(std::move(file)) {}
    size_t read(uint8_t* dst, size_t capacity) override;

  private:
    File file_;
};

// Writes `file`; rewind() goes back to its first byte. A failing write or
// close throws Error (write_failed), a failing seek Error (seek_back_failed).
class FileSink final : public Sink {
  public:
    explicit FileSink(File file) : file_(std::move(file)) {}
    void write(const uint8_t* data, size_t size) override;
    void rewind() override;
    void close() override;

  private:
    File file_;
};

}  // namespace rast::files
