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
#include <optional>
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

// A source that can also tell where it stands and go elsewhere: what
// reading one band, without the rows before it, takes. Positions count
// bytes from the start of the input.
class SeekableSource : public Source {
  public:
    // Where the next read() begins; nothing when the input cannot tell.
    virtual std::optional<uint64_t> tell() = 0;
    // Goes to `position`; false when the input cannot get there, because
    // it cannot seek or because `position` lies behind its end (some
    // inputs go there, and then read nothing).
    virtual bool seek(uint64_t position) = 0;
    // Goes to the end of the input and returns its position; nothing when
    // the input cannot get there.
    virtual std::optional<uint64_t> seek_to_end() = 0;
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

// The bytes of a span, which must outlive the source. It seeks anywhere up
// to the end of the span.
class MemorySource final : public SeekableSource {
  public:
    explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
    size_t read(uint8_t* dst, size_t capacity) override;
    std::optional<uint64_t> tell() override { return pos_; }
    bool seek(uint64_t position) override;
    std::optional<uint64_t> seek_to_end() override;

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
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
