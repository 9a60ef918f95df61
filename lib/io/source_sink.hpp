// Where a ByteReader's bytes come from and where a ByteWriter's go: memory,
// a C++ stream (stream_io.hpp), the C interface's FILE* and callbacks, or a
// file that the caller opened. The reader and writer call these only when
// their buffer is empty or full, so one virtual call moves a whole buffer.
//
// Every failure throws rast::Error with its code: a failed read is never an
// end of the data, and a failed write, rewind or close is never ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rast::io {

class Source {
  public:
    virtual ~Source() = default;
    // Stores up to `capacity` (at least 1) bytes at `dst` and returns how
    // many; 0 only at the end of the data. Throws Error (read_failed).
    virtual size_t read(uint8_t* dst, size_t capacity) = 0;
};

class Sink {
  public:
    virtual ~Sink() = default;
    // Takes every one of the `size` bytes, or throws Error (write_failed).
    virtual void write(const uint8_t* data, size_t size) = 0;
    // Goes back to where the sink began, so that what follows overwrites the
    // start of the output; throws Error (seek_back_failed).
    virtual void rewind() = 0;
    // Ends the output; throws Error (write_failed) when that fails.
    virtual void close() {}
};

// The bytes of a span, which must outlive the source.
class MemorySource final : public Source {
  public:
    explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
    size_t read(uint8_t* dst, size_t capacity) override;

  private:
    std::span<const uint8_t> data_;
};

// A vector that receives the output from its start; it must outlive the
// sink. A rewind writes over the bytes already there.
class MemorySink final : public Sink {
  public:
    explicit MemorySink(std::vector<uint8_t>& memory) : memory_(memory) { memory.clear(); }
    void write(const uint8_t* data, size_t size) override;
    void rewind() override { pos_ = 0; }

  private:
    std::vector<uint8_t>& memory_;
    size_t pos_ = 0;
};

}  // namespace rast::io
