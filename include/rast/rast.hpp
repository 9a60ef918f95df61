// rast: the codec of rastpack and rastcrop as a library.
//
//   pack   a plain bitmap file -> a run-length PCX file with a band table
//   crop   a run-length PCX file -> a plain bitmap file with its header
//   read_pcx_header, inspect_bitmap   the two headers as plain values
//   bitmap_header  the plain bitmap file's header for a size
//   read_rows      rows of a PCX file, found through its band table
//   check_bands    the band table held against the data
//   inspect        every way a file departs from a complete one, and what
//                  rastcrop will make of it
//   report         rastinfo's report on an inspection: text, brief or JSON
//   json_string    a string quoted as that JSON quotes it
//   picture_bitmap, PictureConverter   a picture's 8-bit pixels to a plain
//                  bitmap: grey, resampling, threshold and dithering
//                  (rast/picture.hpp)
//
// Every call that reads a file comes in three forms: over bytes in memory,
// over standard streams, and over a rast::Source and rast::Sink
// (rast/stream.hpp), the contract that the other two are built on and that
// a caller's own input and output implement. Bytes in memory are read
// where they lie, never copied. A stream is a std::istream or std::ostream
// opened in binary mode (std::ios::binary for files): its bytes are taken
// as they are, and the call starts at the stream's current position and
// treats that position as the start of the file. pack() writes the PCX
// header twice, the second time with the band table filled in, so its
// output must be able to go back to where it started (a file or a string
// stream, not a pipe; a Sink's rewind()); read_rows() seeks in its input.
// Reading goes through a buffer: a stream or Source call may read past the
// data it needs, up to the end of the input (read_pcx_header() excepted).
//
// pack() and crop() give exactly the bytes that the programs write, and
// report() exactly what rastinfo prints. Every failure throws rast::Error
// (rast/error.hpp) with its code and a message that says what was wrong.
// rast/rast.h is the same codec for C.
//
// Plain bitmap file: an optional 8-byte header (16-bit little-endian 1, 1,
// width, height), then the rows, top first, (width + 7) / 8 bytes each, eight
// pixels a byte with the leftmost in the top bit; 1 is white.
//
// PCX file as rastpack writes it: the 128-byte header (PcxInfo holds every
// field, kPcxFields gives each one's offset), then the packed rows. With
// the band marker, its table records the packed size of each complete band
// of 64 rows (Band), so read_rows() can start at the band that holds a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rast/error.hpp"
#include "rast/export.hpp"
#include "rast/stream.hpp"

namespace rast {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------ conversion

// What rastpack's -X, -Y and -R say. Width and height count only when the
// input has no bitmap header; a header's size replaces them.
struct PackOptions {
    long width = 640;   // pixels, 1 to 65535
    long height = 200;  // rows, 1 to 65535
    bool reverse = false;
};

RAST_API Bytes pack(std::span<const std::uint8_t> bitmap, const PackOptions& options = {});
RAST_API void pack(std::istream& bitmap, std::ostream& pcx, const PackOptions& options = {});
// Reads `bitmap` to its end and writes the PCX file to `pcx`, which must
// take a rewind(); closes `pcx` at the end. A failure of either, an Error
// the caller's code threw, comes out of the call as it was thrown.
RAST_API void pack(Source& bitmap, Sink& pcx, const PackOptions& options = {});

RAST_API Bytes crop(std::span<const std::uint8_t> pcx);
RAST_API void crop(std::istream& pcx, std::ostream& bitmap);
// Reads `pcx` to its end and writes the bitmap file to `bitmap`, never
// going back; closes `bitmap` at the end.
RAST_API void crop(Source& pcx, Sink& bitmap);

// ------------------------------------------------------------ PCX header

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// One band recorded in the band table.
struct Band {
    unsigned index = 0;           // 0 to 24
    std::uint32_t first_row = 0;  // counted from 0: 64 * index
    std::uint32_t rows = 64;
    std::uint64_t offset = 0;  // where its packets begin, from the start of the file
    std::uint16_t size = 0;    // packed bytes, as recorded
};

// The 128-byte PCX header, every field. 16-bit fields are little-endian in
// the file.
struct PcxInfo {
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kBandSlots = 25;
    static constexpr std::uint32_t kRowsPerBand = 64;

