// The page's way into the library: a handful of C functions over bytes that
// the page has placed in the module's memory. Each call returns a Result
// that the page reads and then hands back to rt_release(); no call keeps
// anything between calls, and no failure crosses into JavaScript as an
// exception: a rast::Error (or a lack of memory) becomes the Result's error
// text, the message the programs would give.
//
// The report that the page shows beside the image comes from report() below
// and nowhere else: the lines rastinfo prints for the same bytes, and the
// values the page draws from (image size, rows in the data, the band table
// with each band's verdict).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rast/rast.hpp"

namespace {

struct Result {
    std::string error;  // empty: the call succeeded
    std::string text;   // a JSON object, for the calls that describe
    rast::Bytes bytes;  // a file, or decoded rows
};

// ------------------------------------------------------------------ JSON

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Members of one object, written in the order they are added.
class Object {
  public:
    Object& raw(std::string_view key, const std::string& json) {
        text_ += text_.empty() ? "{" : ",";
        text_.append(quoted(key)).append(":").append(json);
        return *this;
    }
    Object& num(std::string_view key, std::uint64_t v) { return raw(key, std::to_string(v)); }
    Object& flag(std::string_view key, bool v) { return raw(key, v ? "true" : "false"); }
    Object& str(std::string_view key, std::string_view v) { return raw(key, quoted(v)); }
    std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

  private:
    std::string text_;
};

std::string array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (out.size() > 1)
            out += ',';
        out += item;
    }
    return out + "]";
}

// ------------------------------------------------------- rastinfo's lines

class Lines {
  public:
    void line(std::string_view key, const std::string& value) {
        items_.push_back(array({quoted(key), quoted(value)}));
    }
    void line(std::string_view key, std::uint64_t value) { line(key, std::to_string(value)); }
    std::string json() const { return array(items_); }

  private:
    std::vector<std::string> items_;
};

std::string hex_byte(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

std::string rgb(const rast::Rgb& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.red, c.green, c.blue);
    return buf;
}

std::string row_range(std::uint64_t first, std::uint64_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
}

std::string band_name(const rast::Band& band) {
    return "band " + std::to_string(band.index) + " (rows " +
           row_range(band.first_row, band.first_row + band.rows - 1) + ")";
}

std::optional<std::string> band_verdict(const rast::BandCheck& check) {
    if (check.consistent())
        return std::nullopt;
    const rast::BandCheck::Entry& e = check.bands[check.first_mismatch];
    std::string v =
        band_name(e.band) + " recorded " + std::to_string(e.band.size) + " bytes, found ";
    if (e.complete)
        return v + std::to_string(e.found_size);
    const std::uint64_t lines = check.scan_lines - e.band.first_row;
    return v + "the data ends after " + std::to_string(lines) + " of its 64 scan lines (" +
           std::to_string(e.found_size) + " bytes)";
}

std::string describe_pcx(std::span<const std::uint8_t> file) {
    const rast::PcxInfo h = rast::read_pcx_header(file);
    Lines b;
    b.line("format", "PCX");
    b.line("manufacturer", hex_byte(h.manufacturer));
    b.line("version", h.version);
    const bool rle = h.encoding == 1;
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
    for (const rast::Rgb& c : h.palette) {
        if (!palette.empty())
            palette += ' ';
        palette += rgb(c);
    }
    b.line("palette", palette);
    b.line("resolution",
           std::to_string(h.horizontal_resolution) + " " + std::to_string(h.vertical_resolution));
    b.line("band-marker", h.has_band_marker ? "PCXX" : "absent");
    b.line("bands-recorded", h.bands.size());
    for (const rast::Band& band : h.bands) {
        b.line("band " + std::to_string(band.index),
               "rows " + row_range(band.first_row, band.first_row + band.rows - 1) + " offset " +
                   std::to_string(band.offset) + " size " + std::to_string(band.size));
    }

    Object image;
    image.num("width", h.width()).num("height", h.height());
    image.num("row_bytes", std::min<std::size_t>(h.bytes_per_row(), h.bytes_per_line));
    if (!rle || h.bytes_per_line == 0) {
        // Nothing to draw: the rows cannot be told apart.
        image.str("undrawable", !rle ? "the data is not run-length encoded"
                                     : "the header gives 0 bytes per line");
    }
    std::vector<std::string> bands;
    bool consistent = false;
    if (!rle) {
        b.line("check", "not run-length encoded (encoding " + std::to_string(h.encoding) + ")");
        for (const rast::Band& band : h.bands) {
            bands.push_back(Object()
                                .num("index", band.index)
                                .num("first_row", band.first_row)
                                .num("rows", band.rows)
                                .num("size", band.size)
                                .flag("checked", false)
                                .done());
        }
    } else {
        const rast::BandCheck check = rast::check_bands(file);
        b.line("packed-bytes", check.packed_bytes);
        b.line("decoded-bytes", check.decoded_bytes);
        b.line("scan-lines", check.scan_lines);
        b.line("cut-line-bytes", check.cut_line_bytes);
        b.line("data-end", check.ends_inside_packet
                               ? "inside a packet (a count byte without its value)"
                               : "at a packet boundary");
        const std::uint64_t all_rows = check.scan_lines + (check.cut_line_bytes > 0 ? 1 : 0);
        const std::uint64_t recorded = std::uint64_t{rast::PcxInfo::kRowsPerBand} * h.bands.size();
        b.line("rows-not-recorded",
               all_rows > recorded ? row_range(recorded, all_rows - 1) : "none");
        if (auto verdict = band_verdict(check)) {
            b.line("check", *verdict);
        } else {
            consistent = true;
            b.line("check", !h.has_band_marker ? "consistent, no band table"
                            : h.bands.empty()  ? "consistent, no band recorded"
                                               : "consistent");
        }
        image.num("rows_in_data", all_rows);
        for (const rast::BandCheck::Entry& e : check.bands) {
            bands.push_back(Object()
                                .num("index", e.band.index)
                                .num("first_row", e.band.first_row)
                                .num("rows", e.band.rows)
                                .num("size", e.band.size)
                                .flag("checked", true)
                                .num("found", e.found_size)
                                .flag("matches", e.matches())
                                .done());
        }
    }
    return Object()
        .str("format", "PCX")
        .flag("consistent", consistent)
        .raw("lines", b.json())
        .raw("image", image.done())
        .raw("bands", array(bands))
        .done();
}

