// Where the codec's bytes come from and where they go: the one contract
// between the calls of rast.hpp and any input or output, the library's own
// (memory, std::istream and std::ostream, FILE*, C callbacks) and a
// caller's. The codec reads a source and writes a sink through a buffer of
// its own, so each virtual call moves many bytes; a source whose bytes lie
// in memory hands them over where they lie and is read in place.
//
// Every failure is a rast::Error (rast/error.hpp): a source or sink of the
// caller's throws one with the code that fits (read_failed, write_failed,
// seek_back_failed), and the call that reads or writes it fails with that
// very Error. Any other exception passes through the call as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "rast/error.hpp"
#include "rast/export.hpp"

namespace rast {

class RAST_API Source {
  public:
    virtual ~Source() = default;
    // Stores up to `capacity` (at least 1) bytes at `dst` and returns how
    // many; 0 only at the end of the data. A read that fails throws Error
    // (read_failed): it is never taken for the end.
    virtual std::size_t read(std::uint8_t* dst, std::size_t capacity) = 0;
    // A source whose bytes lie in memory may hand them over where they lie:
    // every byte from the current position to the end, at once, as if read
    // (the source is at its end afterwards, and a seek may move it again).
    // The codec then reads them in place instead of calling read(); they
    // must stay as they are until the call that reads them returns. The
    // default hands over nothing.
    virtual std::optional<std::span<const std::uint8_t>> take_in_place() { return std::nullopt; }
};

// A source that can also tell where it stands and go elsewhere: what
// read_rows() needs to start at the band that holds a row. Positions count
// bytes from the start of the input.
class RAST_API SeekableSource : public Source {
  public:
    // Where the next read() begins; nothing when the input cannot tell.
    virtual std::optional<std::uint64_t> tell() = 0;
    // Goes to `position`; false when the input cannot get there, because
    // it cannot seek or because `position` lies behind its end (some
    // inputs go there, and then read nothing).
    virtual bool seek(std::uint64_t position) = 0;
    // Goes to the end of the input and returns its position; nothing when
    // the input cannot get there.
    virtual std::optional<std::uint64_t> seek_to_end() = 0;
};

class RAST_API Sink {
  public:
    virtual ~Sink() = default;
    // Takes every one of the `size` bytes, or throws Error (write_failed).
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
    // Goes back to where the sink began, so that what follows overwrites
    // the start of the output. pack() needs it (it writes the PCX header
    // again at the end); crop() never calls it. The default throws Error
    // (seek_back_failed).
    virtual void rewind();
    // Ends the output, after the last write; throws Error (write_failed)
    // when that fails. pack() and crop() call it once they have written
    // everything. The default does nothing.
    virtual void close() {}
};

// The bytes of a span, which must outlive the source; read in place. It
// seeks anywhere up to the end of the span.
class RAST_API MemorySource final : public SeekableSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t read(std::uint8_t* dst, std::size_t capacity) override;
    std::optional<std::span<const std::uint8_t>> take_in_place() override;
    std::optional<std::uint64_t> tell() override { return pos_; }
    bool seek(std::uint64_t position) override;
    std::optional<std::uint64_t> seek_to_end() override;

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace rast
