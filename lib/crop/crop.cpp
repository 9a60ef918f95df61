#include "crop/crop.hpp"

#include <array>

#include "failure.hpp"
#include "format/bitmap_header.hpp"
#include "format/pcx_header.hpp"

namespace rast::detail {

void ScanLineCropper::place(uint8_t value, size_t count, ByteWriter& out) {
    const auto write = [&](size_t n, bool kept) {
        if (!kept)
            return;
        if (n == 1) {
            out.put(value);
        } else {
            out.fill(value, n);
        }
    };
    cutter_.walk(count, write);
}

// The packets are decoded by the tier a piece of at most kPiece input bytes
// at a time, straight into the output buffer: before each piece, room is
// made for all that it can decode to, plus the tier's scratch. A file with
// padding has it cut out of each piece where it was decoded.
void ScanLineCropper::place_all(ByteReader& in, ByteWriter& out) {
    // A copy the compiler can keep in registers.
    pcx::ScanLineCutter cutter = cutter_;
    // A packet of two bytes decodes to at most 63.
    constexpr size_t kMostPerPiece = (kPiece / 2 + 1) * pcx::kMaxCount + kernels::kSlack;
    for (;;) {
        // The tier reads ahead of the packets it decodes: ask for a few
        // hundred bytes at once even from a small stream buffer.
        const std::span<const uint8_t> data = in.buffered(ByteReader::kMinimumView);
        if (data.size() < 2) {
            // The last byte of the file: a packet of its own, unless it is a
            // count byte whose value byte is missing.
            cutter_ = cutter;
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
            // Without padding (as rastpack writes files) the column only
            // tells where the data ends.
            out.end_direct(cutter.cut(start, static_cast<size_t>(r.out - start)));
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
        fail(ErrorCode::header_cut_short, static_cast<int64_t>(got), Origin::input);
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
