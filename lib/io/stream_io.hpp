// Sources and sinks over std::istream and std::ostream.
#pragma once

#include <iosfwd>

#include "rast/stream.hpp"

namespace rast::io {

// Reads `in` from its current position; a stream that goes bad throws Error.
// A seek that fails leaves the stream usable, its state cleared.
class StreamSource final : public SeekableSource {
  public:
    explicit StreamSource(std::istream& in) : in_(in) {}
    size_t read(uint8_t* dst, size_t capacity) override;
    std::optional<uint64_t> tell() override;
    bool seek(uint64_t position) override;
    std::optional<uint64_t> seek_to_end() override;

  private:
    std::istream& in_;
};

// Writes to `out` from its current position, which rewind() goes back to.
// With `must_seek`, an output that cannot tell its position throws Error at
// once, before anything is written.
class StreamSink final : public Sink {
  public:
    StreamSink(std::ostream& out, bool must_seek);
    void write(const uint8_t* data, size_t size) override;
    void rewind() override;

  private:
    std::ostream& out_;
    long long start_ = 0;
};

}  // namespace rast::io
