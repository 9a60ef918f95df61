#include "rastinfo.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "byte_io.hpp"
#include "inspect.hpp"
#include "platform.hpp"
#include "preview.hpp"

#ifndef RAST_VERSION
#define RAST_VERSION "unknown"
#endif

namespace rast::rastinfo {

namespace {

using Kind = Finding::Kind;
using Lines = std::vector<std::pair<std::string, std::string>>;

// A failure shows in the stream's error flag, tested once at the end.
void write_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string num(uint64_t n) {
    return std::to_string(n);
}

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
    return num(first) + "-" + num(last);
}

std::string format_of(const Inspection& r) {
    return r.readable ? r.format : r.format + " (not a file these tools read)";
}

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
        line("band " + num(band.index),
             "rows " + rows(band.first_row, band.first_row + band.rows - 1) + " offset " +
                 num(band.offset) + " size " + num(band.size));
    }
    if (r.bands) {
        const BandCheck& c = *r.bands;
        line("packed-bytes", num(c.packed_bytes));
        line("decoded-bytes", num(c.decoded_bytes));
        line("scan-lines", num(r.data->scan_lines));
        line("cut-line-bytes", num(r.data->cut_line_bytes));
        line("data-end", c.ends_inside_packet ? "inside a packet (a count byte without its value)"
                                              : "at a packet boundary");
        const uint64_t all_rows = r.data->scan_lines + (r.data->cut_line_bytes > 0 ? 1 : 0);
        const uint64_t recorded = uint64_t{PcxInfo::kRowsPerBand} * h.bands.size();
        std::string unrecorded = "none";
        if (all_rows > recorded)
            unrecorded = rows(recorded, all_rows - 1);
        line("rows-not-recorded", unrecorded);
    }
    const CropOutcome& crop = *r.crop;
    if (crop.refused) {
        line("crop", "refused (\"PCX file format error.\")");
    } else {
        line("crop-rows", num(crop.rows));
        line("crop-cut-row-bytes", num(crop.cut_row_bytes));
        line("crop-bytes-per-row", num(crop.bytes_per_row));
        line("crop-output-bytes", num(crop.output_bytes));
    }
    if (h.bits_per_pixel * h.planes == 1) {
        const std::string entries =
            " (palette entry 0 " + rgb(h.palette[0]) + ", entry 1 " + rgb(h.palette[1]) + ")";
        const std::string tools =
            "; rastcrop copies the bits as they are, and a plain bitmap takes 1 as white";
        std::string polarity = "the palette shows both bit values alike" + entries + tools;
        if (r.white_bit == 1)
            polarity = "1 bits are white" + entries + tools + ": the same picture";
        else if (r.white_bit == 0)
            polarity = "0 bits are white" + entries + tools + ": the picture comes out inverted";
        line("polarity", polarity);
    }
}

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

// The facts of the file, each as a line of the block, without its findings.
Lines fact_lines(const Inspection& r) {
    Lines out;
    out.emplace_back("format", format_of(r));
    out.emplace_back("file-bytes", num(r.file_bytes));
    if (r.pcx)
        pcx_lines(r, out);
    else if (r.bitmap && r.format != "empty")
        bitmap_lines(*r.bitmap, out);
    return out;
}

// "2 problems", "1 note"; with `keys`, followed by the keys it counts:
// "1 problem (cut-packet)".
std::string counted_findings(const Inspection& r, Kind kind, const char* what, bool keys) {
    std::string text = num(r.count(kind)) + " " + what;
    if (r.count(kind) != 1)
        text += 's';
    if (keys) {
        std::string list;
        for (const Finding& f : r.findings)
            if (f.kind == kind)
                list.append(list.empty() ? "" : ", ").append(f.key);
        text += " (" + list + ")";
    }
    return text;
}

