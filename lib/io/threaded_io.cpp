#include "threaded_io.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "failure.hpp"

namespace rast::io {

namespace {

// One read, made again when interrupted; empty when it failed.
std::optional<size_t> read_once(platform::File& file, uint8_t* dst, size_t capacity) {
    for (;;) {
        const platform::IoResult r = platform::read(file, dst, capacity);
        if (r.status == platform::Status::ok)
            return r.bytes;
        if (r.status == platform::Status::failed)
            return std::nullopt;
    }
}

bool write_every_byte(platform::File& file, const uint8_t* data, size_t size) {
    while (size > 0) {
        const platform::IoResult r = platform::write(file, data, size);
        if (r.status == platform::Status::interrupted)
            continue;
        // A write that takes nothing and reports no error would be made
        // again for ever: it counts as a failure.
        if (r.status == platform::Status::failed || r.bytes == 0)
            return false;
        data += r.bytes;
        size -= r.bytes;
    }
    return true;
}

}  // namespace

size_t read_some(platform::File& file, uint8_t* dst, size_t capacity) {
    const std::optional<size_t> n = read_once(file, dst, capacity);
    if (!n)
        detail::fail(ErrorCode::read_failed);
    return *n;
}

void write_all(platform::File& file, const uint8_t* data, size_t size) {
    if (!write_every_byte(file, data, size))
        detail::fail(ErrorCode::write_failed);
}

// ----------------------------------------------------------------- ReadAhead

// GCOVR_EXCL_BR_START: the compiler's loops over the two slots (making them,
// taking them apart when one fails); no branch in the source
ReadAhead::ReadAhead(platform::File& file, size_t headroom, size_t chunk)
    : file_(file), headroom_(headroom), chunk_(chunk) {}
// GCOVR_EXCL_BR_STOP

ReadAhead::~ReadAhead() {  // GCOVR_EXCL_BR_LINE: the loop that frees the two slots
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ReadAhead::start() {
    if (unavailable_)
        return;
    for (Slot& slot : slots_)
        slot.bytes = BlockBuffer(headroom_ + chunk_);
    std::optional<std::thread> thread = platform::start_thread([this] { loop(); });
    if (!thread) {
        // No thread to be had: the reads stay the caller's.
        unavailable_ = true;
        return;
    }
    thread_ = std::move(*thread);
}

// Fills the two slots in turn until the end of the file or a failure.
void ReadAhead::loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (int filling = 0;; filling ^= 1) {
        Slot& slot = slots_[filling];
        changed_.wait(hold, [&] { return stop_ || slot.state == State::empty; });
        if (stop_)
            return;
        // An empty slot is this thread's until it is full.
        hold.unlock();
        const std::optional<size_t> n = read_once(file_, slot.bytes.data() + headroom_, chunk_);
        hold.lock();
        slot.size = n.value_or(0);
        slot.failed = !n;
        slot.state = State::full;
        changed_.notify_all();
        if (slot.failed || slot.size == 0)
            return;
    }
}

ReadAhead::Block ReadAhead::take() {
    std::unique_lock<std::mutex> hold(lock_);
    Slot& slot = slots_[taking_];
    changed_.wait(hold, [&] { return slot.state == State::full; });
    if (slot.failed)
        detail::fail(ErrorCode::read_failed);
    slot.state = State::taken;
    return {std::move(slot.bytes), slot.size};
}

void ReadAhead::give_back(BlockBuffer bytes) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        Slot& slot = slots_[taking_];
        slot.bytes = std::move(bytes);
        slot.state = State::empty;
        taking_ ^= 1;
    }
    changed_.notify_all();
}

// --------------------------------------------------------------- WriteBehind

WriteBehind::WriteBehind(platform::File& file, size_t block) : file_(file), block_(block) {}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WriteBehind::loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return stop_ || has_pending_; });
        if (stop_)
            return;
        // The pending block is this thread's until it is given back.
        hold.unlock();
        const bool written = write_every_byte(file_, pending_.data(), pending_size_);
        hold.lock();
        if (!written)
            failed_ = true;
        spare_ = std::move(pending_);
        has_spare_ = true;
        has_pending_ = false;
        changed_.notify_all();
    }
}

void WriteBehind::raise_if_failed() {
    if (failed_)
        detail::fail(ErrorCode::write_failed);
}

BlockBuffer WriteBehind::hand_over(BlockBuffer full, size_t size) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !has_pending_; });
    raise_if_failed();
    // The block the thread gave back is the next to fill; at the first
    // hand-over there is none yet, and the second block is made.
    const bool reused = has_spare_;
    BlockBuffer next = reused ? std::move(spare_) : BlockBuffer(0);
    has_spare_ = false;
    if (!thread_.joinable()) {
        std::optional<std::thread> thread = platform::start_thread([this] { loop(); });
        if (!thread) {
            // No thread to be had: the block is written here, and filled
            // again.
            hold.unlock();
            write_all(file_, full.data(), size);
            return full;
        }
        thread_ = std::move(*thread);
    }
    pending_ = std::move(full);
    pending_size_ = size;
    has_pending_ = true;
    hold.unlock();
    changed_.notify_all();
    if (!reused)
        next = BlockBuffer(block_);
    return next;
}

void WriteBehind::drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !has_pending_; });
    raise_if_failed();
}

}  // namespace rast::io
