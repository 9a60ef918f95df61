// What a file is, and every way it departs from a complete file of its
// format. rastpack takes any bytes as a plain bitmap and rastcrop cuts any
// run-length PCX file up as one plane of one bit, so this is the one place
// that says when a file is not what it seems. Everything is worked out in
// one pass over the file, in constant memory.
#include "examine/examine.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "examine/reading.hpp"
#include "examine/text.hpp"
#include "format/bitmap_header.hpp"
#include "format/pcx_format.hpp"
#include "format/scan_lines.hpp"
#include "io/stream_io.hpp"

namespace rast {

namespace detail {

namespace {

using Kind = Finding::Kind;

// The first bytes of the common formats these tools do not read.
struct Signature {
    const char* format;
    // A view, not a C string, so that a signature may hold a zero byte.
    std::string_view bytes;
};
// The TIFF entries give their length because they contain a zero byte: built from the bare
// literal, "MM\0*" would end at the zero and match on "MM" alone. other_format() takes the first
// entry that matches.
constexpr std::array<Signature, 11> kSignatures{{
    {"PNG", std::string_view("\x89PNG\r\n\x1a\n", 8)},
    {"GIF", "GIF87a"},
    {"GIF", "GIF89a"},
    {"TIFF", std::string_view("II*\0", 4)},
    {"TIFF", std::string_view("MM\0*", 4)},
    {"JPEG", "\xFF\xD8\xFF"},
    {"gzip", "\x1F\x8B\x08"},
    {"ZIP", "PK\x03\x04"},
    {"ZIP", "PK\x05\x06"},
    {"ZIP", "PK\x07\x08"},
    {"BMP", "BM"},
}};

// netpbm's formats: "P" and a digit, then white space or a comment.
std::string netpbm_format(std::span<const uint8_t> head) {
    // Three bytes are needed because the byte behind the digit is tested too. Digits outside 1 to
    // 6 are turned away here, which keeps the table index below within range.
    if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6')
        return {};
    const uint8_t after = head[2];
    // Two characters alone are weak evidence, so a file that starts with "P4x" is not taken for
    // netpbm.
    if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '#')
        return {};
    constexpr std::array<const char*, 3> kKinds{"PBM", "PGM", "PPM"};
    const int digit = head[1] - '1';
    // The digits 1 to 3 are the plain kinds and 4 to 6 the raw ones, in the same order. For "P5",
    // digit is 4: 4 % 3 = 1 picks PGM, and 4 is not below 3, so the name is "PGM (raw)".
    return std::string(kKinds[static_cast<size_t>(digit % 3)]) +
           (digit < 3 ? " (plain)" : " (raw)");
}

// Returns an empty string when nothing matches; inspect() then goes on to treat the file as a
// plain bitmap.
std::string other_format(std::span<const uint8_t> head) {
    if (std::string netpbm = netpbm_format(head); !netpbm.empty())
        return netpbm;
    for (const Signature& s : kSignatures) {
        // The size test must come first, since std::equal reads as many bytes from head as the
        // signature has. The cast matters where char is signed: 0x89 would be a negative number
        // there and never equal the byte 0x89.
        if (head.size() >= s.bytes.size() &&
            std::equal(s.bytes.begin(), s.bytes.end(), head.begin(),
                       [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
            return s.format;
        }
    }
    return {};
}

// Compares the last four characters without regard to ASCII case, so "A.PCX" counts. The name
// never decides how a file is read; it only adds a finding when the content turns out not to be
// PCX.
bool named_like_pcx(std::string_view name) {
    if (name.size() < 4)
        return false;
    std::string ext(name.substr(name.size() - 4));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return ext == ".pcx";
}

// Reads to the end of the input, which an empty block signals, and returns the number of bytes
// taken. With a null `rows` the bytes are only counted.
uint64_t drain(ByteReader& in, const RowSink* rows) {
    uint64_t n = 0;
    for (auto block = in.next_block(); !block.empty(); block = in.next_block()) {
        n += block.size();
        if (rows != nullptr)
            rows->bytes(block);
    }
    return n;
}

// ----------------------------------------------------------- PCX data

// A 256-colour palette as it is stored behind the image: 0x0C, 768 bytes.
constexpr size_t kTrailerBytes = 769;
constexpr uint8_t kTrailerMark = 0x0C;

// Walks the packets of the data once: the band check, the file's own scan
// lines, runs that cross them, a palette trailer at the end, and the bytes
// rastcrop writes.
class DataWalk {
  public:
    // The first band's end is worked out in 64 bits: 64 rows of 80 bytes end at decoded byte 5120.
    // It is 0 when the header gives 0 bytes per line, and finish() then reports no first band.
    DataWalk(const PcxInfo& h, const RowSink* rows)
        : bytes_per_line_(h.bytes_per_line),
          first_band_end_(uint64_t{PcxInfo::kRowsPerBand} * h.bytes_per_line),
          rows_(rows),
          bands_(h),
          cutter_(h.bytes_per_row(), h.bytes_per_line) {}

    // All state between bytes lives in the members, so a block may end anywhere, even between a
    // count byte and its value.
    void feed(std::span<const uint8_t> bytes) {
        for (const uint8_t b : bytes)
            byte(b);
    }

    // The decoded bytes; `line` the length of one scan line of the file.
    PcxData finish(uint64_t line) {
        // byte() marks the position in front of each byte, so the one behind the last byte is
        // marked here. boundary_ has a slot to spare for it.
        mark_boundary();
        PcxData d;
        // A line length of 0 leaves both counts at 0 and avoids dividing by it. With 80-byte
        // lines, 200 decoded bytes give 2 whole lines and 40 bytes of a cut one.
        if (line > 0) {
            d.scan_lines = decoded_ / line;
            d.cut_line_bytes = decoded_ % line;
        }
        d.runs_across_lines = runs_across_;
        // Left unset when the data ends before the first band does, so that a partial size is not
        // mistaken for a band's.
        if (first_band_end_ > 0 && decoded_ >= first_band_end_)
            d.first_band_bytes = first_band_bytes_;
        // The slot that would be written next holds the oldest byte, the one 769 back. After 1000
        // bytes, 1000 % 769 = 231, and that slot holds the byte at offset 231, where a trailer
        // would begin.
        if (offset_ >= kTrailerBytes && last_[offset_ % kTrailerBytes] == kTrailerMark) {
            d.palette_trailer = true;
            // The state just in front of the trailer's first byte: how much was decoded by then,
            // and whether a packet was still open.
            const Mark& before = boundary_[(offset_ - kTrailerBytes) % boundary_.size()];
            // The image in front of the trailer is measured only if the trailer starts on a packet
            // start and behind whole scan lines. Otherwise palette_trailer stays set, but
            // scan_lines_before_trailer has no value and the counts stay those of the whole data.
            if (before.decoded != kInside && line > 0 && before.decoded % line == 0) {
                d.scan_lines_before_trailer = before.decoded / line;
                // The palette's bytes were walked as packets too, and the runs they seemed to form
                // are taken out of the count again.
                d.runs_across_lines = before.runs_across;
            }
        }
        return d;
    }

    uint64_t decoded() const { return decoded_; }

    // The band table held against the data walked.
    BandCheck band_check() const { return bands_.finish(splitter_.inside_packet()); }

  private:
    // Marks a position inside a packet. A real decoded count does not get that high, so the two
    // cannot be confused.
    static constexpr uint64_t kInside = ~uint64_t{0};

    // Records the state in front of the byte at offset_, so it has to run before that byte reaches
    // the splitter.
    void mark_boundary() {
        boundary_[offset_ % boundary_.size()] =
            Mark{splitter_.inside_packet() ? kInside : decoded_, runs_across_};
    }

    void byte(uint8_t b) {
        mark_boundary();
        last_[offset_ % kTrailerBytes] = b;
        // Counted before the packet is handled, so that in packet() offset_ already includes the
        // packet's last byte; first_band_bytes_ relies on that.
        ++offset_;
        pcx::PacketSplitter::Packet p{};
        if (splitter_.feed(b, p)) {
            bands_.packet(p);
            // Two bytes mean a count and a value, which is a run even when the count is 1; a
            // literal is a single byte.
            packet(p.count, p.value, p.bytes == 2);
        }
    }

    void packet(unsigned count, uint8_t value, bool run) {
        // Adds the count to the column where the packet starts, so it must come before decoded_
        // moves on. With 80-byte lines, a run of 10 from column 70 ends exactly at the line's end
        // and is not counted; a run of 11 is. A run counts once, however many lines it crosses.
        if (run && bytes_per_line_ > 0 && decoded_ % bytes_per_line_ + count > bytes_per_line_)
            ++runs_across_;
        const bool before_band_end = decoded_ < first_band_end_;
        decoded_ += count;
        // True for one packet only, the one that reaches or passes the end of the first band. The
        // packed size is taken up to the end of that packet, even when its run goes on into the
        // next band.
        if (before_band_end && decoded_ >= first_band_end_)
            first_band_bytes_ = offset_;
        if (rows_ != nullptr)
            place(count, value);
    }

    // The bytes rastcrop writes, cut by its scan-line rule.
    void place(unsigned count, uint8_t value) {
        std::array<uint8_t, pcx::kMaxCount> run{};
        std::fill(run.begin(), run.end(), value);
        // The cutter splits the run into stretches that are kept or dropped. Every byte of a run
        // has the same value, so each stretch can be handed on from the front of the array,
        // whatever its place in the run.
        const auto hand_on = [&](size_t n, bool kept) {
            if (kept)
                rows_->bytes(std::span<const uint8_t>(run.data(), n));
        };
        cutter_.walk(count, hand_on);
    }

    const size_t bytes_per_line_;
    const uint64_t first_band_end_;
    // Null when the caller wants no picture; the packets are then measured but not expanded.
    const RowSink* rows_;
    pcx::PacketSplitter splitter_;  // the one split of the data into packets
    BandMeasure bands_;
    // Told only the count of each packet, so it has to see every packet in order to know the
    // column. It is walked only when there are rows to hand on.
    pcx::ScanLineCutter cutter_;
    uint64_t offset_ = 0;  // data bytes read
    uint64_t decoded_ = 0;
    uint64_t runs_across_ = 0;
    uint64_t first_band_bytes_ = 0;
    std::array<uint8_t, kTrailerBytes> last_{};  // the last bytes read, by offset
    // At each of the last offsets: the bytes decoded (kInside inside a
    // packet) and the runs across scan lines so far.
    struct Mark {
        uint64_t decoded = 0;
        uint64_t runs_across = 0;
    };
    // One slot more than a trailer has bytes, because 769 bytes have 770 positions around them.
    // With 769 slots, the mark finish() sets at the end would overwrite the one in front of the
    // trailer, which it reads next.
    std::array<Mark, kTrailerBytes + 1> boundary_{};
};

// Works out what the crop yields from the total of decoded bytes alone. `decoded` is 0 for a file
// that is not run-length, since its data is not walked.
CropOutcome crop_outcome(const PcxInfo& h, uint64_t decoded) {
    CropOutcome c;
    c.refused = h.encoding != pcx::kRunLengthEncoding;
    c.width = h.width();
    c.height = h.height();
    c.bytes_per_row = h.bytes_per_row();
    const uint64_t row = c.bytes_per_row;
    const uint64_t written = pcx::ScanLineCutter(c.bytes_per_row, h.bytes_per_line).kept(decoded);
    // Without this test a row of 0 bytes would be a division by zero; rows and cut_row_bytes keep
    // their defaults then. With 80-byte rows, 200 bytes written are 2 rows and 40 bytes of a cut
    // one.
    if (row > 0) {
        c.rows = written / row;
        c.cut_row_bytes = static_cast<size_t>(written % row);
    }
    // A refused file yields no output at all, not even the bitmap header.
    c.output_bytes = c.refused ? 0 : BitmapHeader::kSize + written;
    return c;
}

// The verdict on a checked band table: empty when it agrees with the data.
std::string band_mismatch(const BandCheck& check) {
    // Call this only when check.consistent() is false, as data_findings() does: first_mismatch is
    // used as an index without a test.
    const BandCheck::Entry& e = check.bands[check.first_mismatch];
    const Band& b = e.band;
    std::string v = "band " + num(b.index) + " (rows " + num(b.first_row) + "-" +
                    num(b.first_row + b.rows - 1) + ") recorded " + num(b.size) + " bytes, found ";
    if (e.complete)
        return v + num(e.found_size);
    // The scan lines of this band that the data still holds. For the band of rows 64-127 and 100
    // scan lines in all, that is 36.
    const uint64_t lines = check.scan_lines - b.first_row;
    return v + "the data ends after " + num(lines) + " of its 64 scan lines (" + num(e.found_size) +
           " bytes)";
}

// Appends to a vector it does not own, so it must not outlive the Inspection that holds it.
// Findings stay in the order they were raised.
class Findings {
  public:
    explicit Findings(std::vector<Finding>& out) : out_(out) {}
    void problem(std::string key, std::string text) {
        out_.push_back({Kind::problem, std::move(key), std::move(text)});
    }
    void note(std::string key, std::string text) {
        out_.push_back({Kind::note, std::move(key), std::move(text)});
    }

  private:
    std::vector<Finding>& out_;
};

// Bytes that one plane of a row takes: width x bits per pixel, rounded up.
uint64_t line_need(const PcxInfo& h) {
    // Widened before multiplying. A row of 641 pixels at one bit gives (641 + 7) / 8 = 81 bytes.
    return (uint64_t{h.width()} * h.bits_per_pixel + 7) / 8;
}

// The tests are independent, so one header can raise several problems.
void header_findings(const PcxInfo& h, const CropOutcome& crop, Findings& f) {
    if (h.encoding != pcx::kRunLengthEncoding) {
        f.problem("encoding", "encoding is " + num(h.encoding) +
                                  ", not 1 (run-length): rastcrop refuses the file (\"PCX file "
                                  "format error.\")");
    }
    if (h.bits_per_pixel * h.planes != 1) {
        f.problem("depth",
                  counted(h.bits_per_pixel, "bit") + " per pixel in " + counted(h.planes, "plane") +
                      ": rastcrop cuts the data up as one plane of one bit, so it writes " +
                      counted(crop.rows, "row") + " under a header of " +
                      counted(crop.height, "row"));
    }
    if (h.bytes_per_line < line_need(h)) {
        f.problem("bytes-per-line",
                  "bytes per line is " + num(h.bytes_per_line) + ", below the " +
                      counted(line_need(h), "byte") + " a row of " + counted(crop.width, "pixel") +
                      " needs: rastcrop writes every decoded byte, and its rows come out shifted");
    }
    // The 16-bit arithmetic gives 0 in two ways that look different: Xmax one below Xmin, or Xmin
    // 0 with Xmax 65535.
    if (crop.width == 0) {
        f.problem("zero-width", "the width is 0 (Xmax " + num(h.xmax) + " - Xmin " + num(h.xmin) +
                                    " + 1, modulo 65536): rastcrop writes no pixel");
    }
    if (crop.height == 0) {
        f.problem("zero-height", "the height is 0 (Ymax " + num(h.ymax) + " - Ymin " + num(h.ymin) +
                                     " + 1, modulo 65536)");
    }
}

void data_findings(const PcxInfo& h, const BandCheck& check, const PcxData& d, Findings& f) {
    // A cut last line counts as present. With a height of 200, 199 whole lines and a cut one raise
    // no missing-scan-lines, only cut-scan-line below.
    const uint64_t lines = d.scan_lines + (d.cut_line_bytes > 0 ? 1 : 0);
    const uint64_t height = h.height();
    const std::string cut_clause = d.cut_line_bytes > 0 ? " (the last one cut)" : "";
    if (lines < height) {
        f.problem("missing-scan-lines", "the data ends after " + num(lines) + cut_clause + " of " +
                                            num(height) + " scan lines");
    } else if (lines > height) {
        std::string text = "the data holds " + num(lines) + " scan lines" + cut_clause + ", " +
                           num(lines - height) + " more than the height of " + num(height);
        if (d.palette_trailer) {
            text +=
                ": the last 769 bytes are a palette trailer (0x0C and 768 bytes), which "
                "rastcrop decodes as further rows";
            if (d.scan_lines_before_trailer)
                text += "; the data in front of it holds " + num(*d.scan_lines_before_trailer) +
                        " scan lines";
        }
        f.problem("extra-scan-lines", text);
    }
    // A trailer behind whole scan lines explains a cut last one.
    if (d.cut_line_bytes > 0 && !d.scan_lines_before_trailer) {
        // Must be the same length inspect_pcx() passes to DataWalk::finish(), or the bytes held
        // and the bytes expected would not belong together.
        const uint64_t line = std::max<uint64_t>(h.planes, 1) * h.bytes_per_line;
        // Scan lines are numbered from 0, so the count of whole lines is also the number of the
        // cut one.
        f.problem("cut-scan-line", "the last scan line (" + num(d.scan_lines) +
                                       ") is cut: it holds " + num(d.cut_line_bytes) + " of its " +
                                       num(line) + " bytes");
    }
    if (check.ends_inside_packet) {
        f.problem("cut-packet",
                  "the data ends inside a packet: its last byte is a count byte without its value");
    }
    if (!check.consistent())
        f.problem("band-table", band_mismatch(check));

    if (d.runs_across_lines > 0) {
        f.note("runs-across-lines",
               counted(d.runs_across_lines, "run") + (d.runs_across_lines == 1 ? " goes" : " go") +
                   " on from one scan line into the next (rastpack never writes one; rastcrop "
                   "splits them)");
    }
    const uint64_t row = line_need(h);
    // A row of 0 bytes, from a width or depth of 0, would make the whole scan line look like
    // padding.
    if (row > 0 && h.bytes_per_line > row) {
        std::string text = "each scan line holds " +
                           counted(h.bytes_per_line - row, "padding byte") + " behind the " +
                           counted(row, "byte") + " of a row";
        if (h.planes > 1)
            text += " in each plane";
        if (h.bits_per_pixel * h.planes == 1)
            text += "; rastcrop drops them";
        f.note("padding", text);
    }
    // Everything below is about the table's reach, so a file without a table ends here.
    if (!h.has_band_marker) {
        f.note("no-band-table",
               "no band table (no \"PCXX\" at byte 74): a reader decodes from the first row");
        return;
    }
    // A table as rastpack writes it is one of the report's lines
    // (band-reach), not a note: only what departs from it is.
    const BandReach reach = band_reach(h, check);
    if (reach.as_rastpack_writes())
        return;
    const std::string full = counted(reach.full_bands, "full band") + " the data holds";
    std::string text = "the band table records no band";
    if (reach.recorded > 0) {
        // Two recorded bands cover rows 0-127.
        text = "the band table records " + counted(reach.recorded, "band") + ", rows 0-" +
               num(PcxInfo::kRowsPerBand * reach.recorded - 1) + ",";
    }
    if (reach.recorded < reach.full_bands) {
        text += " of the " + full;
        if (reach.recorded == PcxInfo::kBandSlots) {
            // The 16-bit explanation is offered only when no band is recorded and the first one is
            // known to be larger than 65535 bytes. A first band the data does not complete has no
            // size and counts as 0.
            text += ": its " + num(PcxInfo::kBandSlots) + " slots are all taken";
        } else if (reach.recorded == 0 && d.first_band_bytes.value_or(0) > 0xFFFF) {
            text += ": the first band (" + num(*d.first_band_bytes) +
                    " bytes) did not fit its 16-bit slot";
        }
    } else {
        // More than the data holds (at least one): it ends early.
        text += " more than the " + full;
    }
    // The first row behind the recorded bands. With 2 bands recorded and 200 rows, rows 128-199
    // have no entry; a table that reaches past the data adds nothing here.
    const uint64_t covered = PcxInfo::kRowsPerBand * reach.recorded;
    if (reach.rows > covered)
        text += "; rows " + num(covered) + "-" + num(reach.rows - 1) + " have no entry";
    f.note("band-reach", text);
}

// Compares the sums of red, green and blue, and takes the brighter entry as white. Black and white
// give 0 and 765; equal sums give -1.
int white_bit(const PcxInfo& h) {
    auto light = [](const Rgb& c) { return c.red + c.green + c.blue; };
    const int zero = light(h.palette[0]);
    const int one = light(h.palette[1]);
    return one > zero ? 1 : zero > one ? 0 : -1;
}

void polarity_findings(const PcxInfo& h, int white, Findings& f) {
    if (white == 0) {
        f.note("inverted", "the palette shows 0 bits as white (entry 0 " + rgb(h.palette[0]) +
                               ", entry 1 " + rgb(h.palette[1]) +
                               "): rastcrop copies the bits as they are and a plain bitmap "
                               "takes 1 as white, so the picture comes out inverted");
    } else if (white < 0) {
        f.note("palette-alike", "palette entries 0 and 1 are both " + rgb(h.palette[0]) +
                                    ": the file does not say which bit is white; a plain bitmap "
                                    "takes 1 as white");
    }
}

Inspection inspect_pcx(ByteReader& in, const RowSink* rows) {
    Inspection r;
    r.format = "PCX";
    r.readable = true;
    // Takes the header off the stream, so the blocks read next start at the first packet.
    // inspect() has already seen that a whole header is there.
    const PcxInfo h = read_pcx_header(in);
    r.pcx = h;
    Findings f(r.findings);
    uint64_t decoded = 0;
    if (h.encoding == pcx::kRunLengthEncoding) {
        // The sink has to learn the width before any byte arrives, and it hears nothing at all of
        // a file that is not run-length.
        if (rows != nullptr)
            rows->begin(h.width(), white_bit(h));
        // One walk over the packets gives the band check and the rest.
        DataWalk walk(h, rows);
        for (auto block = in.next_block(); !block.empty(); block = in.next_block())
            walk.feed(block);
        // The results are read only after the last block has been fed; the band check also asks
        // whether the data stopped inside a packet.
        r.bands = walk.band_check();
        r.data = walk.finish(std::max<uint64_t>(h.planes, 1) * h.bytes_per_line);
        decoded = walk.decoded();
        r.file_bytes = pcx::kHeaderSize + r.bands->packed_bytes;
    } else {
        // Data in another encoding is read only to learn the file's size.
        r.file_bytes = pcx::kHeaderSize + drain(in, nullptr);
    }
    r.crop = crop_outcome(h, decoded);
    header_findings(h, *r.crop, f);
    // The bands and the data are set together above, so testing one is enough to use both.
    if (r.bands)
        data_findings(h, *r.bands, *r.data, f);
    // Two palette entries tell black from white only when a pixel is a single bit.
    if (h.bits_per_pixel * h.planes == 1) {
        r.white_bit = white_bit(h);
        polarity_findings(h, r.white_bit, f);
    }
    return r;
}

Inspection inspect_bitmap_file(ByteReader& in, std::string_view name, const RowSink* rows) {
    Inspection r;
    r.format = "plain bitmap";
    r.readable = true;
    r.white_bit = 1;
    Findings f(r.findings);
    // Peeked before the header is read, because the message about a misnamed file needs byte 0
    // later on.
    const std::span<const uint8_t> head = in.peek(1);
    const uint8_t first = head.empty() ? 0 : head[0];
    BitmapInfo info = read_bitmap_header(in);
    r.file_bytes = info.has_header ? BitmapHeader::kSize : 0;
    if (rows != nullptr)
        rows->begin(info.width, 1);
    info.data_bytes = drain(in, rows);
    r.file_bytes += info.data_bytes;
    // Needs data_bytes, so it comes after the data has been drained.
    count_rows(info);
    r.bitmap = info;
    if (!info.has_header) {
        // Tested first, so that an empty file named like a PCX file is reported as empty and not
        // by a first byte it does not have.
        if (r.file_bytes == 0) {
            r.format = "empty";
            f.problem("empty", "the file is empty");
            return r;
        }
        // inspect() sends files that start with 0x0A elsewhere, so the byte reported here is
        // always a different one.
        if (named_like_pcx(name)) {
            f.problem("manufacturer",
                      "named like a PCX file, but byte 0 is " + hex_byte(first) + ", not 0x0A");
        }
        f.note("no-header",
               "no bitmap header: any bytes are a plain bitmap without header, and its width is "
               "not recorded (rastpack takes 640 pixels unless -X gives another)");
        return r;
    }
    if (info.width == 0)
        f.problem("zero-width", "the header gives a width of 0, which rastpack refuses");
    if (info.height == 0)
        f.problem("zero-height", "the header gives a height of 0, which rastpack refuses");
    // A size of 0 makes the comparisons of rows below meaningless, so only the zero findings are
    // given.
    if (info.width == 0 || info.height == 0)
        return r;
    if (info.complete_rows < info.height) {
        f.problem("missing-rows", "the header gives " + counted(info.height, "row") +
                                      ", the data holds " + num(info.complete_rows) +
                                      " complete ones");
    } else if (info.complete_rows > info.height) {
        f.problem("extra-rows", "the header gives " + counted(info.height, "row") +
                                    ", the data holds " + num(info.complete_rows));
    }
    // Separate from the row count above: 199 complete rows of 200 and part of another raise both
    // missing-rows and cut-row.
    if (info.cut_row_bytes > 0) {
        f.problem("cut-row", "the last row is cut: it holds " + num(info.cut_row_bytes) +
                                 " of its " + counted(info.bytes_per_row, "byte"));
    }
    return r;
}

}  // namespace

BandReach band_reach(const PcxInfo& header, const BandCheck& check) {
    BandReach r;
    // A cut last line counts as a row: 63 whole lines and a cut one make one full band. 200 rows
    // make 3, and the last 8 rows belong to none.
    r.rows = check.scan_lines + (check.cut_line_bytes > 0 ? 1 : 0);
    r.full_bands = r.rows / PcxInfo::kRowsPerBand;
    r.recorded = header.bands.size();
    return r;
}

// Decides by content, in a fixed order: the PCX manufacturer byte, the bitmap header, the known
// foreign signatures, and a headerless bitmap for all the rest. Peeking leaves the bytes in the
// stream, so the function chosen still reads the file from its start.
Inspection inspect(ByteReader& in, std::string_view name, const RowSink* rows) {
    const std::span<const uint8_t> head = in.peek(pcx::kHeaderSize);
    if (!head.empty() && head[pcx::kManufacturer] == pcx::kManufacturerPcx) {
        // Fewer bytes than asked for mean the file ended, so head.size() is the whole file's size
        // below.
        if (head.size() == pcx::kHeaderSize)
            return inspect_pcx(in, rows);
        Inspection r;
        r.format = "PCX";
        r.readable = true;
        r.file_bytes = head.size();
        r.findings.push_back({Kind::problem, "cut-header",
                              "the file holds " + num(head.size()) +
                                  " of the 128 bytes of a PCX header: rastcrop stops with "
                                  "\"File read error.\""});
        return r;
    }
    // Foreign signatures are tried only when there is no bitmap header, so a file with a valid one
    // is never named after another format.
    if (!BitmapHeader::parse(head)) {
        if (std::string other = other_format(head); !other.empty()) {
            Inspection r;
            r.format = other;
            r.file_bytes = drain(in, nullptr);
            r.findings.push_back(
                {Kind::problem, "format", "a " + other + " file, not a file these tools read"});
            return r;
        }
    }
    return inspect_bitmap_file(in, name, rows);
}

}  // namespace detail

Inspection inspect(std::span<const std::uint8_t> file, std::string_view name) {
    ByteReader in(file);
    return detail::inspect(in, name);
}

Inspection inspect(std::istream& file, std::string_view name) {
    // The reader draws on this source, so it is declared first and destroyed last.
    io::StreamSource in_source(file);
    ByteReader in(in_source);
    return detail::inspect(in, name);
}

}  // namespace rast