// "ok", "ok, 1 note", "2 problems, 1 note".
std::string verdict(const Inspection& r, bool keys) {
    std::string v = "ok";
    if (!r.ok())
        v = counted_findings(r, Kind::problem, "problem", keys);
    if (r.count(Kind::note) > 0)
        v += ", " + counted_findings(r, Kind::note, "note", keys);
    return v;
}

std::string text_rest(const Inspection& r) {
    std::string text;
    for (const auto& [key, value] : fact_lines(r))
        text += key + ": " + value + "\n";
    for (const Finding& f : r.findings)
        text += (f.kind == Kind::problem ? "problem " : "note ") + f.key + ": " + f.text + "\n";
    return text + "verdict: " + verdict(r, false) + "\n";
}

std::string brief_line(const std::string& name, const Inspection& r) {
    std::string size;
    if (r.pcx)
        size.append(" ").append(num(r.pcx->width())).append(" x ").append(num(r.pcx->height()));
    else if (r.bitmap && r.bitmap->has_header)
        size.append(" ").append(num(r.bitmap->width)).append(" x ").append(num(r.bitmap->height));
    return name + ": " + format_of(r) + size + ", " + num(r.file_bytes) +
           " bytes: " + verdict(r, true) + "\n";
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string json_findings(const Inspection& r, Kind kind) {
    std::string out = "[";
    for (const Finding& f : r.findings) {
        if (f.kind != kind)
            continue;
        if (out.size() > 1)
            out += ',';
        out += "{\"key\":" + json_string(f.key) + ",\"text\":" + json_string(f.text) + "}";
    }
    return out + "]";
}

std::string json_line(const std::string& name, const Inspection& r) {
    std::string width = "null";
    std::string height = "null";
    if (r.pcx) {
        width = num(r.pcx->width());
        height = num(r.pcx->height());
    } else if (r.bitmap && r.bitmap->has_header) {
        width = num(r.bitmap->width);
        height = num(r.bitmap->height);
    }
    std::string fields = "{";
    for (const auto& [key, value] : fact_lines(r))
        fields.append(fields.size() > 1 ? "," : "")
            .append(json_string(key) + ":" + json_string(value));
    fields += "}";
    return "{\"file\":" + json_string(name) + ",\"format\":" + json_string(r.format) +
           ",\"readable\":" + (r.readable ? "true" : "false") +
           ",\"file_bytes\":" + num(r.file_bytes) + ",\"width\":" + width +
           ",\"height\":" + height + ",\"status\":" + (r.ok() ? "0" : "1") +
           ",\"verdict\":" + json_string(verdict(r, false)) +
           ",\"problems\":" + json_findings(r, Kind::problem) +
           ",\"notes\":" + json_findings(r, Kind::note) + ",\"fields\":" + fields + "}\n";
}

enum class Form { text, brief, json };

struct Options {
    Form form = Form::text;
    size_t preview = 0;  // columns; 0: no preview
    std::vector<std::string> names;
};

// COLUMNS of --preview=COLUMNS: 1 to kMaxPreviewColumns, digits only.
std::optional<size_t> columns(std::string_view text) {
    size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || n > kMaxPreviewColumns)
            return std::nullopt;
        n = 10 * n + static_cast<size_t>(c - '0');
    }
    if (n < 1 || n > kMaxPreviewColumns)
        return std::nullopt;
    return n;
}

