// The public reading calls over a source and over memory: the headers as
// values, random access by band and the band-table check.
#include <array>

#include "examine/reading.hpp"
#include "format/pcx_format.hpp"
#include "io/byte_io.hpp"
#include "rast/rast.hpp"

namespace rast {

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

BitmapInfo inspect_bitmap(Source& file) {
    ByteReader in(file);
    return detail::inspect_bitmap(in);
}

BitmapInfo inspect_bitmap(std::span<const std::uint8_t> file) {
    MemorySource in(file);
    return inspect_bitmap(in);
}

Rows read_rows(SeekableSource& file, std::uint64_t first, std::size_t count) {
    return detail::read_rows(file, first, count);
}

Rows read_rows(std::span<const std::uint8_t> file, std::uint64_t first, std::size_t count) {
    MemorySource source(file);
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

}  // namespace rast
