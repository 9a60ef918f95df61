// The sinks of the calls whose output is memory: a vector (the C++ calls'
// Bytes), a block that the C calls hand over, the caller's buffer of the
// C calls' _into forms, and a count alone for their _size forms. The
// source over memory is rast::MemorySource (rast/stream.hpp), read in
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "rast/stream.hpp"

namespace rast::io {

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

// Counts the bytes of the output without storing them.
class CountingSink final : public Sink {
  public:
    void write(const uint8_t* data, size_t size) override;
    void rewind() override { pos_ = 0; }
    size_t size() const { return end_; }

  private:
    size_t pos_ = 0;
    size_t end_ = 0;
};

// A block from std::malloc that grows with the output (by std::realloc,
// which moves large blocks without copying them) and is handed over whole.
class BlockSink final : public Sink {
  public:
    // Room for `expected` bytes to begin with; more is had as needed.
    explicit BlockSink(size_t expected);
    void write(const uint8_t* data, size_t size) override;
    void rewind() override { pos_ = 0; }
    size_t size() const { return end_; }
    // The output in a block of its size (at least 1 byte: a valid
    // pointer), for the caller to free with std::free().
    uint8_t* release();

  private:
    void grow(size_t needed);
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> block_;
    size_t capacity_ = 0;
    size_t pos_ = 0;
    size_t end_ = 0;
};

// The caller's buffer of `capacity` bytes. The output goes into it as long
// as it fits; once it would not, the buffer is written no more and the
// rest of the output only counted. With `keep`, the bytes of the buffer
// that the output goes over are kept first, so that restore() can put the
// buffer back as it was, when the output did not fit or the call failed.
class BoundedSink final : public Sink {
  public:
    BoundedSink(uint8_t* buffer, size_t capacity, bool keep)
        : buffer_(buffer), capacity_(capacity), keep_(keep) {}
    void write(const uint8_t* data, size_t size) override;
    void rewind() override { pos_ = 0; }
    bool fits() const { return !outgrown_; }
    size_t size() const { return end_; }
    void restore();

  private:
    uint8_t* buffer_;
    size_t capacity_;
    bool keep_;
    std::vector<uint8_t> kept_;  // the first kept_.size() bytes of the buffer, as they were
    bool outgrown_ = false;
    size_t pos_ = 0;
    size_t end_ = 0;
};

}  // namespace rast::io
