// Binary byte streams over any source and sink (rast/stream.hpp).
//
// Both programs read their input one byte at a time and write their output a
// byte or a block at a time. These streams keep that model but move the data
// through a 256 KiB buffer, so the per-byte cost is an index compare and no
// library call. No byte value is special: 0x0D, 0x1A and 0xFF are data.
//
// Input that lies in memory (a span, or a source that hands its bytes over
// in place) is read where it lies: the reader's views are views of that
// memory, in windows of the buffer size, and no byte is copied.
//
// A failed read is never taken for the end of the data, and a failed write,
// rewind or close is never ignored: the source or sink throws rast::Error
// with its code (read_failed, write_failed, seek_back_failed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "io/block_buffer.hpp"
#include "rast/stream.hpp"

namespace rast {

class ByteReader {
  public:
    static constexpr int kEnd = -1;
    // What the programs use. Tests give a few bytes, so that every boundary
    // of the input (a header, a row, a packet) also falls between two reads.
    static constexpr size_t kBufferSize = 256 * 1024;
    // peek() and buffered() can always show this many bytes, whatever the
    // buffer size: each read still takes at most the buffer size.
    static constexpr size_t kMinimumView = 256;

    // Reads from `source`, which must outlive the reader, at most
    // `buffer_size` bytes a read; a source that hands its bytes over in
    // place is read in place, in windows of that size.
    explicit ByteReader(Source& source, size_t buffer_size = kBufferSize);
    // Reads the bytes of `data` in place; they must outlive the reader.
    explicit ByteReader(std::span<const uint8_t> data, size_t buffer_size = kBufferSize);
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // The next byte, 0 to 255, or kEnd at the end of the input.
    int get() {
        if (pos_ == end_ && !refill())
            return kEnd;
        return bytes_[pos_++];
    }

    // Takes every byte in view (bringing more into view first when none
    // is) and hands them over as one block; empty at the end of the input.
    std::span<const uint8_t> next_block();

    // Shows up to `n` (at most the buffer size, and at least kMinimumView)
    // of the next bytes without taking them; fewer only when the input ends
    // first.
    std::span<const uint8_t> peek(size_t n);

    // Shows every byte in view without taking it, bringing more into view
    // first when fewer than `at_least` (bounded as for peek()) are; fewer
    // only when the input ends first.
    std::span<const uint8_t> buffered(size_t at_least);

    // Takes `n` bytes that peek() or buffered() has shown.
    void skip(size_t n) { pos_ += n; }

    // Takes up to `n` bytes into `dst`; fewer only when the input ends first.
    size_t read(uint8_t* dst, size_t n);

  private:
    void start_in_place(std::span<const uint8_t> data);
    bool refill();
    void fill_to(size_t n);
    size_t fetch(uint8_t* dst, size_t capacity);

    Source* source_ = nullptr;  // null when reading in place
    size_t chunk_;              // the most one read (or window) takes
    size_t view_limit_;         // the most peek() and buffered() show
    // The buffer: at least kMinimumView bytes, filled only as used. None
    // when reading in place.
    std::optional<BlockBuffer> buffer_;
    // What the views show: the buffer, or the memory read in place, of
    // which bytes [pos_, end_) are in view (in place: up to in_place_end_).
    const uint8_t* bytes_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t in_place_end_ = 0;
};

class ByteWriter {
  public:
    // What the programs use; tests give a few bytes (see ByteReader).
    static constexpr size_t kBufferSize = 256 * 1024;
    // begin_direct() can always make this much room, whatever the buffer
    // size: the buffer is written out once it holds buffer_size bytes, and
    // this much more follows them.
    static constexpr size_t kDirectRoom = 64 * 1024;

    // Writes to `sink`, which must outlive the writer, a whole buffer of
    // `buffer_size` bytes at a time.
    explicit ByteWriter(Sink& sink, size_t buffer_size = kBufferSize);
    // Writes into `memory` (from its start), which must outlive the writer.
    explicit ByteWriter(std::vector<uint8_t>& memory, size_t buffer_size = kBufferSize);
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void put(uint8_t byte) {
        if (used_ >= limit_)
            write_full();
        buffer_[used_++] = byte;
    }
    void write(const uint8_t* data, size_t size);

    // Direct writing into the buffer, for loops that write many small
    // pieces: begin_direct() makes room for at least `room` (at most
    // kDirectRoom) bytes and returns where the next byte goes, and
    // end_direct() takes every byte written up to `next`.
    // Direct bytes may run past buffer_size (up to the end of the room);
    // the next begin_direct(), put(), write() or fill() writes out the
    // whole buffers and keeps the rest.
    uint8_t* begin_direct([[maybe_unused]] size_t room) {
        // The room is always there: see buffer_.
        if (used_ >= limit_)
            write_full();
        return buffer_.data() + used_;
    }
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
    void write_full();

    std::unique_ptr<Sink> owned_;  // the sink of a writer into memory
    Sink& sink_;
    size_t limit_;  // written out once this much is buffered
    // limit_ bytes and the direct room past them, filled only as used: a
    // direct write that starts below limit_ always fits.
    BlockBuffer buffer_;
    size_t used_ = 0;
};

}  // namespace rast
