// rastinfo's report on a file (rast::report): the lines of its block, made
// from the inspection, and the same facts as one line or one JSON object.
// rastinfo prints it, the page (web/) shows its lines, the C interface and
// the Python module give it.
#include <string>
#include <utility>
#include <vector>

#include "examine/examine.hpp"
#include "examine/text.hpp"
#include "rast/rast.hpp"

namespace rast {

namespace {

using detail::counted;
using detail::hex_byte;
using detail::json_string;
using detail::num;
using detail::rgb;
using Kind = Finding::Kind;

// Key and value of each line, in order.
using Lines = std::vector<std::pair<std::string, std::string>>;

// Both ends are included, so callers pass the last row itself and must make sure that there is at
// least one row.
std::string rows(uint64_t first, uint64_t last) {
    return num(first) + "-" + num(last);
}

// The band table's reach when it is as rastpack writes it (the note
// band-reach says how a table departs from that).
std::string regular_reach(const detail::BandReach& reach) {
    const std::string as = "as rastpack writes it: ";
    // Has to come first: with no full band, covered would be 0 and covered - 1 would wrap to a
    // huge row number.
    if (reach.full_bands == 0)
        return as + "no full band (the data holds fewer than 64 scan lines), so no slot is taken";
    // Three full bands cover 192 rows, shown as 0-191. If the data holds 200 rows, the text goes
    // on with the last band, rows 192-199; at exactly 192 there is no such band and that part is
    // left out.
    const uint64_t covered = PcxInfo::kRowsPerBand * reach.full_bands;
    std::string text = as + "every full band recorded (" + counted(reach.full_bands, "band") +
                       ", rows " + rows(0, covered - 1) + ")";
    if (reach.rows > covered)
        text += ", the last band (rows " + rows(covered, reach.rows - 1) +
                ") not full and without a slot";
    return text;
}

// Needs r.pcx and r.crop to be set, and r.data whenever r.bands is, as they are used without a
// test. The order of the calls is the order in which the text block and the JSON fields show the
// lines.
void pcx_lines(const Inspection& r, Lines& out) {
    const PcxInfo& h = *r.pcx;
    auto line = [&out](std::string key, std::string value) {
        out.emplace_back(std::move(key), std::move(value));
    };
    line("manufacturer", hex_byte(h.manufacturer));
    line("version", num(h.version));
    line("encoding", num(h.encoding) + (h.encoding == 1 ? " (run-length)" : " (not run-length)"));
    line("bits-per-pixel", num(h.bits_per_pixel));
    line("planes", num(h.planes));
    line("window", num(h.xmin) + " " + num(h.ymin) + " " + num(h.xmax) + " " + num(h.ymax));
    line("width", num(h.width()));
    line("height", num(h.height()));
    line("bytes-per-line", num(h.bytes_per_line));
    line("palette-info", num(h.palette_info));
    std::string palette;
    for (const Rgb& c : h.palette)
        palette.append(palette.empty() ? "" : " ").append(rgb(c));
    line("palette", palette);
    line("resolution", num(h.horizontal_resolution) + " " + num(h.vertical_resolution));
    line("band-marker", h.has_band_marker ? "PCXX" : "absent");
    line("bands-recorded", num(h.bands.size()));
    for (const Band& band : h.bands) {
        // The index is part of the key, so each band has a line of its own. The row range includes
        // its last row, hence the - 1: 64 rows from row 128 are shown as 128-191.
        line("band " + num(band.index),
             "rows " + rows(band.first_row, band.first_row + band.rows - 1) + " offset " +
                 num(band.offset) + " size " + num(band.size));
    }
    // Without a band check, the lines about the data are left out altogether, not shown as zeros.
    if (r.bands) {
        const BandCheck& c = *r.bands;
        line("packed-bytes", num(c.packed_bytes));
        line("decoded-bytes", num(c.decoded_bytes));
        // These two values come from r.data and not from the band check, which has scan line
        // counts of its own; the row range below goes by the band check.
        line("scan-lines", num(r.data->scan_lines));
        line("cut-line-bytes", num(r.data->cut_line_bytes));
        line("data-end", c.ends_inside_packet ? "inside a packet (a count byte without its value)"
                                              : "at a packet boundary");
        // Rows as the band table counts them: bytes per line each.
        const detail::BandReach reach = detail::band_reach(h, c);
        // Two recorded bands reach 128 rows, so data of 200 rows leaves 128-199 unrecorded. When
        // the table reaches as far as the data or further, the value stays "none", which also
        // keeps the range from running backwards.
        const uint64_t recorded = PcxInfo::kRowsPerBand * reach.recorded;
        std::string unrecorded = "none";
        if (reach.rows > recorded)
            unrecorded = rows(recorded, reach.rows - 1);
        line("rows-not-recorded", unrecorded);
        // Written only for a table that is there and regular, which is what the wording of
        // regular_reach() takes for granted.
        if (h.has_band_marker && reach.as_rastpack_writes())
            line("band-reach", regular_reach(reach));
    }
    const CropOutcome& crop = *r.crop;
    // A refused file has no output to measure, so one line with the refusal takes the place of the
    // four counts.
    if (crop.refused) {
        line("crop", "refused (\"PCX file format error.\")");
    } else {
        line("crop-rows", num(crop.rows));
        line("crop-cut-row-bytes", num(crop.cut_row_bytes));
        line("crop-bytes-per-row", num(crop.bytes_per_row));
        line("crop-output-bytes", num(crop.output_bytes));
    }
    // Polarity has a meaning only with a single bit per pixel: the product is 1 just when both
    // factors are 1. Other files get no such line.
    if (h.bits_per_pixel * h.planes == 1) {
        const std::string entries =
            " (palette entry 0 " + rgb(h.palette[0]) + ", entry 1 " + rgb(h.palette[1]) + ")";
        const std::string tools =
            "; rastcrop copies the bits as they are, and a plain bitmap takes 1 as white";
        // Stands when white_bit is neither 0 nor 1, that is, when the palette does not tell which
        // bit value is the white one.
        std::string polarity = "the palette shows both bit values alike" + entries + tools;
        if (r.white_bit == 1)
            polarity = "1 bits are white" + entries + tools + ": the same picture";
        else if (r.white_bit == 0)
            polarity = "0 bits are white" + entries + tools + ": the picture comes out inverted";
        line("polarity", polarity);
    }
}

// Both branches write the same four keys, with "none" for a size that is not known, so a reader of
// the lines finds the same set with or without a header.
void bitmap_lines(const BitmapInfo& b, Lines& out) {
    if (b.has_header) {
        out.emplace_back("header", "yes");
        out.emplace_back("width", num(b.width));
        out.emplace_back("height", num(b.height));
        out.emplace_back("bytes-per-row", num(b.bytes_per_row));
    } else {
        out.emplace_back("header", "no");
        out.emplace_back("width", "none");
        out.emplace_back("height", "none");
        out.emplace_back("bytes-per-row",
                         num(b.bytes_per_row) + " (at rastpack's default width of 640)");
    }
    out.emplace_back("data-bytes", num(b.data_bytes));
    out.emplace_back("complete-rows", num(b.complete_rows));
    out.emplace_back("cut-row-bytes", num(b.cut_row_bytes));
}

// "2 problems", "1 note"; with `keys`, followed by the keys it counts:
// "1 problem (cut-packet)".
std::string counted_findings(const Inspection& r, Kind kind, const char* what, bool keys) {
    std::string text = num(r.count(kind)) + " " + what;
    // Only a count of exactly 1 goes without the s, so 0 would read "0 problems".
    if (r.count(kind) != 1)
        text += 's';
    if (keys) {
        std::string list;
        // Keys keep the order of the findings, and one that was found twice is listed twice.
        for (const Finding& f : r.findings)
            if (f.kind == kind)
                list.append(list.empty() ? "" : ", ").append(f.key);
        text += " (" + list + ")";
    }
    return text;
}

// "PCX", "plain bitmap", "PNG (not a file these tools read)".
std::string format_of(const Inspection& r) {
    return r.readable ? r.format : r.format + " (not a file these tools read)";
}

// The facts of the file, each as a line of the block, without its findings.
Lines fact_lines(const Inspection& r) {
    // Starts with the two facts known for any file. A format with neither a PCX header nor a
    // bitmap behind it ends there, and so does an empty file, even if it has a bitmap value.
    Lines out;
    out.emplace_back("format", format_of(r));
    out.emplace_back("file-bytes", num(r.file_bytes));
    if (r.pcx)
        pcx_lines(r, out);
    else if (r.bitmap && r.format != "empty")
        bitmap_lines(*r.bitmap, out);
    return out;
}

// "ok", "ok, 1 note", "2 problems, 1 note"; with `keys`, each count is
// followed by the keys it counts: "1 problem (cut-packet)".
std::string verdict(const Inspection& r, bool keys) {
    // Problems replace the "ok", while notes are added behind whichever of the two stands there.
    // Notes alone therefore leave a verdict that begins with "ok".
    std::string v = "ok";
    if (!r.ok())
        v = counted_findings(r, Kind::problem, "problem", keys);
    if (r.count(Kind::note) > 0)
        v += ", " + counted_findings(r, Kind::note, "note", keys);
    return v;
}

// Every line of the block behind "file: NAME": the facts of the file, a
// line for each problem ("problem KEY") and note ("note KEY"), the verdict.
Lines report_lines(const Inspection& r) {
    Lines out = fact_lines(r);
    // The prefix keeps the key of a finding apart from the keys of the facts.
    for (const Finding& f : r.findings)
        out.emplace_back((f.kind == Kind::problem ? "problem " : "note ") + f.key, f.text);
    out.emplace_back("verdict", verdict(r, false));
    return out;
}

std::string text_block(const Inspection& r, std::string_view name) {
    std::string text = "file: " + std::string(name) + "\n";
    for (const auto& [key, value] : report_lines(r))
        text += key + ": " + value + "\n";
    return text;
}

// Puts the file on a single line, such as "a.pcx: PCX 640 x 480, 5000 bytes: ok". The size brings
// its own leading space, so it can stay empty when no width and height are known without leaving a
// gap.
std::string brief_line(const Inspection& r, std::string_view name) {
    std::string size;
    if (r.pcx)
        size.append(" ").append(num(r.pcx->width())).append(" x ").append(num(r.pcx->height()));
    else if (r.bitmap && r.bitmap->has_header)
        size.append(" ").append(num(r.bitmap->width)).append(" x ").append(num(r.bitmap->height));
    return std::string(name) + ": " + format_of(r) + size + ", " + num(r.file_bytes) +
           " bytes: " + verdict(r, true) + "\n";
}

std::string json_findings(const Inspection& r, Kind kind) {
    std::string out = "[";
    for (const Finding& f : r.findings) {
        if (f.kind != kind)
            continue;
        // Looks at what has been written, not at the position in the list: findings of the other
        // kind are skipped, so the first one written need not be the first in the list. Only the
        // bracket is there before it.
        if (out.size() > 1)
            out += ',';
        out += "{\"key\":" + json_string(f.key) + ",\"text\":" + json_string(f.text) + "}";
    }
    return out + "]";
}

std::string json_line(const Inspection& r, std::string_view name) {
    // Placed in the output without quotes, so an unknown size is a JSON null and a known one a
    // JSON number.
    std::string width = "null";
    std::string height = "null";
    if (r.pcx) {
        width = num(r.pcx->width());
        height = num(r.pcx->height());
    } else if (r.bitmap && r.bitmap->has_header) {
        width = num(r.bitmap->width);
        height = num(r.bitmap->height);
    }
    // The lines of the text block as one object, without the findings, which have arrays of their
    // own. Its values are all strings: a width is "640" in here and the number 640 at the top
    // level.
    std::string fields = "{";
    for (const auto& [key, value] : fact_lines(r))
        fields.append(fields.size() > 1 ? "," : "")
            .append(json_string(key) + ":" + json_string(value));
    fields += "}";
    // Uses the bare format name, since the readable flag says what format_of() would add in words.
    // The object ends with a newline, so the output of several files has one object a line.
    return "{\"file\":" + json_string(name) + ",\"format\":" + json_string(r.format) +
           ",\"readable\":" + (r.readable ? "true" : "false") +
           ",\"file_bytes\":" + num(r.file_bytes) + ",\"width\":" + width +
           ",\"height\":" + height + ",\"status\":" + (r.ok() ? "0" : "1") +
           ",\"verdict\":" + json_string(verdict(r, false)) +
           ",\"problems\":" + json_findings(r, Kind::problem) +
           ",\"notes\":" + json_findings(r, Kind::note) + ",\"fields\":" + fields + "}\n";
}

}  // namespace

// A form other than brief and json gets the text block.
std::string report(const Inspection& inspection, ReportForm form, std::string_view name) {
    if (form == ReportForm::brief)
        return brief_line(inspection, name);
    if (form == ReportForm::json)
        return json_line(inspection, name);
    return text_block(inspection, name);
}

}  // namespace rast
