// The public calls: each builds the project's byte streams over memory or a
// std::stream and hands them to the code the programs run, whose failures
// come out as they are (rast::Error with its code and sentence).
#include <istream>
#include <ostream>

#include "crop/crop.hpp"
#include "examine/reading.hpp"
#include "format/pcx_format.hpp"
#include "io/byte_io.hpp"
#include "io/stream_io.hpp"
#include "pack/pack.hpp"
#include "rast/rast.hpp"

namespace rast {

Bytes pack(std::span<const std::uint8_t> bitmap, const PackOptions& options) {
    Bytes result;
    ByteReader in(bitmap);
    ByteWriter out(result);
    detail::pack(in, out, options);
    out.close();
    return result;
}

void pack(std::istream& bitmap, std::ostream& pcx, const PackOptions& options) {
    io::StreamSource in_source(bitmap);
    ByteReader in(in_source);
    io::StreamSink out_sink(pcx, true);
    ByteWriter out(out_sink);
    detail::pack(in, out, options);
    out.close();
}

Bytes crop(std::span<const std::uint8_t> pcx) {
    Bytes result;
    ByteReader in(pcx);
    ByteWriter out(result);
    detail::crop(in, out);
    out.close();
    return result;
}

void crop(std::istream& pcx, std::ostream& bitmap) {
    io::StreamSource in_source(pcx);
    ByteReader in(in_source);
    io::StreamSink out_sink(bitmap, false);
    ByteWriter out(out_sink);
    detail::crop(in, out);
    out.close();
}

PcxInfo read_pcx_header(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    return detail::read_pcx_header(in);
}

PcxInfo read_pcx_header(std::istream& file) {
    // A buffer of the header's size: nothing behind it is read.
    io::StreamSource in_source(file);
    ByteReader in(in_source, pcx::kHeaderSize);
    return detail::read_pcx_header(in);
}

BitmapInfo inspect_bitmap(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    return detail::inspect_bitmap(in);
}

BitmapInfo inspect_bitmap(std::istream& file) {
    io::StreamSource in_source(file);
    ByteReader in(in_source);
    return detail::inspect_bitmap(in);
}

Rows read_rows(std::span<const std::uint8_t> file, std::uint64_t first, std::size_t count) {
    io::MemorySource source(file);
    return detail::read_rows(source, first, count);
}

Rows read_rows(std::istream& file, std::uint64_t first, std::size_t count) {
    io::StreamSource source(file);
    return detail::read_rows(source, first, count);
}

BandCheck check_bands(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    return detail::check_bands(in);
}

BandCheck check_bands(std::istream& file) {
    io::StreamSource in_source(file);
    ByteReader in(in_source);
    return detail::check_bands(in);
}

}  // namespace rast
