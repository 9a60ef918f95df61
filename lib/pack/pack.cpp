#include "pack/pack.hpp"

#include <new>
#include <optional>

#include "failure.hpp"
#include "format/bitmap_header.hpp"
#include "pack/header_writer.hpp"
#include "pack/row_encoder.hpp"

namespace rast::detail {

namespace {

constexpr long long kMaxWidth = 65535;
constexpr long long kMaxHeight = 65535;

}  // namespace

void pack(ByteReader& in, ByteWriter& out, const PackOptions& options) {
    pack(in, out, options, kernels::best());
}

void pack(ByteReader& in, ByteWriter& out, const PackOptions& options, const kernels::Tier& tier) {
    long long width = options.width;
    long long height = options.height;
    Source source = Source::options;
    // A header's size replaces the defaults and any -X or -Y.
    if (auto header = BitmapHeader::parse(in.peek(BitmapHeader::kSize))) {
        width = header->width;
        height = header->height;
        source = Source::bitmap_header;
        in.skip(BitmapHeader::kSize);
    }
    if (width < 0 || width > kMaxWidth)
        fail(ErrorCode::width_out_of_range, width, source);
    // A width of 0 makes rows of 0 bytes and a row buffer of 0 bytes: a
    // request for nothing, which counts as a failed allocation. It has a
    // code of its own, which rastpack reports with its message for memory.
    if (width == 0)
        fail(ErrorCode::width_zero, width, source);
    if (height < 1 || height > kMaxHeight)
        fail(ErrorCode::height_out_of_range, height, source);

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
    for (std::span<uint8_t> block = in.next_block(); !block.empty(); block = in.next_block()) {
        if (options.reverse) {
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(~b);
        }
        encoder->encode(block);
    }
    encoder->finish();
    // The second copy of the header, now with the band table, goes over the first.
    out.rewind();
    header.write_header(out, w, h, static_cast<unsigned>(row_bytes));
}

}  // namespace rast::detail
