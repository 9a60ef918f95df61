#include "fuzz_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "bitmap_header.hpp"
#include "byte_io.hpp"
#include "fatal.hpp"
#include "little_endian.hpp"
#include "pcx_header.hpp"
#include "rastcrop.hpp"
#include "rastpack.hpp"
#include "reference_codec.hpp"
#include "row_encoder.hpp"

namespace rast::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Reads a little-endian value from the front of the input, 0 past its end.
struct Cursor {
    const uint8_t* p;
    size_t left;
    unsigned take(size_t n) {
        unsigned v = 0;
        for (size_t i = 0; i < n; ++i) {
            if (left > 0) {
                v |= static_cast<unsigned>(*p++) << (8 * i);
                --left;
            }
        }
        return v;
    }
};

// Decodes a PCX file one byte at a time, as plainly as it can be said: the
// packets, then the column counter that keeps the first bytes of each line.
Bytes reference_crop(const uint8_t* data, size_t size) {
    if (size < 128)
        return {};
    const uint8_t* h = data;
    unsigned width = (get_le16(h + 8) - get_le16(h + 4) + 1u) & 0xFFFFu;
    unsigned height = (get_le16(h + 10) - get_le16(h + 6) + 1u) & 0xFFFFu;
    unsigned bpr = (width + 7) / 8;
    unsigned line = get_le16(h + 66);
    auto header = BitmapHeader{static_cast<uint16_t>(width), static_cast<uint16_t>(height)}.bytes();
    Bytes out(header.begin(), header.end());
    unsigned column = 0;
    for (uint8_t value : reference::unpack(data + 128, size - 128)) {
        if (column < bpr)
            out.push_back(value);
        ++column;
        if (column >= line)
            column = 0;
    }
    return out;
}

}  // namespace

void check_crop(const uint8_t* data, size_t size) {
    Bytes out;
    bool failed = false;
    try {
        ByteReader in{std::span<const uint8_t>(data, size)};
        ByteWriter writer(out);
        rastcrop::crop(in, writer);
        writer.close();
    } catch (const FatalError&) {
        failed = true;
    }
    const bool valid_header = size >= 128 && data[2] == 1;
    require(failed == !valid_header, "a failure exactly when the header is short or not RLE");
    if (valid_header)
        require(out == reference_crop(data, size), "output equals reference decode");
}

void check_round_trip(const uint8_t* data, size_t size) {
    Cursor c{data, size};
    const unsigned flags = c.take(1);
    unsigned width = c.take(2);
    unsigned height = c.take(2);
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    if (flags & 4)
        width = width % 64 + 1;  // keep narrow rows common
    const bool with_header = flags & 1;
    const bool reverse = flags & 2;
    const Bytes image(c.p, c.p + c.left);

    Bytes file;
    if (with_header) {
        auto h = BitmapHeader{static_cast<uint16_t>(width), static_cast<uint16_t>(height)}.bytes();
        file.assign(h.begin(), h.end());
    }
    file.insert(file.end(), image.begin(), image.end());

    // What rastpack must make of it: image bytes that happen to begin with
    // the marker are a header too.
    unsigned w = width;
    unsigned h = height;
    size_t skip = 0;
    if (file.size() >= 8 && file[0] == 1 && file[1] == 0 && file[2] == 1 && file[3] == 0) {
        w = get_le16(&file[4]);
        h = get_le16(&file[6]);
        skip = 8;
    }

    rastpack::Options options;
    options.reverse = reverse;
    options.width = with_header ? 999 : width;
    options.height = with_header ? 999 : height;
    Bytes pcx;
    Bytes back;
    bool failed = false;
    try {
        ByteReader in{std::span<const uint8_t>(file)};
        ByteWriter out(pcx);
        rastpack::pack(in, out, options);
        out.close();
        ByteReader in2{std::span<const uint8_t>(pcx)};
        ByteWriter out2(back);
        rastcrop::crop(in2, out2);
        out2.close();
    } catch (const FatalError&) {
        failed = true;
    }
    require(failed == (w == 0 || h == 0), "a failure exactly for a width or height of 0");
    if (failed)
        return;
    auto header = BitmapHeader{static_cast<uint16_t>(w), static_cast<uint16_t>(h)}.bytes();
    Bytes expected(header.begin(), header.end());
    for (size_t i = skip; i < file.size(); ++i) {
        expected.push_back(reverse ? static_cast<uint8_t>(~file[i]) : file[i]);
    }
    if (file.size() == skip)
        expected.push_back(0x00);
    require(back == expected, "round trip gives back header and image bytes");
}

void check_row_encoder(const uint8_t* data, size_t size) {
    Cursor c{data, size};
    const size_t bpr = c.take(2) % 8192 + 1;
    const size_t piece = c.take(1) + 1;
    const uint8_t* image = c.p;
    const size_t n = c.left;

    Bytes out;
    {
        ByteWriter writer(out);
        PcxHeader header;
        BandTable bands(header);
        RowEncoder encoder(bpr, bands, writer);
        for (size_t i = 0; i < n; i += piece) {
            encoder.encode(std::span<const uint8_t>(image + i, std::min(piece, n - i)));
        }
        encoder.finish();
        writer.close();
    }
    require(out == reference::pack(bpr, image, n), "encoder equals reference encoder");
}

}  // namespace rast::fuzz
