// The public conversions: each builds the project's byte streams over a
// source and a sink (the caller's, or the library's own over memory) and
// hands them to the code the programs run, whose failures come out as they
// are (rast::Error with its code and sentence). The calls over std::streams
// are in stream_api.cpp, the reading calls in read_api.cpp and
// examine_api.cpp, the bitmap header's writer in bitmap_api.cpp: each file
// is linked only into what calls it (a program that converts carries no
// std::stream and no inspection).
#include "crop/crop.hpp"
#include "io/byte_io.hpp"
#include "io/memory_io.hpp"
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

}  // namespace rast
