// Reading and writing a file beside the work.
//
// When threads are wanted (threading.hpp), the streams of byte_io.hpp over a
// file hand their system calls to a thread of their own: ReadAhead reads the
// next block of the input while the codec works on the one before, and
// WriteBehind writes the block the codec has just filled while it fills the
// next. Each holds two blocks at most, so memory stays the same whatever the
// file's size.
//
// A failed read or write is kept and raised on the calling thread, as the
// same rast::Error the stream raises without the thread: a read failure once
// every byte read before it has been taken, a write failure at the next
// block handed over, or at drain(). Bytes are read and written in the order
// of the file, through the same platform calls.
//
// Neither starts its thread before the file proves larger than one block,
// so a small run makes no thread at all. Blocks change hands; no byte is
// copied on the way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "block_buffer.hpp"
#include "platform.hpp"

namespace rast::io {

// One read of at most `capacity` bytes, made again when interrupted; 0 at
// the end of the file. Throws Error (read_failed) when it fails.
size_t read_some(platform::File& file, uint8_t* dst, size_t capacity);
// Writes all `size` bytes in as many writes as it takes. Throws Error
// (write_failed) when a write fails or takes nothing.
void write_all(platform::File& file, const uint8_t* data, size_t size);

class ReadAhead {
  public:
    // Reads `file`, which must outlive this, `chunk` bytes at a time, each
    // into a block of its own at offset `headroom`: the room before the
    // bytes is where the reader puts what it had not taken of the block
    // before, so that a block is handed over without copying it.
    ReadAhead(platform::File& file, size_t headroom, size_t chunk);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    // Until start(), the reads are the caller's own.
    bool started() const { return thread_.joinable(); }
    // Makes the two blocks and starts reading ahead from where the file is;
    // when the system gives no thread, the reads stay the caller's.
    void start();

    // The next block read: its bytes are at [headroom, headroom + size) of
    // `bytes`; size 0 at the end of the file. A failed read throws Error
    // (read_failed) once the blocks before it have been taken.
    struct Block {
        BlockBuffer bytes;
        size_t size;
    };
    Block take();
    // The block that take() replaced, to be read into again.
    void give_back(BlockBuffer bytes);

  private:
    enum class State { empty, full, taken };
    struct Slot {
        BlockBuffer bytes{0};
        size_t size = 0;
        bool failed = false;
        State state = State::empty;
    };
    void loop();

    platform::File& file_;
    size_t headroom_;
    size_t chunk_;
    bool unavailable_ = false;  // no thread could be started
    Slot slots_[2];
    int taking_ = 0;  // the slot take() takes next
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

class WriteBehind {
  public:
    // Writes to `file`, which must outlive this; blocks are `block` bytes.
    WriteBehind(platform::File& file, size_t block);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Waits for a write under way; a block not yet begun is not written
    // (the output is being given up).
    ~WriteBehind();

    // Takes `full`, whose first `size` bytes come next in the file, and
    // gives back an empty block to fill: the one whose write has ended.
    BlockBuffer hand_over(BlockBuffer full, size_t size);
    // Returns when every byte handed over is written; the file is then the
    // caller's again until the next hand_over().
    void drain();

  private:
    void loop();
    void raise_if_failed();

    platform::File& file_;
    size_t block_;
    BlockBuffer pending_{0};  // handed over, not yet written
    size_t pending_size_ = 0;
    bool has_pending_ = false;
    BlockBuffer spare_{0};  // written, ready to be filled again
    bool has_spare_ = false;
    bool failed_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace rast::io