std::string describe_bitmap(std::span<const std::uint8_t> file) {
    const bool pcx_like = !file.empty() && file[0] == 0x0A;
    const rast::BitmapInfo info = rast::inspect_bitmap(file);
    Lines b;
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
    bool consistent = false;
    if (!info.has_header && info.data_bytes == 0) {
        verdict = "empty file";
    } else if (!info.has_header && pcx_like) {
        verdict = "cut short: begins with 0x0A like a PCX file but holds only " +
                  std::to_string(info.data_bytes) + " of the 128 header bytes";
    } else if (!info.has_header) {
        verdict = "consistent, no header (no size to check)";
        consistent = true;
    } else if (info.width == 0 || info.height == 0) {
        verdict = "the header gives a size of " + std::to_string(info.width) + " x " +
                  std::to_string(info.height) + ", which rastpack refuses";
    } else if (info.complete_rows != info.height || info.cut_row_bytes != 0) {
        verdict = "the header gives " + std::to_string(info.height) + " rows, the data holds " +
                  std::to_string(info.complete_rows) + " complete rows";
        if (info.cut_row_bytes != 0)
            verdict += " and a cut row of " + std::to_string(info.cut_row_bytes) + " bytes";
    } else {
        verdict = "consistent";
        consistent = true;
    }
    b.line("check", verdict);
    Object bitmap;
    bitmap.flag("has_header", info.has_header)
        .num("width", info.width)
        .num("height", info.height)
        .num("data_offset", info.has_header ? 8 : 0)
        .num("data_bytes", info.data_bytes);
    return Object()
        .str("format", "bitmap")
        .flag("consistent", consistent)
        .raw("lines", b.json())
        .raw("bitmap", bitmap.done())
        .done();
}

// What the page shows beside the image. A file is taken as PCX when it
// holds at least the 128 header bytes and begins with 0x0A, as rastinfo
// takes it.
std::string report(std::span<const std::uint8_t> file) {
    const bool is_pcx = file.size() >= rast::PcxInfo::kSize && file[0] == 0x0A;
    return is_pcx ? describe_pcx(file) : describe_bitmap(file);
}

// ------------------------------------------------------------- the calls

template <typename Work>
Result* run(Work work) {
    auto result = std::make_unique<Result>();
    try {
        work(*result);
    } catch (const rast::Error& e) {
        result->error = e.what();
    } catch (const std::bad_alloc&) {
        result->error = "memory not enough";
    }
    result->text.shrink_to_fit();
    // The page owns it from here until it calls rt_release().
    return result.release();
}

std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

// A size field's number as the library takes it; one beyond what a long
// holds stays beyond the range the library accepts.
long size_field(double v) {
    constexpr double kLimit = 1e9;
    return static_cast<long>(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE Result* rt_report(const std::uint8_t* data, std::size_t size) {
    return run([&](Result& r) { r.text = report(bytes(data, size)); });
}

// Rows first to first + count - 1 of a PCX file, as rastcrop cuts them;
// `first` is a double because JavaScript numbers are.
EMSCRIPTEN_KEEPALIVE Result* rt_rows(const std::uint8_t* data, std::size_t size, double first,
                                     std::size_t count) {
    return run([&](Result& r) {
        rast::Rows rows =
            rast::read_rows(bytes(data, size), static_cast<std::uint64_t>(first), count);
        r.text = Object()
                     .num("row_bytes", rows.row_bytes)
                     .num("count", rows.count)
                     .num("start_row", rows.start_row)
                     .done();
        r.bytes = std::move(rows.data);
    });
}

EMSCRIPTEN_KEEPALIVE Result* rt_pack(const std::uint8_t* data, std::size_t size, double width,
                                     double height, int reverse) {
    return run([&](Result& r) {
        rast::PackOptions options;
        options.width = size_field(width);
        options.height = size_field(height);
        options.reverse = reverse != 0;
        r.bytes = rast::pack(bytes(data, size), options);
    });
}

EMSCRIPTEN_KEEPALIVE Result* rt_crop(const std::uint8_t* data, std::size_t size) {
    return run([&](Result& r) { r.bytes = rast::crop(bytes(data, size)); });
}

EMSCRIPTEN_KEEPALIVE const char* rt_error(const Result* r) {
    return r->error.c_str();
}
EMSCRIPTEN_KEEPALIVE std::size_t rt_error_size(const Result* r) {
    return r->error.size();
}
EMSCRIPTEN_KEEPALIVE const char* rt_text(const Result* r) {
    return r->text.c_str();
}
EMSCRIPTEN_KEEPALIVE std::size_t rt_text_size(const Result* r) {
    return r->text.size();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* rt_bytes(const Result* r) {
    return r->bytes.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t rt_bytes_size(const Result* r) {
    return r->bytes.size();
}
EMSCRIPTEN_KEEPALIVE void rt_release(Result* r) {
    std::unique_ptr<Result> owned(r);
}

}  // extern "C"
