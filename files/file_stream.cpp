#include "files/file_stream.hpp"

namespace rast::files {

size_t FileSource::read(uint8_t* dst, size_t capacity) {
    for (;;) {
        const IoResult r = files::read(file_, dst, capacity);
        if (r.status == Status::ok)
            return r.bytes;
        if (r.status == Status::failed)
            throw Error(ErrorCode::read_failed);
    }
}

void FileSink::write(const uint8_t* data, size_t size) {
    while (size > 0) {
        const IoResult r = files::write(file_, data, size);
        if (r.status == Status::interrupted)
            continue;
        // A write that takes nothing and reports no error would be made
        // again for ever: it counts as a failure.
        if (r.status == Status::failed || r.bytes == 0)
            throw Error(ErrorCode::write_failed);
        data += r.bytes;
        size -= r.bytes;
    }
}

void FileSink::rewind() {
    if (!seek_to_start(file_))
        throw Error(ErrorCode::seek_back_failed);
}

void FileSink::close() {
    if (!file_.close())
        throw Error(ErrorCode::write_failed);
}

}  // namespace rast::files
