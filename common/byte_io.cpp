/*
 * Moves bytes between a file descriptor or memory and a fixed buffer, so that most calls only copy
 * within the buffer. On the reading side fetch() is the single source: refill() replaces a used-up
 * buffer, while fill_to() keeps the unread bytes and adds to them. The unread bytes are those from
 * pos_ up to end_. On the writing side bytes gather in buffer_ up to used_, and store() is the
 * single way out to the file or the vector. A writer has to be ended with close(), since its
 * destruction does not flush.
 */
#include "byte_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fatal.hpp"

namespace rast {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Gives up ownership before the system call, so the destructor cannot close the same number a
// second time. An empty descriptor counts as closed.
bool FileDescriptor::close() {
    int fd = release();
    if (fd < 0)
        return true;
    // On Linux the descriptor is gone even when close() is interrupted.
    return ::close(fd) == 0 || errno == EINTR;
}

void FileDescriptor::reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::optional<FileDescriptor> open_for_reading(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    // open() with O_RDONLY succeeds on a directory, so the type is checked here; on this return fd
    // closes itself.
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return fd;
}

std::optional<FileDescriptor> create_for_writing(const std::string& path) {
    // O_TRUNC empties an existing file at once, so is_same_file() has to be asked before this call
    // if the input is to survive.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid())
        return std::nullopt;
    return fd;
}

bool is_same_file(const FileDescriptor& input, const std::string& path) {
    struct stat in {};
    struct stat out {};
    if (::fstat(input.get(), &in) != 0 || ::stat(path.c_str(), &out) != 0)
        return false;
    // Inode numbers are unique only within one file system, hence the device is compared too.
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// ---------------------------------------------------------------- ByteReader

ByteReader::ByteReader(FileDescriptor fd, std::string read_error)
    : fd_(std::move(fd)), read_error_(std::move(read_error)) {}

ByteReader::ByteReader(std::span<const uint8_t> data) : memory_(data), from_memory_(true) {}

// A result of 0 means the end of the input only while `capacity` is above 0.
size_t ByteReader::fetch(uint8_t* dst, size_t capacity) {
    if (from_memory_) {
        size_t n = std::min(capacity, memory_.size());
        if (n > 0)
            std::memcpy(dst, memory_.data(), n);
        memory_ = memory_.subspan(n);
        return n;
    }
    for (;;) {
        ssize_t n = ::read(fd_.get(), dst, capacity);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            fatal(read_error_);
    }
}

bool ByteReader::refill() {
    pos_ = 0;
    end_ = fetch(buffer_.data(), buffer_.size());
    return end_ > 0;
}

// The block lies in buffer_ itself, so the next call that refills the buffer overwrites it.
std::span<uint8_t> ByteReader::next_block() {
    if (pos_ == end_ && !refill())
        return {};
    std::span<uint8_t> block(buffer_.data() + pos_, end_ - pos_);
    pos_ = end_;
    return block;
}

// With pos_ 262140, end_ 262144 and n 16, the 4 unread bytes move to the front and up to 262140
// more are read behind them. `n` must not exceed the buffer size.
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

ByteWriter::ByteWriter(FileDescriptor fd, std::string write_error)
    : fd_(std::move(fd)), write_error_(std::move(write_error)) {}

ByteWriter::ByteWriter(std::vector<uint8_t>& memory) : memory_(&memory) {
    memory.clear();
}

void ByteWriter::store(const uint8_t* data, size_t size) {
    if (memory_ != nullptr) {
        // The vector grows but never shrinks: after rewind(), storing 128 bytes over 1000 leaves
        // 1000.
        if (memory_->size() < memory_pos_ + size)
            memory_->resize(memory_pos_ + size);
        if (size > 0)
            std::memcpy(memory_->data() + memory_pos_, data, size);
        memory_pos_ += size;
        return;
    }
    while (size > 0) {
        ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is fatal too, as retrying it could loop forever.
        if (n <= 0)
            fatal(write_error_);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void ByteWriter::flush() {
    store(buffer_.data(), used_);
    used_ = 0;
}

void ByteWriter::write(const uint8_t* data, size_t size) {
    if (size > buffer_.size() - used_) {
        flush();
        // A block that fills the buffer by itself goes straight out; the flush before it keeps the
        // bytes in order.
        if (size >= buffer_.size()) {
            store(data, size);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
}

void ByteWriter::fill(uint8_t byte, size_t count) {
    while (count > 0) {
        if (used_ == buffer_.size())
            flush();
        size_t n = std::min(count, buffer_.size() - used_);
        std::memset(buffer_.data() + used_, byte, n);
        used_ += n;
        count -= n;
    }
}

void ByteWriter::rewind() {
    // Must come before the position moves, or the buffered bytes would land at the start.
    flush();
    if (memory_ != nullptr) {
        memory_pos_ = 0;
        return;
    }
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
        fatal(write_error_);
}

void ByteWriter::close() {
    flush();
    if (memory_ == nullptr && !fd_.close())
        fatal(write_error_);
}

}  // namespace rast
