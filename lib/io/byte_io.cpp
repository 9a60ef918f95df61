#include "byte_io.hpp"

#include <algorithm>
#include <cstring>

#include "failure.hpp"
#include "threading.hpp"

namespace rast {

// ---------------------------------------------------------------- ByteReader

namespace {

size_t at_least_one(size_t n) {
    return std::max<size_t>(1, n);
}

}  // namespace

// Over a file read on a thread, the buffer is a block of the reader thread:
// the view's room, then a read's worth. The bytes of a read land after the
// room, and the bytes not yet taken of the block before are copied in front
// of them (less than a view's worth, so they fit).
size_t ByteReader::file_block_size() {
    return io::threads_wanted() ? kThreadedBufferSize : kBufferSize;
}

size_t ByteReader::file_buffer_size(size_t buffer_size) {
    const size_t chunk = at_least_one(buffer_size);
    const size_t view = std::max(chunk, kMinimumView);
    return io::threads_wanted() ? view + chunk : view;
}

ByteReader::ByteReader(platform::File file, size_t buffer_size)
    : file_(std::move(file)),
      chunk_(at_least_one(buffer_size)),
      view_(std::max(chunk_, kMinimumView)),
      buffer_(file_buffer_size(buffer_size)) {
    if (io::threads_wanted())
        ahead_ = std::make_unique<io::ReadAhead>(file_, view_, chunk_);
}

ByteReader::ByteReader(std::span<const uint8_t> data, size_t buffer_size)
    : memory_(data),
      from_memory_(true),
      chunk_(at_least_one(buffer_size)),
      view_(std::max(chunk_, kMinimumView)),
      buffer_(view_) {}

ByteReader::ByteReader(Pull pull, size_t buffer_size)
    : pull_(std::move(pull)),
      chunk_(at_least_one(buffer_size)),
      view_(std::max(chunk_, kMinimumView)),
      buffer_(view_) {}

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
    const size_t n = io::read_some(file_, dst, capacity);
    // A read that fills a whole chunk says the file may be larger than
    // one: from now on the thread reads ahead.
    if (ahead_ && n == chunk_)
        ahead_->start();
    return n;
}

bool ByteReader::reading_ahead() const {
    return ahead_ && ahead_->started();
}

void ByteReader::take_next_block() {
    const size_t keep = end_ - pos_;
    io::ReadAhead::Block next = ahead_->take();
    uint8_t* const start = next.bytes.data() + view_ - keep;
    if (keep > 0)
        std::memcpy(start, buffer_.data() + pos_, keep);
    ahead_->give_back(std::move(buffer_));
    buffer_ = std::move(next.bytes);
    pos_ = view_ - keep;
    end_ = view_ + next.size;
    ended_ = next.size == 0;
}

bool ByteReader::refill() {
    if (reading_ahead()) {
        if (!ended_)
            take_next_block();
        return pos_ != end_;
    }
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

// Reads until `n` (at most view_) bytes are here.
void ByteReader::fill_to(size_t n) {
    while (end_ - pos_ < n) {
        if (reading_ahead()) {
            if (ended_)
                return;
            take_next_block();
            continue;
        }
        // Move what is left to the front, and read after it.
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        const size_t got = fetch(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0)
            return;
        end_ += got;
    }
}

std::span<const uint8_t> ByteReader::peek(size_t n) {
    n = std::min(n, view_);
    fill_to(n);
    return {buffer_.data() + pos_, std::min(n, end_ - pos_)};
}

std::span<const uint8_t> ByteReader::buffered(size_t at_least) {
    fill_to(std::min(at_least, view_));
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

size_t ByteWriter::file_block_size() {
    return io::threads_wanted() ? kThreadedBufferSize : kBufferSize;
}

ByteWriter::ByteWriter(platform::File file, size_t buffer_size)
    : file_(std::move(file)),
      limit_(at_least_one(buffer_size)),
      buffer_(std::max(limit_, kDirectRoom)) {
    if (io::threads_wanted())
        behind_ = std::make_unique<io::WriteBehind>(file_, buffer_.size());
}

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
    io::write_all(file_, data, size);
}

void ByteWriter::flush() {
    if (behind_) {
        // The full buffer goes to the writing thread, which gives back the
        // one it has written.
        buffer_ = behind_->hand_over(std::move(buffer_), used_);
        used_ = 0;
        return;
    }
    store(buffer_.data(), used_);
    used_ = 0;
}

void ByteWriter::write_out_the_rest() {
    if (behind_)
        behind_->drain();
    store(buffer_.data(), used_);
    used_ = 0;
}

// A block that does not fit what is left of the buffer fills it first: so
// every write of the file but the last is a whole buffer, and a block the
// caller keeps using is never written from behind its back.
void ByteWriter::write(const uint8_t* data, size_t size) {
    while (size > 0) {
        if (used_ >= limit_)
            flush();
        const size_t n = std::min(size, limit_ - used_);
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
        data += n;
        size -= n;
    }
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
    write_out_the_rest();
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
    write_out_the_rest();
    if (memory_ == nullptr && !sink_.push && !file_.close())
        detail::fail(ErrorCode::write_failed);
}

}  // namespace rast
