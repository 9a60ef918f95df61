#include "crop/crop.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "crop/packet_reader.hpp"
#include "failure.hpp"
#include "format/bitmap_header.hpp"
#include "format/pcx_header.hpp"

namespace rast::detail {

namespace {

// Cuts the padding out of `n` freshly decoded bytes at `data`, whose first
// byte is at `column` of its scan line: the kept bytes move down over the
// dropped ones. Returns the end of the kept bytes and updates `column`.
uint8_t* cut_padding(uint8_t* data, size_t n, size_t& column, size_t keep, size_t line) {
    uint8_t* to = data;
    const uint8_t* from = data;
    const uint8_t* const end = data + n;
    while (from != end) {
        const auto left = static_cast<size_t>(end - from);
        if (column < keep) {
            const size_t k = std::min(keep - column, left);
            if (to != from)
                std::memmove(to, from, k);
            to += k;
            from += k;
            column += k;
        } else {
            const size_t k = std::min(line - column, left);
            from += k;
            column += k;
            if (column == line)
                column = 0;
        }
    }
    return to;
}

}  // namespace

// The packets are decoded by the tier a piece of at most kPiece input bytes
// at a time, straight into the output buffer: before each piece, room is
// made for all that it can decode to, plus the tier's scratch. A file with
// padding has it cut out of each piece where it was decoded.
void ScanLineCropper::place_all(ByteReader& in, ByteWriter& out) {
    const size_t line = line_;
    const size_t keep = keep_;
    size_t column = column_;
    // A packet of two bytes decodes to at most 63.
    constexpr size_t kMostPerPiece = (kPiece / 2 + 1) * pcx::kMaxCount + kernels::kSlack;
    for (;;) {
        // The tier reads ahead of the packets it decodes: ask for a few
        // hundred bytes at once even from a small stream buffer.
        const std::span<const uint8_t> data = in.buffered(ByteReader::kMinimumView);
        if (data.size() < 2) {
            // The last byte of the file: a packet of its own, unless it is a
            // count byte whose value byte is missing.
            column_ = column;
            if (data.size() == 1 && !pcx::is_count_byte(data[0]))
                place(data[0], 1, out);
            in.skip(data.size());
            return;
        }
        const uint8_t* p = data.data();
        const uint8_t* const readable = p + data.size();
        const uint8_t* const last = readable - 1;  // p[1] exists below it
        while (p < last) {
            const uint8_t* const piece_end =
                static_cast<size_t>(last - p) > kPiece ? p + kPiece : last;
            uint8_t* const start = out.begin_direct(kMostPerPiece);
            const kernels::UnpackResult r = tier_.unpack(p, piece_end, readable, start);
            p = r.in;
            uint8_t* end = r.out;
            if (keep == line) {
                // Every decoded byte is kept (a file without padding, such as
                // rastpack writes): the column only tells where the data ends.
                column = (column + static_cast<size_t>(end - start)) % line;
            } else {
                end = cut_padding(start, static_cast<size_t>(end - start), column, keep, line);
            }
            out.end_direct(end);
        }
        in.skip(static_cast<size_t>(p - data.data()));
    }
}

void crop(ByteReader& in, ByteWriter& out) {
    crop(in, out, kernels::best());
}

void crop(ByteReader& in, ByteWriter& out, const kernels::Tier& tier) {
    std::array<uint8_t, pcx::kHeaderSize> bytes{};
    if (const size_t got = in.read(bytes.data(), bytes.size()); got < bytes.size())
        fail(ErrorCode::header_cut_short, static_cast<int64_t>(got), Source::input);
    const PcxInfo header = parse_pcx_header(bytes);
    // Only the encoding is checked: any version, depth or number of planes
    // is read as one plane of one bit per pixel, and the sizes are taken
    // modulo 65536, as they are stored.
    if (header.encoding != pcx::kRunLengthEncoding)
        fail(ErrorCode::not_run_length, header.encoding);

    const auto bitmap_header = BitmapHeader{header.width(), header.height()}.bytes();
    out.write(bitmap_header.data(), bitmap_header.size());

    // Every packet up to the end of the file is decoded and placed; the
    // height limits nothing.
    ScanLineCropper cropper(header.bytes_per_row(), header.bytes_per_line, tier);
    cropper.place_all(in, out);
}

}  // namespace rast::detail
