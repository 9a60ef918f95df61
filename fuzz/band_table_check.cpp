/*
 * Splits one fuzz input into a few small numbers and a payload, then runs one of two checks on it.
 * An arbitrary file has no known right answer, so there the reported figures are only held against
 * each other. A file packed here can be compared with a full crop() of the same bytes. A broken
 * property ends in require(), which prints it and aborts, so an input that returns has passed.
 */
#include "fuzz/band_table_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "rast/rast.hpp"

namespace rast::fuzz {

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Takes n bytes, lowest first, and moves p and left past them: 0x34 0x12 gives 0x1234. Bytes
// missing at the end count as 0, so even an empty input gives usable numbers.
unsigned take(const uint8_t*& p, size_t& left, size_t n) {
    unsigned v = 0;
    for (size_t i = 0; i < n && left > 0; ++i, --left)
        v |= static_cast<unsigned>(*p++) << (8 * i);
    return v;
}

// Any bytes as a file: whatever the table says, nothing breaks and the
// figures agree with each other.
void check_any_file(const Bytes& file, uint64_t first, size_t count) {
    BandCheck check;
    try {
        check = check_bands(file);
    } catch (const Error&) {
        require(file.size() < PcxInfo::kSize, "check_bands fails only for a short file");
        return;
    }
    const PcxInfo h = read_pcx_header(file);
    require(check.bands.size() == h.bands.size(), "one entry per recorded band");
    require(check.first_mismatch <= check.bands.size(), "first mismatch within the bands");
    require(check.packed_bytes == file.size() - PcxInfo::kSize, "every data byte is counted");
    // With 10 bytes per line, 25 decoded bytes are 2 scan lines and 5 cut bytes. With 0 bytes per
    // line there are no lines to count.
    if (h.bytes_per_line > 0) {
        require(check.scan_lines * h.bytes_per_line + check.cut_line_bytes == check.decoded_bytes,
                "scan lines and the cut one make up the decoded bytes");
    }
    Rows rows;
    try {
        rows = read_rows(file, first, count);
    } catch (const Error&) {
        require(h.encoding != 1 || h.bytes_per_line == 0, "read_rows fails only when unusable");
        return;
    }
    require(rows.count <= count, "no more rows than asked for");
    require(rows.data.size() <= rows.count * rows.row_bytes, "rows hold at most their bytes");
    require(rows.start_row <= first, "decoding begins at or before the first row");
}

// A file rastpack wrote: its table is right, and every read through it
// gives the rows a full decode gives.
void check_packed(Bytes image, long width, uint64_t first, size_t count) {
    // Image bytes that begin like a bitmap header would be taken for one.
    if (image.size() >= 8 && image[0] == 0x01)
        image[0] = 0x81;
    // One row for each image byte covers all the data, as a row takes at least one byte. The
    // limits keep the height within the 1 to 65535 that pack() accepts.
    const long height = std::max<long>(1, static_cast<long>(image.size()));
    const Bytes file = pack(image, {width, std::min(height, 65535L)});
    const BandCheck check = check_bands(file);
    require(check.consistent(), "rastpack's band table is consistent");
    const Bytes cropped = crop(file);
    const PcxInfo h = read_pcx_header(file);
    const size_t bpr = h.bytes_per_row();
    // A width of 20 gives 3 bytes per row, so row 64 begins at 8 + 192 = 200. Clamping to the size
    // makes the expected rows empty when `first` lies past the end.
    const size_t begin = std::min(cropped.size(), 8 + static_cast<size_t>(first) * bpr);
    const size_t end = std::min(cropped.size(), begin + count * bpr);
    const Bytes want(cropped.begin() + static_cast<std::ptrdiff_t>(begin),
                     cropped.begin() + static_cast<std::ptrdiff_t>(end));
    const Rows rows = read_rows(file, first, count);
    require(rows.data == want, "read_rows gives the rows of a full decode");
    std::istringstream in(std::string(file.begin(), file.end()));
    require(read_rows(in, first, count).data == want, "the same from a stream");
    // Behind the last recorded band, decoding begins where that band ends: with 25 bands, row 2000
    // is in band 31, but the start is row 25 * 64 = 1600.
    const uint64_t band = std::min<uint64_t>(first / 64, h.bands.size());
    require(rows.start_row == band * 64, "decoding begins at the band of the first row");
}

}  // namespace

void check_band_table(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t left = size;
    const unsigned mode = take(p, left, 1);
    if (mode % 2 == 0) {
        const uint64_t first = take(p, left, 2);
        const size_t count = take(p, left, 1);
        check_any_file(Bytes(p, p + left), first, count);
        return;
    }
    // Narrow images are common, so that the table fills and runs past 25 bands.
    const long width = static_cast<long>(take(p, left, 2) % (mode & 2 ? 2032 : 24)) + 1;
    const uint64_t first = take(p, left, 2);
    // From 1 to 256 rows, so one read can span several bands.
    const size_t count = take(p, left, 1) + 1;
    check_packed(Bytes(p, p + left), width, first, count);
}

}  // namespace rast::fuzz
