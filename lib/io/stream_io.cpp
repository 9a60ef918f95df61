#include "stream_io.hpp"

#include <istream>
#include <ostream>

#include "failure.hpp"

namespace rast::detail {

ByteReader::Pull pull_from(std::istream& in) {
    return [&in](uint8_t* dst, size_t capacity) -> size_t {
        in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(capacity));
        if (in.bad())
            fail(ErrorCode::read_failed);
        return static_cast<size_t>(in.gcount());
    };
}

ByteWriter::Sink sink_to(std::ostream& out, bool must_seek) {
    const std::ostream::pos_type start = must_seek ? out.tellp() : std::ostream::pos_type(0);
    if (start == std::ostream::pos_type(-1))
        fail(ErrorCode::output_not_seekable);
    ByteWriter::Sink sink;
    sink.push = [&out](const uint8_t* data, size_t size) {
        if (!out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)))
            fail(ErrorCode::write_failed);
    };
    const auto offset = static_cast<std::streamoff>(start);
    sink.back_to_start = [&out, offset] {
        if (!out.seekp(offset))
            fail(ErrorCode::seek_back_failed);
    };
    return sink;
}

}  // namespace rast::detail
