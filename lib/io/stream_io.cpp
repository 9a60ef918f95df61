#include "stream_io.hpp"

#include <istream>
#include <ostream>

#include "rast/error.hpp"

namespace rast::detail {

ByteReader::Pull pull_from(std::istream& in) {
    return [&in](uint8_t* dst, size_t capacity) -> size_t {
        in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(capacity));
        if (in.bad())
            throw Error("reading the input stream failed");
        return static_cast<size_t>(in.gcount());
    };
}

ByteWriter::Sink sink_to(std::ostream& out, bool must_seek) {
    const std::ostream::pos_type start = must_seek ? out.tellp() : std::ostream::pos_type(0);
    if (start == std::ostream::pos_type(-1)) {
        throw Error("the output stream cannot seek: the PCX header is written again at its start");
    }
    ByteWriter::Sink sink;
    sink.push = [&out](const uint8_t* data, size_t size) {
        if (!out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)))
            throw Error("writing the output stream failed");
    };
    const auto offset = static_cast<std::streamoff>(start);
    sink.back_to_start = [&out, offset] {
        if (!out.seekp(offset))
            throw Error("the output stream cannot seek back to its start");
    };
    return sink;
}

}  // namespace rast::detail
