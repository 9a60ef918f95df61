// The page's way into the library: a handful of C functions over bytes that
// the page has placed in the module's memory. Each call returns a Result
// that the page reads and then hands back to rt_release(); no call keeps
// anything between calls, and no failure crosses into JavaScript as an
// exception: a rast::Error (or a lack of memory) becomes the Result's status
// (the C interface's, rast/rast.h) and its text, word for word what
// rast_strerror() gives for it, as C and Python callers see it.
//
// The report that the page shows beside the image comes from report() below
// and nowhere else: the lines rastinfo prints for the same bytes (the
// library's rast::report, which rastinfo prints), and the values the page
// draws from (image size, the rows to draw, the band table with each band's
// verdict). The rows of a PCX file, and the bytes of each, come from
// rt_rows(): read_rows() cuts them by the library's scan-line rule
// (lib/format/scan_lines.hpp), as rastcrop does; the page works none of it
// out.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rast/rast.h"
#include "rast/rast.hpp"

namespace {

struct FreeBlock {
    void operator()(std::uint8_t* p) const { rast_free(p); }
};

struct Result {
    int status = 0;     // 0: the call succeeded; else a rast::ErrorCode
    std::string error;  // rast::error_text(status); empty with status 0
    std::string text;   // a JSON object, for the calls that describe
    rast::Bytes bytes;  // a file, or decoded rows
    // Or the block of a C call (rast_pack, rast_crop), which the library
    // sizes from the input before it writes: no vector growing and copying
    // as the output comes, and no bytes filled before they are written.
    std::unique_ptr<std::uint8_t, FreeBlock> block;
    std::size_t block_size = 0;
};

// ------------------------------------------------------------------ JSON

// Strings quoted as rastinfo's JSON quotes them.
using rast::json_string;

// Members of one object, written in the order they are added.
class Object {
  public:
    Object& raw(std::string_view key, const std::string& json) {
        text_ += text_.empty() ? "{" : ",";
        text_.append(json_string(key)).append(":").append(json);
        return *this;
    }
    Object& num(std::string_view key, std::uint64_t v) { return raw(key, std::to_string(v)); }
    Object& flag(std::string_view key, bool v) { return raw(key, v ? "true" : "false"); }
    Object& str(std::string_view key, std::string_view v) { return raw(key, json_string(v)); }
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

// The lines of rastinfo's block behind "file: NAME" (which the page writes
// with the name it has), each as [key, value]: rast::report, the call that
// rastinfo prints, cut at its newlines and at the first ": " of each line.
// No key holds ": ", and no value a newline.
std::string lines_of(const rast::Inspection& r) {
    const std::string block = rast::report(r, rast::ReportForm::text, {});
    std::vector<std::string> items;
    for (std::size_t at = block.find('\n') + 1; at < block.size();) {
        const std::size_t end = block.find('\n', at);
        const std::string_view line(block.data() + at, end - at);
        const std::size_t colon = line.find(": ");
        items.push_back(
            array({json_string(line.substr(0, colon)), json_string(line.substr(colon + 2))}));
        at = end + 1;
    }
    return array(items);
}

std::string describe_pcx(const rast::Inspection& r) {
    const rast::PcxInfo& h = *r.pcx;
    const bool rle = h.encoding == 1;
    Object image;
    image.num("width", h.width()).num("height", h.height());
    // The rows drawn: those the header gives, and the scan lines of the data
    // beyond them, a cut last one included.
    std::uint64_t rows = h.height();
    if (r.bands)
        rows = std::max(rows, r.bands->scan_lines + (r.bands->cut_line_bytes > 0 ? 1 : 0));
    image.num("rows", rows);
    if (!rle || h.bytes_per_line == 0) {
        // Nothing to draw: the rows cannot be told apart.
        image.str("undrawable", !rle ? "the data is not run-length encoded"
                                     : "the header gives 0 bytes per line");
    }
    std::vector<std::string> bands;
    if (!rle) {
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
        const rast::BandCheck& check = *r.bands;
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
        .flag("consistent", r.ok())
        .raw("lines", lines_of(r))
        .raw("image", image.done())
        .raw("bands", array(bands))
        .done();
}

std::string describe_bitmap(std::span<const std::uint8_t> file, const rast::Inspection& r) {
    const rast::BitmapInfo info = rast::inspect_bitmap(file);
    Object bitmap;
    bitmap.flag("has_header", info.has_header)
        .num("width", info.width)
        .num("height", info.height)
        .num("data_offset", info.has_header ? 8 : 0)
        .num("data_bytes", info.data_bytes);
    return Object()
        .str("format", "bitmap")
        .flag("consistent", r.ok())
        .raw("lines", lines_of(r))
        .raw("bitmap", bitmap.done())
        .done();
}

// What the page shows beside the image: the library's inspection of `file`,
// in rastinfo's lines. A PCX header is drawn as PCX; every other file as a
// plain bitmap, whatever its lines say it is.
std::string report(std::span<const std::uint8_t> file, const rast::Inspection& r) {
    return r.pcx ? describe_pcx(r) : describe_bitmap(file, r);
}

// The JSON of a header's field, or of what follows from them: numbers,
// true or false, and arrays of them (a palette entry as [red, green, blue],
// a band as an object).
template <std::unsigned_integral T>
std::string json(T v) {
    return std::to_string(v);
}
std::string json(bool v) {
    return v ? "true" : "false";
}
std::string json(const rast::Rgb& c) {
    return array({json(c.red), json(c.green), json(c.blue)});
}
std::string json(const rast::Band& band) {
    return Object()
        .num("index", band.index)
        .num("first_row", band.first_row)
        .num("rows", band.rows)
        .num("offset", band.offset)
        .num("size", band.size)
        .done();
}
template <std::ranges::range Items>
std::string json(const Items& items) {
    std::vector<std::string> each;
    for (const auto& item : items)
        each.push_back(json(item));
    return array(each);
}

// Every field of the PCX header, as read_pcx_header() gives it, under its
// name in rast::kPcxFields, and what follows from them.
std::string header(std::span<const std::uint8_t> file) {
    const rast::PcxInfo h = rast::read_pcx_header(file);
    Object fields;
    rast::for_each_pcx_field(
        [&fields](const rast::PcxField& field, const auto& v) { fields.raw(field.name, json(v)); },
        h);
    rast::for_each_pcx_derived(
        h, [&fields](std::string_view name, const auto& v) { fields.raw(name, json(v)); });
    return fields.done();
}

// ------------------------------------------------------------- the calls

// How a refusal is worded: by its status alone, as rast_strerror() gives
// it (the codec's calls), or in the library's sentence, which names the
// number or the name refused, as the C interface gives it through its
// message buffer (the picture call: "threshold 257 is out of range (0 to
// 256)", as Python and rastpicture say it).
enum class Wording { status, sentence };

template <typename Work>
Result* run(Work work, Wording wording = Wording::status) {
    auto result = std::make_unique<Result>();
    const auto failed = [&](rast::ErrorCode code, const char* sentence) {
        result->status = static_cast<int>(code);
        result->error = wording == Wording::sentence ? sentence : rast::error_text(code);
    };
    try {
        work(*result);
    } catch (const rast::Error& e) {
        failed(e.code(), e.what());
    } catch (const std::bad_alloc&) {
        failed(rast::ErrorCode::out_of_memory, rast::error_text(rast::ErrorCode::out_of_memory));
    }
    result->text.shrink_to_fit();
    // The page owns it from here until it calls rt_release().
    return result.release();
}

std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

// A number as the C type T that the library takes holds it: JavaScript
// passes a double, any integer it holds exactly. A number outside T fails
// with `beyond`, as the library fails one outside its range, instead of
// being cut down to one that might pass: a width or height of rast_pack is
// a long, which has 32 bits here where it has 64 natively (C, Python); the
// package refuses, naming it, a number of the picture call that its type
// does not hold (a negative width, a threshold past 32 bits).
template <std::integral T>
T field(double v, rast::ErrorCode beyond) {
    constexpr auto low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<T>::max());
    if (!(v >= low && v <= high))
        throw rast::Error(beyond);
    return static_cast<T>(v);
}

// A count of rows: a size_t where a file's rows can be counted at all. A
// file in the module's memory holds fewer rows than a size_t counts, so a
// count beyond it asks for every row from `first` on, as it would natively.
std::size_t row_count(double v) {
    constexpr auto most = static_cast<double>(std::numeric_limits<std::size_t>::max());
    return v >= most ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(v);
}

// The result of a C call into r's block, or its failure as rast::Error.
template <typename Call>
void into_block(Result& r, Call call) {
    std::uint8_t* out = nullptr;
    const rast_status status = call(&out, &r.block_size);
    if (status != RAST_OK)
        throw rast::Error(static_cast<rast::ErrorCode>(status));
    r.block.reset(out);
}

}  // namespace

extern "C" {

// What the page draws from, and rastinfo's lines, for the file under `name`
// (only its extension is looked at, as rastinfo looks at it).
EMSCRIPTEN_KEEPALIVE Result* rt_report(const std::uint8_t* data, std::size_t size, const char* name,
                                       std::size_t name_size) {
    return run([&](Result& r) {
        const std::span<const std::uint8_t> file = bytes(data, size);
        r.text = report(file, rast::inspect(file, std::string_view(name, name_size)));
    });
}

// rastinfo's report on the file under `name`, in form 0 (the block), 1
// (one line) or 2 (JSON); and what the page draws from, as rt_report(), from
// the same inspection (its lines those of the file under that name).
EMSCRIPTEN_KEEPALIVE Result* rt_inspect(const std::uint8_t* data, std::size_t size,
                                        const char* name, std::size_t name_size, int form) {
    return run([&](Result& r) {
        const std::string_view shown(name, name_size);
        const std::span<const std::uint8_t> file = bytes(data, size);
        const rast::Inspection inspection = rast::inspect(file, shown);
        const rast::ReportForm forms[] = {rast::ReportForm::text, rast::ReportForm::brief,
                                          rast::ReportForm::json};
        const std::string text =
            rast::report(inspection, forms[form < 0 || form > 2 ? 0 : form], shown);
        r.bytes.assign(text.begin(), text.end());
        r.text = report(file, inspection);
    });
}

EMSCRIPTEN_KEEPALIVE Result* rt_header(const std::uint8_t* data, std::size_t size) {
    return run([&](Result& r) { r.text = header(bytes(data, size)); });
}

// Rows first to first + count - 1 of a PCX file, as rastcrop cuts them;
// `first` and `count` are doubles because JavaScript numbers are: integers
// from 0 to 2^53 - 1, which the package checks.
EMSCRIPTEN_KEEPALIVE Result* rt_rows(const std::uint8_t* data, std::size_t size, double first,
                                     double count) {
    return run([&](Result& r) {
        rast::Rows rows =
            rast::read_rows(bytes(data, size), static_cast<std::uint64_t>(first), row_count(count));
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
        const rast_pack_options options{field<long>(width, rast::ErrorCode::width_out_of_range),
                                        field<long>(height, rast::ErrorCode::height_out_of_range),
                                        reverse != 0 ? 1 : 0};
        into_block(r, [&](std::uint8_t** out, std::size_t* out_size) {
            return rast_pack(data, size, &options, out, out_size);
        });
    });
}

EMSCRIPTEN_KEEPALIVE Result* rt_crop(const std::uint8_t* data, std::size_t size) {
    return run([&](Result& r) {
        into_block(r, [&](std::uint8_t** out, std::size_t* out_size) {
            return rast_crop(data, size, out, out_size);
        });
    });
}

// A picture's decoded pixels (width x height x channels bytes, rows top to
// bottom, alpha not premultiplied) to the plain bitmap file of its one bit a
// pixel: rast::picture_bitmap with the settings given, the dithering by
// its name. The text gives the output's size; a refusal is the library's
// sentence.
EMSCRIPTEN_KEEPALIVE Result* rt_picture(const std::uint8_t* pixels, std::size_t size,
                                        const char* dither, std::size_t dither_size, double width,
                                        double height, double channels, double out_width,
                                        double out_height, double threshold, int invert) {
    return run(
        [&](Result& r) {
            using rast::ErrorCode;
            rast::PictureSettings settings;
            settings.width = field<std::uint32_t>(out_width, ErrorCode::width_out_of_range);
            settings.height = field<std::uint32_t>(out_height, ErrorCode::height_out_of_range);
            settings.threshold = field<int>(threshold, ErrorCode::threshold_out_of_range);
            settings.invert = invert != 0;
            const auto w = field<std::uint32_t>(width, ErrorCode::width_out_of_range);
            const auto h = field<std::uint32_t>(height, ErrorCode::height_out_of_range);
            const int c = field<int>(channels, ErrorCode::channels_out_of_range);
            // The sizes, channels and threshold are looked at before the
            // dithering's name, in the library's order.
            const rast::PictureOutput out = rast::picture_output(w, h, c, settings);
            settings.dither = rast::dither_from_name(std::string_view(dither, dither_size));
            r.bytes = rast::picture_bitmap(bytes(pixels, size), w, h, c, settings);
            r.text = Object().num("width", out.width).num("height", out.height).done();
        },
        Wording::sentence);
}

EMSCRIPTEN_KEEPALIVE int rt_status(const Result* r) {
    return r->status;
}

// The plain bitmap file's 8-byte header for a size, as rast::bitmap_header()
// writes it for every language; the sizes are taken as rt_pack() takes them.
EMSCRIPTEN_KEEPALIVE Result* rt_bitmap_header(double width, double height) {
    return run([&](Result& r) {
        const rast::BitmapHeaderBytes header =
            rast::bitmap_header(field<long>(width, rast::ErrorCode::width_out_of_range),
                                field<long>(height, rast::ErrorCode::height_out_of_range));
        r.bytes.assign(header.begin(), header.end());
    });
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
    return r->block ? r->block.get() : r->bytes.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t rt_bytes_size(const Result* r) {
    return r->block ? r->block_size : r->bytes.size();
}
EMSCRIPTEN_KEEPALIVE void rt_release(Result* r) {
    std::unique_ptr<Result> owned(r);
}

}  // extern "C"
