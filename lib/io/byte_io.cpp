#include "byte_io.hpp"

#include <algorithm>
#include <cstring>

#include "failure.hpp"

namespace rast {

// ---------------------------------------------------------------- ByteReader

namespace {

size_t at_least_one(size_t n) {
    return std::max<size_t>(1, n);
}

}  // namespace

ByteReader::ByteReader(platform::File file, size_t buffer_size)
    : file_(std::move(file)),
      chunk_(at_least_one(buffer_size)),
      buffer_(std::max(chunk_, kMinimumView)) {}

ByteReader::ByteReader(std::span<const uint8_t> data, size_t buffer_size)
    : memory_(data),
      from_memory_(true),
      chunk_(at_least_one(buffer_size)),
      buffer_(std::max(chunk_, kMinimumView)) {}

ByteReader::ByteReader(Pull pull, size_t buffer_size)
    : pull_(std::move(pull)),
      chunk_(at_least_one(buffer_size)),
      buffer_(std::max(chunk_, kMinimumView)) {}

size_t ByteReader::fetch(uint8_t* dst, size_t capacity) {
    capacity = std::min(capacity, chunk_);
    if (pull_)
        return pull_(dst, capacity);
    if (from_memory_) {
        size_t n = std::min(capacity, memory_.size());
        if (n > 0)
            std::memcpy(dst, memory_.data(), n);
        memory_ = memory_.subspan(n);
        return n;
    }
    for (;;) {
        const platform::IoResult r = platform::read(file_, dst, capacity);
        if (r.status == platform::Status::ok)
            return r.bytes;
        if (r.status == platform::Status::failed)
            detail::fail(ErrorCode::read_failed);
    }
}

bool ByteReader::refill() {
    pos_ = 0;
    end_ = fetch(buffer_.data(), buffer_.size());
    return end_ > 0;
}

std::span<uint8_t> ByteReader::next_block() {
    if (pos_ == end_ && !refill())
        return {};
    std::span<uint8_t> block(buffer_.data() + pos_, end_ - pos_);
    pos_ = end_;
    return block;
}

void ByteReader::fill_to(size_t n) {
    if (end_ - pos_ >= n)
        return;
    // Move what is left to the front and read until `n` bytes are here.
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
        size_t got = fetch(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0)
            break;
        end_ += got;
    }
}

std::span<const uint8_t> ByteReader::peek(size_t n) {
    n = std::min(n, buffer_.size());
    fill_to(n);
    return {buffer_.data() + pos_, std::min(n, end_ - pos_)};
}

std::span<const uint8_t> ByteReader::buffered(size_t at_least) {
    fill_to(std::min(at_least, buffer_.size()));
    return {buffer_.data() + pos_, end_ - pos_};
}

size_t ByteReader::read(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos_ == end_ && !refill())
            break;
        size_t take = std::min(n - done, end_ - pos_);
        std::memcpy(dst + done, buffer_.data() + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

// ---------------------------------------------------------------- ByteWriter

ByteWriter::ByteWriter(platform::File file, size_t buffer_size)
    : file_(std::move(file)),
      limit_(at_least_one(buffer_size)),
      buffer_(std::max(limit_, kDirectRoom)) {}

ByteWriter::ByteWriter(std::vector<uint8_t>& memory, size_t buffer_size)
    : memory_(&memory), limit_(at_least_one(buffer_size)), buffer_(std::max(limit_, kDirectRoom)) {
    memory.clear();
}

ByteWriter::ByteWriter(Sink sink, size_t buffer_size)
    : sink_(std::move(sink)),
      limit_(at_least_one(buffer_size)),
      buffer_(std::max(limit_, kDirectRoom)) {}

void ByteWriter::store(const uint8_t* data, size_t size) {
    if (sink_.push) {
        sink_.push(data, size);
        return;
    }
    if (memory_ != nullptr) {
        if (memory_->size() < memory_pos_ + size)
            memory_->resize(memory_pos_ + size);
        if (size > 0)
            std::memcpy(memory_->data() + memory_pos_, data, size);
        memory_pos_ += size;
        return;
    }
    while (size > 0) {
        const platform::IoResult r = platform::write(file_, data, size);
        if (r.status == platform::Status::interrupted)
            continue;
        // A write that takes nothing and reports no error would be made
        // again for ever: it counts as a failure.
        if (r.status == platform::Status::failed || r.bytes == 0)
            detail::fail(ErrorCode::write_failed);
        data += r.bytes;
        size -= r.bytes;
    }
}

void ByteWriter::flush() {
    store(buffer_.data(), used_);
    used_ = 0;
}

void ByteWriter::write(const uint8_t* data, size_t size) {
    if (size > limit_ - std::min(used_, limit_)) {
        flush();
        if (size >= limit_) {
            store(data, size);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
}

void ByteWriter::fill(uint8_t byte, size_t count) {
    while (count > 0) {
        if (used_ >= limit_)
            flush();
        size_t n = std::min(count, limit_ - used_);
        std::memset(buffer_.data() + used_, byte, n);
        used_ += n;
        count -= n;
    }
}

void ByteWriter::rewind() {
    flush();
    if (memory_ != nullptr) {
        memory_pos_ = 0;
        return;
    }
    if (sink_.back_to_start) {
        sink_.back_to_start();
        return;
    }
    if (!platform::seek_to_start(file_))
        detail::fail(ErrorCode::seek_back_failed);
}

void ByteWriter::close() {
    flush();
    if (memory_ == nullptr && !sink_.push && !file_.close())
        detail::fail(ErrorCode::write_failed);
}

}  // namespace rast
