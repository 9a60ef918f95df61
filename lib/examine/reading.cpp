/*
 * Turns a byte stream into header values, measurements of its packed data, or decoded rows. A
 * check reads the header, splits the data behind it into packets and passes each one to
 * BandMeasure, whose finish() turns the running totals into the result. Row access instead takes a
 * starting offset from the band table, seeks there and decodes forward, dropping what lies before
 * the first row wanted. The readers are consumed from where they stand, so a header has to be read
 * before its data.
 */
#include "examine/reading.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "crop/packet_reader.hpp"
#include "failure.hpp"
#include "format/bitmap_header.hpp"
#include "format/little_endian.hpp"
#include "format/pcx_format.hpp"
#include "format/scan_lines.hpp"

namespace rast::detail {

PcxInfo read_pcx_header(ByteReader& in) {
    std::array<uint8_t, pcx::kHeaderSize> bytes{};
    const size_t got = in.read(bytes.data(), bytes.size());
    if (got < bytes.size())
        fail(ErrorCode::header_cut_short, static_cast<int64_t>(got), Origin::file);
    return parse_pcx_header(bytes);
}

BitmapInfo read_bitmap_header(ByteReader& in) {
    BitmapInfo info;
    // Peeks first and skips only when the marker is found: without a header these bytes already
    // belong to the rows and must stay in the reader to be counted.
    if (auto header = BitmapHeader::parse(in.peek(BitmapHeader::kSize))) {
        in.skip(BitmapHeader::kSize);
        info.has_header = true;
        info.width = header->width;
        info.height = header->height;
        info.bytes_per_row = bytes_per_row(header->width);
    }
    return info;
}

void count_rows(BitmapInfo& info) {
    // A header with width 0 gives 0 bytes per row, which must not become a divisor; the row counts
    // are then left as they were. With 8 bytes per row, 100 data bytes make 12 complete rows and 4
    // bytes of a cut one.
    if (info.bytes_per_row > 0) {
        info.complete_rows = info.data_bytes / info.bytes_per_row;
        info.cut_row_bytes = static_cast<size_t>(info.data_bytes % info.bytes_per_row);
    }
}

BitmapInfo inspect_bitmap(ByteReader& in) {
    BitmapInfo info = read_bitmap_header(in);
    for (auto block = in.next_block(); !block.empty(); block = in.next_block())
        info.data_bytes += block.size();
    count_rows(info);
    return info;
}

// Entries start with size 0 and as complete; finish() takes that back for the bands the data did
// not fill. The closing call sets the end of the first band before a packet arrives.
BandMeasure::BandMeasure(const PcxInfo& header)
    : line_length_(header.bytes_per_line), band_bytes_(PcxInfo::kRowsPerBand * line_length_) {
    check_.has_table = header.has_band_marker;
    for (const Band& band : header.bands)
        check_.bands.push_back(BandCheck::Entry{band, 0, true});
    close_bands();
}

// Records the size of each band that the decoded bytes have filled, then leaves band_end_ at the
// end of the next open one. At 80 bytes per line the ends are 5120, 10240 and so on. With 0 bytes
// per line each end is 0, so the constructor's call closes all bands with size 0.
void BandMeasure::close_bands() {
    for (; next_ < check_.bands.size(); ++next_) {
        band_end_ = band_bytes_ * (next_ + 1);
        if (decoded_ < band_end_)
            return;
        // The packet that crosses the end is already in packed_, so its bytes count for the band
        // it completes, even when its run reaches into the next.
        check_.bands[next_].found_size = packed_ - band_start_;
        band_start_ = packed_;
    }
    // No band is left to close: this end keeps packet() from calling here again.
    band_end_ = std::numeric_limits<uint64_t>::max();
}

// Works on a copy, so the measurement itself is unchanged. A count byte without its value never
// arrived as a packet and is added to the packed bytes here.
BandCheck BandMeasure::finish(bool inside_packet) const {
    BandCheck check = check_;
    check.packed_bytes = packed_ + (inside_packet ? 1 : 0);
    check.decoded_bytes = decoded_;
    check.ends_inside_packet = inside_packet;
    for (size_t k = next_; k < check.bands.size(); ++k) {
        // Only the band being measured has bytes of its own; those behind it were not reached and
        // get 0.
        check.bands[k].complete = false;
        check.bands[k].found_size = k == next_ ? packed_ - band_start_ : 0;
    }
    // An open band has decoded_ below band_end_, so the difference cannot wrap. With an end of
    // 5120 and 80 bytes per line, 5100 decoded bytes leave 20 missing and the last line is cut;
    // 5040 leave a whole line missing and it is not.
    if (next_ < check.bands.size())
        check.bands[next_].last_line_cut = band_end_ - decoded_ < line_length_;
    if (line_length_ > 0) {
        check.scan_lines = decoded_ / line_length_;
        check.cut_line_bytes = static_cast<size_t>(decoded_ % line_length_);
    }
    // Equals the number of bands when each of them matches.
    check.first_mismatch =
        static_cast<size_t>(std::find_if(check.bands.begin(), check.bands.end(),
                                         [](const BandCheck::Entry& e) { return !e.matches(); }) -
                            check.bands.begin());
    return check;
}

BandCheck check_data(const PcxInfo& header, ByteReader& data) {
    BandMeasure measure(header);
    // Lives outside the block loop, so a packet split between two blocks is still put together.
    pcx::PacketSplitter splitter;
    pcx::PacketSplitter::Packet packet{};
    for (auto block = data.next_block(); !block.empty(); block = data.next_block()) {
        for (const uint8_t b : block) {
            if (splitter.feed(b, packet))
                measure.packet(packet);
        }
    }
    return measure.finish(splitter.inside_packet());
}

BandCheck check_bands(ByteReader& in) {
    const PcxInfo header = read_pcx_header(in);
    return check_data(header, in);
}

namespace {

// Where decoding begins for row `first`: the start of its band when the
// table reaches it, otherwise that of the last band the table gives.
struct RowStart {
    uint32_t row = 0;
    // Counted from the start of the PCX file; read_rows() adds the position where that file begins
    // in its source.
    uint64_t offset = 0;
};

// A band starts where the entry before it ends, so the table also locates the band just behind its
// last entry. With 64 rows an entry, row 200 is in band 3: three or more entries give a start at
// row 192, two give row 128. Rows 0 to 63 start right behind the header.
RowStart start_for(const PcxInfo& header, uint64_t first) {
    const uint64_t band = first / PcxInfo::kRowsPerBand;
    const size_t known = static_cast<size_t>(std::min<uint64_t>(band, header.bands.size()));
    RowStart start{0, pcx::kHeaderSize};
    if (known > 0) {
        const Band& before = header.bands[known - 1];
        start.row = before.first_row + before.rows;
        start.offset = before.offset + before.size;
    }
    return start;
}

void check_readable(const PcxInfo& header) {
    if (header.encoding != pcx::kRunLengthEncoding)
        fail(ErrorCode::not_run_length, header.encoding);
    if (header.bytes_per_line == 0)
        fail(ErrorCode::no_scan_lines);
}

// Decodes rows first to first + count - 1 from `data`, which begins at
// `start`, for a header that check_readable() accepted.
Rows decode_rows(const PcxInfo& header, RowStart start, ByteReader& data, uint64_t first,
                 size_t count) {
    pcx::ScanLineCutter cutter(header.bytes_per_row(), header.bytes_per_line);
    Rows rows;
    rows.row_bytes = cutter.keep();
    rows.start_row = start.row;
    rows.start_offset = start.offset;
    // Limits count so that the sum cannot wrap: for a first row 2 below the largest value, a count
    // of 10 becomes 2.
    const uint64_t end = first + std::min<uint64_t>(count, ~uint64_t{0} - first);

    PacketReader reader(data);
    uint64_t at = start.row;  // the scan line being decoded
    uint8_t value = 0;
    // The last packet may run on past scan line `end`: none of that is kept.
    const auto keep = [&](size_t n, bool kept) {
        if (kept && at >= first && at < end)
            rows.data.insert(rows.data.end(), n, value);
    };
    const auto next_line = [&] { ++at; };
    while (at < end) {
        const std::optional<Packet> packet = reader.read_packet();
        if (!packet)
            break;
        // Has to be set before walk(), since keep() reads it by reference.
        value = packet->value;
        cutter.walk(packet->count, keep, next_line);
    }
    // Whole scan lines reached, and one the data ends inside.
    const uint64_t whole = std::min(at, end);
    if (whole > first)
        rows.count = static_cast<size_t>(whole - first);
    // A row the data ends inside counts too, so the rows' data may be shorter than count times
    // row_bytes. From row 10, data that ends inside row 12 gives 2 whole rows and this one, 3 in
    // all.
    if (at >= first && at < end && cutter.column() > 0)
        ++rows.count;
    return rows;
}

}  // namespace

Rows read_rows(SeekableSource& file, uint64_t first, size_t count) {
    // Taken before the header is read, because reading moves the position and the band offsets are
    // relative to this one.
    const std::optional<uint64_t> base = file.tell();
    if (!base)
        fail(ErrorCode::input_not_seekable);
    const PcxInfo header = [&file] {
        // A buffer of the header's size: nothing behind it is read before
        // the seek to the band.
        ByteReader head(file, pcx::kHeaderSize);
        return read_pcx_header(head);
    }();
    check_readable(header);
    const RowStart start = start_for(header, first);
    const uint64_t band_at = *base + start.offset;
    if (file.seek(band_at)) {
        ByteReader data(file);
        return decode_rows(header, start, data, first, count);
    }
    // The input did not get to the band. When that lies behind the end of
    // the data, none of the rows is there; otherwise the input cannot seek.
    const std::optional<uint64_t> end = file.seek_to_end();
    if (!end || *end >= band_at)
        fail(ErrorCode::input_not_seekable);
    // With no data to decode, the result still carries the row size and the start that was looked
    // for.
    ByteReader nothing(std::span<const uint8_t>{});
    return decode_rows(header, start, nothing, first, count);
}

}  // namespace rast::detail
