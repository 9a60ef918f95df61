/*
 * Serves the stream interfaces from memory: sources hand out a span by copy or in place, and sinks
 * write to a vector, a growing heap block or a caller's buffer, or just count. Each keeps its
 * place in pos_; where end_ is kept it is the furthest point written, so overwriting the start
 * leaves the size alone.
 */
#include "io/memory_io.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "failure.hpp"
#include "io/large_pages.hpp"

namespace rast {

// ------------------------------------------------ the public contract's own

void Sink::rewind() {
    detail::fail(ErrorCode::seek_back_failed);
}

size_t MemorySource::read(uint8_t* dst, size_t capacity) {
    const size_t n = std::min(capacity, data_.size() - pos_);
    if (n > 0)
        std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::optional<std::span<const uint8_t>> MemorySource::take_in_place() {
    const std::span<const uint8_t> rest = data_.subspan(pos_);
    pos_ = data_.size();
    return rest;
}

bool MemorySource::seek(uint64_t position) {
    // Compared before the cast, which could cut a large position short; the end itself is allowed.
    if (position > data_.size())
        return false;
    pos_ = static_cast<size_t>(position);
    return true;
}

std::optional<uint64_t> MemorySource::seek_to_end() {
    pos_ = data_.size();
    return pos_;
}

namespace io {

// What lies over bytes already there is copied onto them; the rest is
// appended, copied once: growing the vector first would fill it with zeros
// only to overwrite them.
void MemorySink::write(const uint8_t* data, size_t size) {
    // With 10 bytes held and pos_ at 8, a write of 5 replaces 2 and appends 3.
    const size_t over = std::min(size, memory_.size() - pos_);
    if (over > 0)
        std::memcpy(memory_.data() + pos_, data, over);
    memory_.insert(memory_.end(), data + over, data + size);
    pos_ += size;
}

void CountingSink::write(const uint8_t*, size_t size) {
    pos_ += size;
    end_ = std::max(end_, pos_);
}

BlockSink::BlockSink(size_t expected) {
    grow(std::max<size_t>(expected, 1));
}

void BlockSink::grow(size_t needed) {
    const size_t capacity = std::max(needed, capacity_ + capacity_ / 2);
    void* const block = std::realloc(block_.get(), capacity);
    // On failure block_ still owns the old block; on success realloc has disposed of it, so block_
    // must let go without freeing.
    if (block == nullptr)
        throw std::bad_alloc();
    (void)block_.release();
    block_.reset(static_cast<uint8_t*>(block));
    capacity_ = capacity;
    ask_for_large_pages(block_.get(), capacity_);
}

void BlockSink::write(const uint8_t* data, size_t size) {
    if (size > capacity_ - pos_)
        grow(pos_ + size);
    std::memcpy(block_.get() + pos_, data, size);
    pos_ += size;
    end_ = std::max(end_, pos_);
}

uint8_t* BlockSink::release() {
    // Giving back what is left over moves nothing; should even that fail,
    // the larger block is as good.
    if (void* const fitted = std::realloc(block_.get(), std::max<size_t>(end_, 1))) {
        (void)block_.release();
        block_.reset(static_cast<uint8_t*>(fitted));
    }
    return block_.release();
}

void BoundedSink::write(const uint8_t* data, size_t size) {
    // The flag is tested first: once outgrown, pos_ may pass capacity_ and the subtraction would
    // wrap.
    if (!outgrown_ && size > capacity_ - pos_)
        outgrown_ = true;
    if (!outgrown_) {
        // Saves the buffer's original bytes before their first overwrite, for restore(). With 4
        // saved, a write of 6 at 0 adds only bytes 4 and 5; the others are already replaced.
        if (keep_ && pos_ + size > kept_.size())
            kept_.insert(kept_.end(), buffer_ + kept_.size(), buffer_ + pos_ + size);
        if (size > 0)
            std::memcpy(buffer_ + pos_, data, size);
    }
    pos_ += size;
    end_ = std::max(end_, pos_);
}

void BoundedSink::restore() {
    if (!kept_.empty())
        std::memcpy(buffer_, kept_.data(), kept_.size());
}

}  // namespace io

}  // namespace rast
