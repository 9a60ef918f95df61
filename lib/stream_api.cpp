// The public calls over std::istream and std::ostream: the library's
// source and sink over them (io/stream_io.hpp) handed to the calls over a
// source and sink.
#include <istream>
#include <ostream>

#include "io/stream_io.hpp"
#include "rast/rast.hpp"

namespace rast {

void pack(std::istream& bitmap, std::ostream& pcx, const PackOptions& options) {
    io::StreamSource in(bitmap);
    io::StreamSink out(pcx, true);
    pack(in, out, options);
}

void crop(std::istream& pcx, std::ostream& bitmap) {
    io::StreamSource in(pcx);
    io::StreamSink out(bitmap, false);
    crop(in, out);
}

PcxInfo read_pcx_header(std::istream& file) {
    io::StreamSource in(file);
    return read_pcx_header(in);
}

BitmapInfo inspect_bitmap(std::istream& file) {
    io::StreamSource in(file);
    return inspect_bitmap(in);
}

Rows read_rows(std::istream& file, std::uint64_t first, std::size_t count) {
    io::StreamSource source(file);
    return read_rows(source, first, count);
}

BandCheck check_bands(std::istream& file) {
    io::StreamSource in(file);
    return check_bands(in);
}

}  // namespace rast
