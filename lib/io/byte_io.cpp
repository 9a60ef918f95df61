#include "io/byte_io.hpp"

#include <algorithm>
#include <cstring>

#include "failure.hpp"
#include "io/memory_io.hpp"

namespace rast {

// ---------------------------------------------------------------- ByteReader

namespace {

size_t at_least_one(size_t n) {
    return std::max<size_t>(1, n);
}

}  // namespace

ByteReader::ByteReader(Source& source, size_t buffer_size)
    : chunk_(at_least_one(buffer_size)), view_limit_(std::max(chunk_, kMinimumView)) {
    if (const std::optional<std::span<const uint8_t>> data = source.take_in_place()) {
        start_in_place(*data);
        return;
    }
    source_ = &source;
    buffer_.emplace(view_limit_);
    bytes_ = buffer_->data();
}

ByteReader::ByteReader(std::span<const uint8_t> data, size_t buffer_size)
    : chunk_(at_least_one(buffer_size)), view_limit_(std::max(chunk_, kMinimumView)) {
    start_in_place(data);
}

void ByteReader::start_in_place(std::span<const uint8_t> data) {
    bytes_ = data.data();
    in_place_end_ = data.size();
}

size_t ByteReader::fetch(uint8_t* dst, size_t capacity) {
    return source_->read(dst, std::min(capacity, chunk_));
}

// Brings the next bytes into view once every byte in view is taken: the
// next window of memory read in place, or the buffer filled anew.
bool ByteReader::refill() {
    if (source_ == nullptr) {
        end_ = pos_ + std::min(chunk_, in_place_end_ - pos_);
        return end_ > pos_;
    }
    pos_ = 0;
    end_ = fetch(buffer_->data(), buffer_->size());
    return end_ > 0;
}

std::span<const uint8_t> ByteReader::next_block() {
    if (pos_ == end_ && !refill())
        return {};
    std::span<const uint8_t> block(bytes_ + pos_, end_ - pos_);
    pos_ = end_;
    return block;
}

void ByteReader::fill_to(size_t n) {
    if (end_ - pos_ >= n)
        return;
    if (source_ == nullptr) {
        end_ = pos_ + std::min(n, in_place_end_ - pos_);
        return;
    }
    // Move what is left to the front and read until `n` bytes are here.
    uint8_t* const buffer = buffer_->data();
    std::memmove(buffer, buffer + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
        size_t got = fetch(buffer + end_, buffer_->size() - end_);
        if (got == 0)
            break;
        end_ += got;
    }
}

std::span<const uint8_t> ByteReader::peek(size_t n) {
    n = std::min(n, view_limit_);
    fill_to(n);
    return {bytes_ + pos_, std::min(n, end_ - pos_)};
}

std::span<const uint8_t> ByteReader::buffered(size_t at_least) {
    fill_to(std::min(at_least, view_limit_));
    return {bytes_ + pos_, end_ - pos_};
}

size_t ByteReader::read(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos_ == end_ && !refill())
            break;
        size_t take = std::min(n - done, end_ - pos_);
        std::memcpy(dst + done, bytes_ + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

// ---------------------------------------------------------------- ByteWriter

ByteWriter::ByteWriter(Sink& sink, size_t buffer_size)
    : sink_(sink), limit_(at_least_one(buffer_size)), buffer_(limit_ + kDirectRoom) {}

ByteWriter::ByteWriter(std::vector<uint8_t>& memory, size_t buffer_size)
    : owned_(std::make_unique<io::MemorySink>(memory)),
      sink_(*owned_),
      limit_(at_least_one(buffer_size)),
      buffer_(limit_ + kDirectRoom) {}

void ByteWriter::flush() {
    // Whole buffers first, even here: only the last write may be short.
    if (used_ > limit_)
        write_full();
    sink_.write(buffer_.data(), used_);
    used_ = 0;
}

// Writes out the whole buffers that are held (direct bytes may pass the
// first) and moves what follows them to the front.
void ByteWriter::write_full() {
    const size_t whole = used_ - used_ % limit_;
    sink_.write(buffer_.data(), whole);
    used_ -= whole;
    std::memmove(buffer_.data(), buffer_.data() + whole, used_);
}

// A block that does not fit what is left of the buffer fills it first: so
// every write to the sink but the last is a whole buffer, at an offset that
// is a multiple of the buffer size, which file systems take fastest.
void ByteWriter::write(const uint8_t* data, size_t size) {
    while (size > 0) {
        if (used_ >= limit_)
            write_full();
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
            write_full();
        size_t n = std::min(count, limit_ - used_);
        std::memset(buffer_.data() + used_, byte, n);
        used_ += n;
        count -= n;
    }
}

void ByteWriter::rewind() {
    flush();
    sink_.rewind();
}

void ByteWriter::close() {
    flush();
    sink_.close();
}

}  // namespace rast