// COLUMNS of an argument --preview=COLUMNS.
std::optional<size_t> preview_columns(std::string_view arg) {
    constexpr std::string_view kPrefix = "--preview=";
    if (arg.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    return columns(arg.substr(kPrefix.size()));
}

// The options, or the exit status of a run that ends with them.
std::variant<Options, int> parse(const std::vector<std::string>& args) {
    Options o;
    bool forms = false;
    bool names_only = false;
    for (const std::string& arg : args) {
        if (names_only || arg.size() < 2 || arg[0] != '-') {
            o.names.push_back(arg);
        } else if (arg == "--") {
            names_only = true;
        } else if (arg == "--help") {
            write_stdout(kHelp);
            return 0;
        } else if (arg == "--version") {
            write_stdout("rastinfo " RAST_VERSION "\n");
            return 0;
        } else if (arg == "--brief" && !forms) {
            o.form = Form::brief;
            forms = true;
        } else if (arg == "--json" && !forms) {
            o.form = Form::json;
            forms = true;
        } else if (arg == "--preview" && !forms) {
            o.preview = 80;
            forms = true;
        } else if (const std::optional<size_t> n = preview_columns(arg); n && !forms) {
            o.preview = *n;
            forms = true;
        } else {
            platform::write_stderr(kUsage);
            return 2;
        }
    }
    if (o.names.empty()) {
        platform::write_stderr(kUsage);
        return 1;
    }
    return o;
}

// The name the checks see: standard input has none.
std::string_view file_name(const std::string& name) {
    if (name == "-")
        return {};
    return name;
}

// Writes one file's output; `ok` tells whether it has no problem. A read
// that fails throws Error.
void show(const std::string& name, platform::File file, const Options& o, bool first, bool& ok) {
    const std::string separator = first || o.form != Form::text ? "" : "\n";
    ByteReader in(std::move(file), "rastinfo: " + name + ": read error.");
    if (o.preview > 0) {
        // The picture is drawn as the rows come: the block's first line
        // goes out before it.
        write_stdout(separator + "file: " + name + "\n");
        Preview preview(o.preview, [](const std::string& line) { write_stdout(line); });
        detail::RowSink sink{[&preview](size_t width, int white) { preview.begin(width, white); },
                             [&preview](std::span<const uint8_t> b) { preview.bytes(b); }};
        const Inspection r = detail::inspect(in, file_name(name), &sink);
        preview.finish();
        write_stdout(text_rest(r));
        ok = r.ok();
        return;
    }
    const Inspection r = detail::inspect(in, file_name(name));
    ok = r.ok();
    if (o.form == Form::brief)
        write_stdout(brief_line(name, r));
    else if (o.form == Form::json)
        write_stdout(json_line(name, r));
    else
        write_stdout(separator + "file: " + name + "\n" + text_rest(r));
}

void failed(const std::string& name, const std::string& message, const Options& o) {
    platform::write_stderr(message + "\n");
    if (o.form == Form::json) {
        write_stdout("{\"file\":" + json_string(name) +
                     ",\"error\":" + json_string(message.substr(message.rfind(": ") + 2)) + "}\n");
    }
}

// Writes out what standard output holds: a failure there fails the run.
int finish_stdout(int status) {
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        platform::write_stderr("rastinfo: standard output: write error.\n");
        return 1;
    }
    return status;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    const std::variant<Options, int> parsed = parse(args);
    if (const int* status = std::get_if<int>(&parsed))
        return finish_stdout(*status);
    const Options& o = std::get<Options>(parsed);
    bool all_good = true;
    bool first = true;
    for (const std::string& arg : o.names) {
        for (const std::string& name : platform::expand_wildcards(arg)) {
            std::optional<platform::File> file =
                name == "-" ? platform::standard_input() : platform::open_for_reading(name);
            if (!file) {
                failed(name, "rastinfo: " + name + ": can not open.", o);
                all_good = false;
                continue;
            }
            bool ok = false;
            try {
                show(name, std::move(*file), o, first, ok);
            } catch (const Error& e) {  // GCOVR_EXCL_BR_LINE: any other exception ends the run
                failed(name, e.what(), o);
                all_good = false;
                continue;
            } catch (const std::bad_alloc&) {
                failed(name, "rastinfo: " + name + ": memory not enough.", o);
                all_good = false;
                continue;
            }
            first = false;
            all_good = all_good && ok;
        }
    }
    return finish_stdout(all_good ? 0 : 1);
}

}  // namespace rast::rastinfo
