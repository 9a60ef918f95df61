#include "rastinfo.hpp"

#include <cstdio>
#include <optional>
#include <string_view>

#include "pcx_format.hpp"
#include "platform.hpp"
#include "reading.hpp"

namespace rast::rastinfo {

namespace {

// The lines of one block.
class Block {
  public:
    void line(std::string_view key, const std::string& value) {
        text_.append(key).append(": ").append(value).append("\n");
    }
    void line(std::string_view key, uint64_t value) { line(key, std::to_string(value)); }
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

std::string hex_byte(uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

std::string rgb(const Rgb& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.red, c.green, c.blue);
    return buf;
}

std::string rows(uint64_t first, uint64_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
}

std::string band_name(const Band& band) {
    return "band " + std::to_string(band.index) + " (rows " +
           rows(band.first_row, band.first_row + band.rows - 1) + ")";
}

// The verdict on a checked band table: empty when it agrees with the data.
std::optional<std::string> band_verdict(const BandCheck& check) {
    if (check.consistent())
        return std::nullopt;
    const BandCheck::Entry& e = check.bands[check.first_mismatch];
    std::string v =
        band_name(e.band) + " recorded " + std::to_string(e.band.size) + " bytes, found ";
    if (e.complete)
        return v + std::to_string(e.found_size);
    const uint64_t lines = check.scan_lines - e.band.first_row;
    return v + "the data ends after " + std::to_string(lines) + " of its 64 scan lines (" +
           std::to_string(e.found_size) + " bytes)";
}

Report describe_pcx(ByteReader& in) {
    const PcxInfo h = detail::read_pcx_header(in);
    Block b;
    b.line("format", "PCX");
    b.line("manufacturer", hex_byte(h.manufacturer));
    b.line("version", h.version);
    const bool rle = h.encoding == pcx::kRunLengthEncoding;
    b.line("encoding", std::to_string(h.encoding) + (rle ? " (run-length)" : " (not run-length)"));
    b.line("bits-per-pixel", h.bits_per_pixel);
    b.line("planes", h.planes);
    b.line("window", std::to_string(h.xmin) + " " + std::to_string(h.ymin) + " " +
                         std::to_string(h.xmax) + " " + std::to_string(h.ymax));
    b.line("width", h.width());
    b.line("height", h.height());
    b.line("bytes-per-line", h.bytes_per_line);
    b.line("palette-info", h.palette_info);
    std::string palette;
    for (const Rgb& c : h.palette) {
        if (!palette.empty())
            palette += ' ';
        palette += rgb(c);
    }
    b.line("palette", palette);
    b.line("resolution",
           std::to_string(h.horizontal_resolution) + " " + std::to_string(h.vertical_resolution));
    b.line("band-marker", h.has_band_marker ? "PCXX" : "absent");
    b.line("bands-recorded", h.bands.size());
    for (const Band& band : h.bands) {
        b.line("band " + std::to_string(band.index),
               "rows " + rows(band.first_row, band.first_row + band.rows - 1) + " offset " +
                   std::to_string(band.offset) + " size " + std::to_string(band.size));
    }
    if (!rle) {
        b.line("check", "not run-length encoded (encoding " + std::to_string(h.encoding) + ")");
        return {b.take(), false};
    }

    const BandCheck check = detail::check_data(h, in);
    b.line("packed-bytes", check.packed_bytes);
    b.line("decoded-bytes", check.decoded_bytes);
    b.line("scan-lines", check.scan_lines);
    b.line("cut-line-bytes", check.cut_line_bytes);
    b.line("data-end", check.ends_inside_packet ? "inside a packet (a count byte without its value)"
                                                : "at a packet boundary");
    const uint64_t all_rows = check.scan_lines + (check.cut_line_bytes > 0 ? 1 : 0);
    const uint64_t recorded = uint64_t{PcxInfo::kRowsPerBand} * h.bands.size();
    std::string unrecorded = "none";
    if (all_rows > recorded)
        unrecorded = rows(recorded, all_rows - 1);
    b.line("rows-not-recorded", unrecorded);
    if (auto verdict = band_verdict(check)) {
        b.line("check", *verdict);
        return {b.take(), false};
    }
    b.line("check", !h.has_band_marker ? "consistent, no band table"
                    : h.bands.empty()  ? "consistent, no band recorded"
                                       : "consistent");
    return {b.take(), true};
}

Report describe_bitmap(ByteReader& in) {
    // Read before anything is written: the first byte tells a cut PCX file.
    const std::span<const uint8_t> first = in.peek(1);
    const bool pcx_like = !first.empty() && first[0] == 0x0A;
    const BitmapInfo info = detail::inspect_bitmap(in);
    Block b;
    b.line("format", "bitmap");
    b.line("header", info.has_header ? "yes" : "no");
    if (info.has_header) {
        b.line("width", info.width);
        b.line("height", info.height);
        b.line("bytes-per-row", info.bytes_per_row);
    } else {
        b.line("width", "none");
        b.line("height", "none");
        b.line("bytes-per-row",
               std::to_string(info.bytes_per_row) + " (at rastpack's default width of 640)");
    }
    b.line("data-bytes", info.data_bytes);
    b.line("complete-rows", info.complete_rows);
    b.line("cut-row-bytes", info.cut_row_bytes);

    std::string verdict;
    if (!info.has_header && info.data_bytes == 0) {
        verdict = "empty file";
    } else if (!info.has_header && pcx_like) {
        verdict = "cut short: begins with 0x0A like a PCX file but holds only " +
                  std::to_string(info.data_bytes) + " of the 128 header bytes";
    } else if (!info.has_header) {
        b.line("check", "consistent, no header (no size to check)");
        return {b.take(), true};
    } else if (info.width == 0 || info.height == 0) {
        verdict = "the header gives a size of " + std::to_string(info.width) + " x " +
                  std::to_string(info.height) + ", which rastpack refuses";
    } else if (info.complete_rows != info.height || info.cut_row_bytes != 0) {
        verdict = "the header gives " + std::to_string(info.height) + " rows, the data holds " +
                  std::to_string(info.complete_rows) + " complete rows";
        if (info.cut_row_bytes != 0)
            verdict += " and a cut row of " + std::to_string(info.cut_row_bytes) + " bytes";
    } else {
        b.line("check", "consistent");
        return {b.take(), true};
    }
    b.line("check", verdict);
    return {b.take(), false};
}

// A failure shows in the stream's error flag, tested once at the end.
void write_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

Report describe(const std::string& name, ByteReader& in) {
    const std::span<const uint8_t> head = in.peek(pcx::kHeaderSize);
    const bool is_pcx = head.size() == pcx::kHeaderSize && head[pcx::kManufacturer] == 0x0A;
    Report r = is_pcx ? describe_pcx(in) : describe_bitmap(in);
    r.text.insert(0, "file: " + name + "\n");
    return r;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        platform::write_stderr(std::string(kUsage) + "\n");
        return 1;
    }
    bool all_good = true;
    bool first_block = true;
    for (const std::string& name : args) {
        std::optional<platform::File> file = platform::open_for_reading(name);
        if (!file) {
            platform::write_stderr("rastinfo: " + name + ": can not open.\n");
            all_good = false;
            continue;
        }
        Report report;
        try {
            ByteReader in(std::move(*file), "rastinfo: " + name + ": read error.");
            report = describe(name, in);
        } catch (const Error& e) {  // GCOVR_EXCL_BR_LINE: anything else (no memory) ends the run
            platform::write_stderr(std::string(e.what()) + "\n");
            all_good = false;
            continue;
        }
        // Blocks are parted by an empty line.
        if (!first_block)
            write_stdout("\n");
        write_stdout(report.text);
        first_block = false;
        all_good = all_good && report.consistent;
    }
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        platform::write_stderr("rastinfo: standard output: write error.\n");
        return 1;
    }
    return all_good ? 0 : 1;
}

}  // namespace rast::rastinfo
