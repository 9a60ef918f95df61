// Binary byte streams over files (or, for tests and fuzzing, over memory).
//
// Both programs read their input one byte at a time and write their output a
// byte or a block at a time. These streams keep that model but move the data
// through a 256 KiB buffer, so the per-byte cost is an index compare and no
// library call. No byte value is special: 0x0D, 0x1A and 0xFF are data.
//
// A failed read is never taken for the end of the file, and a failed write,
// seek or close is never ignored: each raises the stream's own fatal message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rast {

// An owned POSIX file descriptor, closed when it goes out of scope.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes the descriptor; false when the close reported a failure.
    bool close();

  private:
    void reset();
    int fd_ = -1;
};

// Opens an existing file for reading. Empty when it cannot be opened, or when
// it is a directory (which cannot be read as a file).
std::optional<FileDescriptor> open_for_reading(const std::string& path);

// Creates a file for writing, or empties it when it exists.
std::optional<FileDescriptor> create_for_writing(const std::string& path);

// True when `path` names an existing file that is the very file open as
// `input`: the same path, a hard link or a symbolic link to it.
bool is_same_file(const FileDescriptor& input, const std::string& path);

class ByteReader {
  public:
    static constexpr int kEnd = -1;
    static constexpr size_t kBufferSize = 256 * 1024;

    // Reads from `fd`; a failing read raises `read_error`.
    ByteReader(FileDescriptor fd, std::string read_error);
    // Reads the bytes of `data`, which must outlive the reader.
    explicit ByteReader(std::span<const uint8_t> data);
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // The next byte, 0 to 255, or kEnd at the end of the input.
    int get() {
        if (pos_ == end_ && !refill())
            return kEnd;
        return buffer_[pos_++];
    }

    // Takes every byte that is buffered (reading more first when none is) and
    // hands them over as one writable block; empty at the end of the input.
    std::span<uint8_t> next_block();

    // Shows up to `n` (at most kBufferSize) of the next bytes without taking
    // them; fewer only when the input ends first.
    std::span<const uint8_t> peek(size_t n);

    // Shows every buffered byte without taking it, reading more first when
    // fewer than `at_least` (at most kBufferSize) are buffered; fewer only
    // when the input ends first.
    std::span<const uint8_t> buffered(size_t at_least);

    // Takes `n` bytes that peek() or buffered() has shown.
    void skip(size_t n) { pos_ += n; }

    // Takes up to `n` bytes into `dst`; fewer only when the input ends first.
    size_t read(uint8_t* dst, size_t n);

  private:
    bool refill();
    void fill_to(size_t n);
    size_t fetch(uint8_t* dst, size_t capacity);

    FileDescriptor fd_;
    std::string read_error_;
    std::span<const uint8_t> memory_;
    bool from_memory_ = false;
    std::array<uint8_t, kBufferSize> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

class ByteWriter {
  public:
    static constexpr size_t kBufferSize = 256 * 1024;

    // Writes to `fd`; a failing write, seek or close raises `write_error`.
    ByteWriter(FileDescriptor fd, std::string write_error);
    // Writes into `memory` (from its start), which must outlive the writer.
    explicit ByteWriter(std::vector<uint8_t>& memory);
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void put(uint8_t byte) {
        if (used_ == kBufferSize)
            flush();
        buffer_[used_++] = byte;
    }
    void write(const uint8_t* data, size_t size);

    // Direct writing into the buffer, for loops that write many small
    // pieces: begin_direct() makes room for at least `room` (at most
    // kBufferSize) bytes and returns where the next byte goes, direct_end()
    // is the end of the buffer, and end_direct() takes every byte written
    // up to `next`.
    uint8_t* begin_direct(size_t room) {
        if (buffer_.size() - used_ < room)
            flush();
        return buffer_.data() + used_;
    }
    uint8_t* direct_end() { return buffer_.data() + buffer_.size(); }
    void end_direct(uint8_t* next) { used_ = static_cast<size_t>(next - buffer_.data()); }

    // Writes `count` copies of `byte`.
    void fill(uint8_t byte, size_t count);
    // Writes out what is buffered and goes back to the first byte, so that
    // what follows overwrites the start of the output.
    void rewind();
    // Writes out what is buffered and closes the output.
    void close();

  private:
    void flush();
    void store(const uint8_t* data, size_t size);

    FileDescriptor fd_;
    std::string write_error_;
    std::vector<uint8_t>* memory_ = nullptr;
    size_t memory_pos_ = 0;
    std::array<uint8_t, kBufferSize> buffer_;
    size_t used_ = 0;
};

}  // namespace rast
