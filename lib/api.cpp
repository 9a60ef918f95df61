// The public calls: each builds the project's byte streams over a source
// and a sink (the caller's, or the library's own over memory or a
// std::stream) and hands them to the code the programs run, whose failures
// come out as they are (rast::Error with its code and sentence).
#include <array>
#include <istream>
#include <ostream>

#include "crop/crop.hpp"
#include "examine/examine.hpp"
#include "examine/reading.hpp"
#include "examine/text.hpp"
#include "format/pcx_format.hpp"
#include "io/byte_io.hpp"
#include "io/memory_io.hpp"
#include "io/stream_io.hpp"
#include "pack/pack.hpp"
#include "rast/rast.hpp"

namespace rast {

void pack(Source& bitmap, Sink& pcx, const PackOptions& options) {
    ByteReader in(bitmap);
    ByteWriter out(pcx);
    detail::pack(in, out, options);
    out.close();
}

Bytes pack(std::span<const std::uint8_t> bitmap, const PackOptions& options) {
    Bytes result;
    MemorySource in(bitmap);
    io::MemorySink out(result);
    pack(in, out, options);
    return result;
}

void pack(std::istream& bitmap, std::ostream& pcx, const PackOptions& options) {
    io::StreamSource in(bitmap);
    io::StreamSink out(pcx, true);
    pack(in, out, options);
}

void crop(Source& pcx, Sink& bitmap) {
    ByteReader in(pcx);
    ByteWriter out(bitmap);
    detail::crop(in, out);
    out.close();
}

Bytes crop(std::span<const std::uint8_t> pcx) {
    Bytes result;
    MemorySource in(pcx);
    io::MemorySink out(result);
    crop(in, out);
    return result;
}

void crop(std::istream& pcx, std::ostream& bitmap) {
    io::StreamSource in(pcx);
    io::StreamSink out(bitmap, false);
    crop(in, out);
}

PcxInfo read_pcx_header(Source& file) {
    // Each read asks for what the header still lacks: nothing behind it is
    // read, however few bytes a read gives.
    std::array<std::uint8_t, pcx::kHeaderSize> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t n = file.read(bytes.data() + got, bytes.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    ByteReader in(std::span<const std::uint8_t>(bytes.data(), got));
    return detail::read_pcx_header(in);
}

PcxInfo read_pcx_header(std::span<const std::uint8_t> file) {
    MemorySource in(file);
    return read_pcx_header(in);
}

PcxInfo read_pcx_header(std::istream& file) {
    io::StreamSource in(file);
    return read_pcx_header(in);
}

BitmapInfo inspect_bitmap(Source& file) {
    ByteReader in(file);
    return detail::inspect_bitmap(in);
}

BitmapInfo inspect_bitmap(std::span<const std::uint8_t> file) {
    MemorySource in(file);
    return inspect_bitmap(in);
}

BitmapInfo inspect_bitmap(std::istream& file) {
    io::StreamSource in(file);
    return inspect_bitmap(in);
}

Rows read_rows(SeekableSource& file, std::uint64_t first, std::size_t count) {
    return detail::read_rows(file, first, count);
}

Rows read_rows(std::span<const std::uint8_t> file, std::uint64_t first, std::size_t count) {
    MemorySource source(file);
    return read_rows(source, first, count);
}

Rows read_rows(std::istream& file, std::uint64_t first, std::size_t count) {
    io::StreamSource source(file);
    return read_rows(source, first, count);
}

BandCheck check_bands(Source& file) {
    ByteReader in(file);
    return detail::check_bands(in);
}

BandCheck check_bands(std::span<const std::uint8_t> file) {
    MemorySource in(file);
    return check_bands(in);
}

BandCheck check_bands(std::istream& file) {
    io::StreamSource in(file);
    return check_bands(in);
}

Inspection inspect(Source& file, std::string_view name) {
    ByteReader in(file);
    return detail::inspect(in, name);
}

Inspection inspect(Source& file, std::string_view name, RowReceiver& rows) {
    ByteReader in(file);
    const detail::RowSink sink{[&rows](size_t width, int white) { rows.begin(width, white); },
                               [&rows](std::span<const uint8_t> b) { rows.bytes(b); }};
    return detail::inspect(in, name, &sink);
}

std::string json_string(std::string_view text) {
    return detail::json_string(text);
}

}  // namespace rast
