// The plain bitmap file's header for a caller's size: the library's own
// writer of it (format/bitmap_header.hpp), for the sizes that pack() takes.
// A file of its own, as each of the public calls' files: a program that
// only writes headers links nothing of the codec.
#include "format/bitmap_header.hpp"
#include "rast/rast.hpp"

namespace rast {

static_assert(BitmapHeader::kSize == kBitmapHeaderSize);

BitmapHeaderBytes bitmap_header(long width, long height) {
    if (const auto fault = size_fault(width, height)) {
        // The text without the size, as rast_strerror() gives it: the same
        // in every language, those whose failures carry no number included.
        throw Error(*fault, *fault == ErrorCode::height_out_of_range ? height : width,
                    error_text(*fault));
    }
    return BitmapHeader{static_cast<uint16_t>(width), static_cast<uint16_t>(height)}.bytes();
}

}  // namespace rast
