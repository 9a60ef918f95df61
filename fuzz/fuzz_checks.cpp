#include "fuzz/fuzz_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "crop/crop.hpp"
#include "format/bitmap_header.hpp"
#include "format/little_endian.hpp"
#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"
#include "pack/header_writer.hpp"
#include "pack/pack.hpp"
#include "pack/row_encoder.hpp"
#include "rast/error.hpp"
#include "support/reference_codec.hpp"
#include "support/tier_params.hpp"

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

// A stream buffer size taken from one input byte: mostly small, so that the
// input and output cross buffer boundaries everywhere (a count byte and its
// value in different reads, a row split between two writes).
size_t stream_buffer(uint8_t byte) {
    return byte < 200 ? 1 + byte * 3u % 250 : ByteReader::kBufferSize;
}

// Runs `check` on every tier the processor has, scalar first, then on the
// AVX-512 tier's algorithm with its instructions emulated, where linked in.
template <typename Check>
void on_every_tier(Check check) {
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        if (entry.usable())
            check(*entry.tier);
    }
    for (const auto& [name, extra] : test::extra_tiers()) {
        if (const kernels::Tier* tier = test::tier(name))
            check(*tier);
    }
}

Bytes crop_with(const kernels::Tier& tier, const uint8_t* data, size_t size, bool& failed) {
    Bytes out;
    failed = false;
    // The manufacturer and version bytes, which rastcrop ignores, choose the
    // stream buffers.
    const size_t in_buffer = size > 0 ? stream_buffer(data[0]) : ByteReader::kBufferSize;
    const size_t out_buffer = size > 1 ? stream_buffer(data[1]) : ByteWriter::kBufferSize;
    try {
        ByteReader in{std::span<const uint8_t>(data, size), in_buffer};
        ByteWriter writer(out, out_buffer);
        detail::crop(in, writer, tier);
        writer.close();
    } catch (const Error&) {
        failed = true;
    }
    return out;
}

}  // namespace

void check_crop(const uint8_t* data, size_t size) {
    on_every_tier([&](const kernels::Tier& tier) { check_crop(tier, data, size); });
}

void check_crop(const kernels::Tier& tier, const uint8_t* data, size_t size) {
    bool failed = false;
    const Bytes out = crop_with(tier, data, size, failed);
    const bool valid_header = size >= 128 && data[2] == 1;
    require(failed == !valid_header, "a failure exactly when the header is short or not RLE");
    if (!valid_header)
        return;
    require(out == reference_crop(data, size), "output equals reference decode");
    bool scalar_failed = false;
    require(out == crop_with(kernels::scalar(), data, size, scalar_failed) && !scalar_failed,
            "output equals the scalar tier's");
}

void check_round_trip(const uint8_t* data, size_t size) {
    on_every_tier([&](const kernels::Tier& tier) { check_round_trip(tier, data, size); });
}

void check_round_trip(const kernels::Tier& tier, const uint8_t* data, size_t size) {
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

    PackOptions options;
    options.reverse = reverse;
    options.width = with_header ? 999 : width;
    options.height = with_header ? 999 : height;
    // The last input byte chooses the stream buffers.
    const size_t buffer = size > 0 ? stream_buffer(data[size - 1]) : ByteReader::kBufferSize;
    Bytes pcx;
    Bytes back;
    bool failed = false;
    try {
        ByteReader in{std::span<const uint8_t>(file), buffer};
        ByteWriter out(pcx, buffer);
        detail::pack(in, out, options, tier);
        out.close();
        ByteReader in2{std::span<const uint8_t>(pcx), buffer};
        ByteWriter out2(back, buffer);
        detail::crop(in2, out2, tier);
        out2.close();
    } catch (const Error&) {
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

namespace {

// The packed rows and the band table they make.
struct Packed {
    Bytes bytes;
    PcxHeader header;
};

Packed encode_with(const kernels::Tier& tier, const uint8_t* data, size_t size) {
    Cursor c{data, size};
    const size_t bpr = c.take(2) % 8192 + 1;
    const size_t piece = c.take(1) + 1;
    const uint8_t* image = c.p;
    const size_t n = c.left;
    // The last input byte chooses the output buffer.
    const size_t buffer = size > 0 ? stream_buffer(data[size - 1]) : ByteWriter::kBufferSize;

    Packed packed;
    ByteWriter writer(packed.bytes, buffer);
    BandTable bands(packed.header);
    RowEncoder encoder(bpr, bands, writer, tier);
    for (size_t i = 0; i < n; i += piece)
        encoder.encode(std::span<const uint8_t>(image + i, std::min(piece, n - i)));
    encoder.finish();
    writer.close();
    return packed;
}

Bytes header_bytes(PcxHeader header) {
    Bytes out;
    ByteWriter writer(out);
    header.write_header(writer, 8, 1, 1);
    writer.close();
    return out;
}

}  // namespace

void check_row_encoder(const uint8_t* data, size_t size) {
    on_every_tier([&](const kernels::Tier& tier) { check_row_encoder(tier, data, size); });
}

void check_row_encoder(const kernels::Tier& tier, const uint8_t* data, size_t size) {
    Cursor c{data, size};
    const size_t bpr = c.take(2) % 8192 + 1;
    c.take(1);
    const Packed packed = encode_with(tier, data, size);
    require(packed.bytes == reference::pack(bpr, c.p, c.left), "encoder equals reference encoder");
    const Packed scalar = encode_with(kernels::scalar(), data, size);
    require(packed.bytes == scalar.bytes, "encoder equals the scalar tier's");
    require(header_bytes(packed.header) == header_bytes(scalar.header),
            "band table equals the scalar tier's");
}

}  // namespace rast::fuzz