    std::uint8_t manufacturer = 0;                         // byte 0; 0x0A for PCX
    std::uint8_t version = 0;                              // byte 1
    std::uint8_t encoding = 0;                             // byte 2; 1: run-length packets
    std::uint8_t bits_per_pixel = 0;                       // byte 3
    std::uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // bytes 4 to 11
    std::uint16_t horizontal_resolution = 0;               // bytes 12, 13
    std::uint16_t vertical_resolution = 0;                 // bytes 14, 15
    std::array<Rgb, 16> palette{};                         // bytes 16 to 63
    std::uint8_t reserved = 0;                             // byte 64
    std::uint8_t planes = 0;                               // byte 65
    std::uint16_t bytes_per_line = 0;                      // bytes 66, 67
    std::uint16_t palette_info = 0;                        // bytes 68, 69
    std::array<std::uint8_t, 4> filler{};                  // bytes 70 to 73
    bool has_band_marker = false;                          // "PCXX" at byte 74
    std::array<std::uint16_t, kBandSlots> band_slots{};    // bytes 78 to 127, as stored
    std::vector<Band> bands;  // the recorded bands: with the marker, the slots up to the first 0

    // As rastcrop works them out: modulo 65536.
    std::uint16_t width() const { return static_cast<std::uint16_t>(xmax - xmin + 1); }
    std::uint16_t height() const { return static_cast<std::uint16_t>(ymax - ymin + 1); }
    // Bytes that hold one row of the width: (width + 7) / 8.
    std::size_t bytes_per_row() const { return (std::size_t{width()} + 7) / 8; }
};

// The header's fields, once, in the order of the file: each one's name
// (PcxInfo's member, rast_pcx_header's in rast/rast.h, the Python module's
// Header and the page's key), byte offset, size in bytes and how its bytes
// are read. The library reads and hands on every field through this list
// (kPcxFields, for_each_pcx_field); tests/pcx_fields_test.py holds the
// other languages' own lists against it.
//
// RAST_PCX_FIELDS(X) calls X(name, offset, size, kind) once for each field.
#define RAST_PCX_FIELDS(X)                \
    X(manufacturer, 0, 1, byte)           \
    X(version, 1, 1, byte)                \
    X(encoding, 2, 1, byte)               \
    X(bits_per_pixel, 3, 1, byte)         \
    X(xmin, 4, 2, word)                   \
    X(ymin, 6, 2, word)                   \
    X(xmax, 8, 2, word)                   \
    X(ymax, 10, 2, word)                  \
    X(horizontal_resolution, 12, 2, word) \
    X(vertical_resolution, 14, 2, word)   \
    X(palette, 16, 48, palette)           \
    X(reserved, 64, 1, byte)              \
    X(planes, 65, 1, byte)                \
    X(bytes_per_line, 66, 2, word)        \
    X(palette_info, 68, 2, word)          \
    X(filler, 70, 4, bytes)               \
    X(has_band_marker, 74, 4, marker)     \
    X(band_slots, 78, 50, words)

enum class PcxFieldKind {
    byte,     // one byte
    word,     // 16 bits, little-endian
    palette,  // 16 entries of three bytes: red, green, blue
    bytes,    // bytes as they are
    marker,   // the band marker "PCXX", there or not
    words,    // 16-bit little-endian values one after the other
};

struct PcxField {
    std::string_view name;
    std::size_t offset = 0;
    std::size_t size = 0;
    PcxFieldKind kind = PcxFieldKind::byte;
};

#define RAST_PCX_FIELD_ENTRY_(name, offset, size, kind) \
    PcxField{#name, offset, size, PcxFieldKind::kind},
inline constexpr std::array kPcxFields{RAST_PCX_FIELDS(RAST_PCX_FIELD_ENTRY_)};
#undef RAST_PCX_FIELD_ENTRY_

// The fields lie one behind the other and fill the header.
static_assert([] {
    std::size_t at = 0;
    for (const PcxField& field : kPcxFields) {
        if (field.offset != at)
            return false;
        at += field.size;
    }
    return at == PcxInfo::kSize;
}());

// Calls visit(field, header.member...) for each field of kPcxFields in
// turn, with the member of that name of each header given: a PcxInfo, or a
// struct whose members carry the same names (rast_pcx_header).
template <typename Visit, typename... Headers>
constexpr void for_each_pcx_field(Visit&& visit, Headers&... headers) {
    std::size_t k = 0;
#define RAST_PCX_FIELD_VISIT_(name, offset, size, kind) visit(kPcxFields[k++], headers.name...);
    RAST_PCX_FIELDS(RAST_PCX_FIELD_VISIT_)
#undef RAST_PCX_FIELD_VISIT_
}

// Calls visit(name, value) for what follows from the fields, in the order
// in which every form of the header gives it behind them.
template <typename Visit>
void for_each_pcx_derived(const PcxInfo& header, Visit&& visit) {
    visit(std::string_view("bands"), header.bands);
    visit(std::string_view("width"), header.width());
    visit(std::string_view("height"), header.height());
    visit(std::string_view("bytes_per_row"), header.bytes_per_row());
}

// Parses the first 128 bytes of `file` (more may be given and are ignored).
RAST_API PcxInfo read_pcx_header(std::span<const std::uint8_t> file);
// Reads the first 128 bytes of the stream and nothing behind them.
RAST_API PcxInfo read_pcx_header(std::istream& file);
// Reads the first 128 bytes of the source: one read() of at most 128 at a
// time, and nothing behind them.
RAST_API PcxInfo read_pcx_header(Source& file);

// ------------------------------------------------------- plain bitmap file

struct BitmapInfo {
    bool has_header = false;
    // From the header; without one, the sizes rastpack takes by default.
    std::uint16_t width = 640;
    std::uint16_t height = 200;
    std::size_t bytes_per_row = 80;
    std::uint64_t data_bytes = 0;     // behind the header, to the end of the file
    std::uint64_t complete_rows = 0;  // data_bytes / bytes_per_row
    std::size_t cut_row_bytes = 0;    // bytes of a last, incomplete row; 0 when none
};

// Reads the whole file (the stream to its end) in constant memory.
RAST_API BitmapInfo inspect_bitmap(std::span<const std::uint8_t> file);
RAST_API BitmapInfo inspect_bitmap(std::istream& file);
RAST_API BitmapInfo inspect_bitmap(Source& file);

// The 8-byte header of a plain bitmap file of `width` x `height` pixels:
// 16-bit little-endian 1, 1, width, height; the one writer of it for every
// language (rast_bitmap_header() in C, rasttools.bitmap_header() in Python,
// bitmapHeader() in JavaScript). The sizes are those pack() takes, 1 to
// 65535 each; any other throws Error as pack() refuses it
// (width_out_of_range, width_zero, height_out_of_range), the size as its
// value() and error_text() of its code as its text, which every language
// gives alike.
inline constexpr std::size_t kBitmapHeaderSize = 8;
using BitmapHeaderBytes = std::array<std::uint8_t, kBitmapHeaderSize>;
RAST_API BitmapHeaderBytes bitmap_header(long width, long height);

// ------------------------------------------------------------ random access

// Rows of a PCX file as rastcrop writes them: scan line r is decoded bytes
// r * L to r * L + L - 1 (L = bytes per line), and its row is the first
// min(bytes per row, L) of them.
struct Rows {
    std::size_t row_bytes = 0;  // min(bytes per row, bytes per line)
    std::size_t count = 0;      // rows in `data`, the last one possibly cut short
    Bytes data;                 // the rows, one directly after the other
    // Where decoding began: the start of the band that holds the first row
    // when the band table reaches it, otherwise the start of the last band
    // it gives (row 0 at offset 128 without a table).
    std::uint32_t start_row = 0;
    std::uint64_t start_offset = 0;
};

// Rows first to first + count - 1 (counted from 0). Fewer rows come back
// when the data ends first, none when it ends before `first`. The band
// table is trusted; check_bands() tells whether it can be. Throws for a
// header that is not run-length (encoding other than 1) or has 0 bytes per
// line.
RAST_API Rows read_rows(std::span<const std::uint8_t> file, std::uint64_t first, std::size_t count);
// The stream must be able to seek.
RAST_API Rows read_rows(std::istream& file, std::uint64_t first, std::size_t count);
// From the source's current position, which counts as the start of the
// file: its header, then the band that holds row `first`. A source that
// cannot tell its position or get to the band throws Error
// (input_not_seekable), unless the band lies behind its end (no rows).
RAST_API Rows read_rows(SeekableSource& file, std::uint64_t first, std::size_t count);

// ---------------------------------------------------------- band-table check

struct BandCheck {
    struct Entry {
        Band band;                     // as recorded
        std::uint64_t found_size = 0;  // packed bytes its 64 scan lines took in the data
        bool complete = true;          // false: the data ended before its 64th scan line
        // The data ends inside its 64th scan line: the last row of the file
        // was cut short, as rastpack writes a last row that its input cut.
        bool last_line_cut = false;
        bool matches() const { return (complete || last_line_cut) && found_size == band.size; }
    };
    bool has_table = false;    // the band marker is there
    std::vector<Entry> bands;  // every recorded band, in order
    // Index into `bands` of the first band that does not match; equal to
    // bands.size() when all do.
    std::size_t first_mismatch = 0;
    bool consistent() const { return first_mismatch == bands.size(); }

    // The data behind the header, decoded to its end.
    std::uint64_t packed_bytes = 0;
    std::uint64_t decoded_bytes = 0;
    std::uint64_t scan_lines = 0;     // complete ones; 0 when bytes per line is 0
    std::size_t cut_line_bytes = 0;   // bytes of a last, incomplete scan line
    bool ends_inside_packet = false;  // the last byte is a count byte without its value
};

// Decodes the data once, from the end of the header to the end of the file,
// in constant memory: bands are measured one after another, band k from
// where band k - 1 ended, each up to and including the packet that
// completes its 64th scan line, or to the end of the data when that ends
// inside the 64th scan line. A file without the band marker has no table
// and is consistent. Throws for a file shorter than its header.
RAST_API BandCheck check_bands(std::span<const std::uint8_t> file);
RAST_API BandCheck check_bands(std::istream& file);
RAST_API BandCheck check_bands(Source& file);

// ---------------------------------------------------------------- inspection

// One way a file departs from a complete file of its format. A problem
// means the tools will not give what the file seems to hold; a note is worth
// knowing but changes nothing.
struct Finding {
    enum class Kind { problem, note };
    Kind kind = Kind::problem;
    std::string key;   // stable, lower case with hyphens: a script matches on it
    std::string text;  // one English sentence, without a full stop
};

// What rastcrop writes from a PCX file.
struct CropOutcome {
    bool refused = false;  // it stops with "PCX file format error." (encoding not 1)
    // Its bitmap header: the PCX header's width and height, modulo 65536.
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::size_t bytes_per_row = 0;   // (width + 7) / 8
    std::uint64_t rows = 0;          // complete rows behind the bitmap header
    std::size_t cut_row_bytes = 0;   // bytes of a last, incomplete row
    std::uint64_t output_bytes = 0;  // the whole file, its 8-byte header included
};

// The data of a run-length PCX file, decoded to its end, in the file's own
// scan lines: planes x bytes per line decoded bytes each.
struct PcxData {
    std::uint64_t scan_lines = 0;      // complete ones; 0 when the line length is 0
    std::uint64_t cut_line_bytes = 0;  // bytes of a last, incomplete one
    // Runs that go on from one scan line (of bytes per line) into the next;
    // in front of a palette trailer, when the file has one.
    std::uint64_t runs_across_lines = 0;
    // The last 769 bytes are 0x0C and 768 bytes of colours, as a 256-colour
    // palette is stored behind the image; scan_lines_before_trailer counts
    // the scan lines of the data in front of it (when a packet ends there
    // and they are whole).
    bool palette_trailer = false;
    std::optional<std::uint64_t> scan_lines_before_trailer;
    // Packed size of scan lines 0 to 63 (of bytes per line each), when the
    // data holds them: the size that slot 0 of the band table would hold.
    std::optional<std::uint64_t> first_band_bytes;
};

struct Inspection {
    // What the content says the file is: "PCX", "plain bitmap", "empty",
    // or another format recognised by its signature ("PNG", "PBM (raw)").
    std::string format;
    bool readable = false;  // a file these tools read (PCX or plain bitmap)
    std::uint64_t file_bytes = 0;

    std::optional<PcxInfo> pcx;        // the PCX header, when the file holds one
    std::optional<BandCheck> bands;    // its band table against the data (run-length only)
    std::optional<PcxData> data;       // its data decoded (run-length only)
    std::optional<CropOutcome> crop;   // what rastcrop makes of a PCX file
    std::optional<BitmapInfo> bitmap;  // a plain bitmap file

    // For a file of one bit per pixel: the bit value that its palette shows
    // as white (a plain bitmap: 1); -1 when both palette entries look alike.
    int white_bit = -1;

    std::vector<Finding> findings;  // problems and notes, in the order found
    std::size_t count(Finding::Kind kind) const {
        std::size_t n = 0;
        for (const Finding& f : findings)
            n += f.kind == kind ? 1 : 0;
        return n;
    }
    bool ok() const { return count(Finding::Kind::problem) == 0; }
};

// Reads the whole file (the stream to its end) once, in constant memory, and
// says what it is and every way it departs from a complete file: no file
// makes it fail. `name` is only looked at for its extension (a file named
// like a PCX file that is none). The stream form throws Error when reading
// fails.
RAST_API Inspection inspect(std::span<const std::uint8_t> file, std::string_view name = {});
RAST_API Inspection inspect(std::istream& file, std::string_view name = {});
RAST_API Inspection inspect(Source& file, std::string_view name = {});

// Receives the image while inspect() reads the file, as rastinfo's preview
// draws it: first begin() with its width in pixels and the bit value that
// shows as white (1 for a plain bitmap; -1 when the palette does not
// tell), then bytes(), in order and in pieces, with every byte that
// rastcrop would write behind its bitmap header (for a plain bitmap file,
// every byte behind its header). Nothing comes for a file of another
// format, a cut PCX header or one that is not run-length.
class RAST_API RowReceiver {
  public:
    virtual ~RowReceiver() = default;
    virtual void begin(std::size_t width, int white_bit) = 0;
    virtual void bytes(std::span<const std::uint8_t> bytes) = 0;
};

// inspect() that hands the image to `rows` while it reads.
RAST_API Inspection inspect(Source& file, std::string_view name, RowReceiver& rows);

// -------------------------------------------------------------------- report

// The three forms of rastinfo's report on a file.
enum class ReportForm {
    // The block: the line "file: NAME", then a "key: value" line for each
    // fact of the file, one for each finding ("problem KEY", "note KEY")
    // and the verdict ("ok", "1 problem, 2 notes").
    text,
    // One line: "NAME: FORMAT[ W x H], N bytes: VERDICT", each count of the
    // verdict followed by the keys it counts.
    brief,
    // One JSON object on one line: file, format, readable, file_bytes,
    // width, height (null for none), status (0 or 1), verdict, problems,
    // notes ([{"key", "text"}]) and fields (the facts of the text block).
    json,
};

// What rastinfo prints for a file with this inspection, byte for byte
// (rastinfo parts the blocks of several files with an empty line; the
// report itself ends with its last line's newline). `name` is the name it
// shows; inspect() takes the one that its extension is looked at in.
RAST_API std::string report(const Inspection& inspection, ReportForm form, std::string_view name);

// `text` as a JSON string, in its quotes, as the JSON report quotes every
// string: " and \ escaped, control characters as \u00XX, every other byte
// as it is. For JSON of the caller's own around the report's strings.
RAST_API std::string json_string(std::string_view text);

}  // namespace rast

// From a picture's 8-bit pixels to a plain bitmap: rast/picture.hpp.
#include "rast/picture.hpp"
