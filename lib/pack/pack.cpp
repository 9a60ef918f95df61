#include "pack/pack.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "failure.hpp"
#include "format/bitmap_header.hpp"
#include "pack/header_writer.hpp"
#include "pack/row_encoder.hpp"

namespace rast::detail {

namespace {

// The bytes of -R inverted at a time.
constexpr size_t kInvertPiece = 16 * 1024;

}  // namespace

void pack(ByteReader& in, ByteWriter& out, const PackOptions& options) {
    pack(in, out, options, kernels::best());
}

void pack(ByteReader& in, ByteWriter& out, const PackOptions& options, const kernels::Tier& tier) {
    long long width = options.width;
    long long height = options.height;
    Origin origin = Origin::options;
    // A header's size replaces the defaults and any -X or -Y.
    if (auto header = BitmapHeader::parse(in.peek(BitmapHeader::kSize))) {
        width = header->width;
        height = header->height;
        origin = Origin::bitmap_header;
        in.skip(BitmapHeader::kSize);
    }
    if (const auto fault = size_fault(width, height))
        fail(*fault, *fault == ErrorCode::height_out_of_range ? height : width, origin);

    const size_t row_bytes = bytes_per_row(static_cast<size_t>(width));
    PcxHeader header;
    BandTable bands(header);
    std::optional<RowEncoder> encoder;
    try {
        encoder.emplace(row_bytes, bands, out, tier);
    } catch (const std::bad_alloc&) {
        fail(ErrorCode::out_of_memory);
    }

    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    header.write_header(out, w, h, static_cast<unsigned>(row_bytes));
    if (options.reverse) {
        // The input is only read (it may be the caller's memory, read in
        // place): its bytes are inverted on their way to the encoder, a
        // piece at a time through a small buffer that stays in the cache.
        std::array<uint8_t, kInvertPiece> inverted;
        for (std::span<const uint8_t> block = in.next_block(); !block.empty();
             block = in.next_block()) {
            while (!block.empty()) {
                const size_t n = std::min(block.size(), inverted.size());
                std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n),
                               inverted.begin(),
                               [](uint8_t b) { return static_cast<uint8_t>(~b); });
                encoder->encode(std::span<const uint8_t>(inverted.data(), n));
                block = block.subspan(n);
            }
        }
    } else {
        for (std::span<const uint8_t> block = in.next_block(); !block.empty();
             block = in.next_block())
            encoder->encode(block);
    }
    encoder->finish();
    // The second copy of the header, now with the band table, goes over the first.
    out.rewind();
    header.write_header(out, w, h, static_cast<unsigned>(row_bytes));
}

}  // namespace rast::detail
