/*
 * Adapts C++ streams to the source and sink interfaces. Failed reads, writes and rewinds throw,
 * while a source's failed seek or tell is only reported in the return value.
 */
#include "io/stream_io.hpp"

#include <istream>
#include <ostream>

#include "failure.hpp"

namespace rast::io {

size_t StreamSource::read(uint8_t* dst, size_t capacity) {
    in_.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(capacity));
    // Reaching the end sets eofbit and failbit but not badbit, so a short last read returns its
    // count instead of throwing.
    if (in_.bad())
        detail::fail(ErrorCode::read_failed);
    return static_cast<size_t>(in_.gcount());
}

std::optional<uint64_t> StreamSource::tell() {
    const std::istream::pos_type at = in_.tellg();
    if (at == std::istream::pos_type(-1))
        return std::nullopt;
    return static_cast<uint64_t>(static_cast<std::streamoff>(at));
}

bool StreamSource::seek(uint64_t position) {
    if (in_.seekg(static_cast<std::streamoff>(position), std::ios::beg))
        return true;
    // With failbit left set, every later read would return nothing.
    in_.clear();
    return false;
}

std::optional<uint64_t> StreamSource::seek_to_end() {
    if (in_.seekg(0, std::ios::end))
        return tell();
    in_.clear();
    return std::nullopt;
}

StreamSink::StreamSink(std::ostream& out, bool must_seek) : out_(out) {
    // Without must_seek the position is never asked for, so a pipe is accepted and start_ is 0.
    const std::ostream::pos_type start = must_seek ? out.tellp() : std::ostream::pos_type(0);
    if (start == std::ostream::pos_type(-1))
        detail::fail(ErrorCode::output_not_seekable);
    start_ = static_cast<std::streamoff>(start);
}

void StreamSink::write(const uint8_t* data, size_t size) {
    if (!out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)))
        detail::fail(ErrorCode::write_failed);
}

void StreamSink::rewind() {
    if (!out_.seekp(static_cast<std::streamoff>(start_)))
        detail::fail(ErrorCode::seek_back_failed);
}

}  // namespace rast::io
