#include "rastcrop.hpp"

#include <array>
#include <cstring>

#include "bitmap_header.hpp"
#include "fatal.hpp"
#include "little_endian.hpp"
#include "names.hpp"
#include "packet_reader.hpp"
#include "pcx_format.hpp"

namespace rast::rastcrop {

namespace {

// Stores packets straight into the output buffer: a literal as one byte, a
// run as 16 copies of the value at once (48 more for a longer one), after
// which the write position moves on by the count. prepare() makes room for
// a piece of packets up front, plus the 63 that a last run may overwrite.
class DirectStore {
  public:
    explicit DirectStore(ByteWriter& out)
        : out_(out), dst_(out.begin_direct(kSlack)), start_(dst_) {}
    ~DirectStore() { out_.end_direct(dst_); }
    DirectStore(const DirectStore&) = delete;
    DirectStore& operator=(const DirectStore&) = delete;

    void prepare(size_t most) {
        if (static_cast<size_t>(out_.direct_end() - dst_) < most + kSlack) {
            suspend();
            dst_ = start_ = out_.begin_direct(most + kSlack);
        }
    }
    void literal(uint8_t value) { *dst_++ = value; }
    void run(uint8_t value, size_t count) {
        std::memset(dst_, value, 16);
        if (count > 16)
            std::memset(dst_ + 16, value, kSlack - 16);
        dst_ += count;
    }
    // For writes that go round the direct store, and after them.
    ByteWriter& suspend() {
        out_.end_direct(dst_);
        written_ += static_cast<size_t>(dst_ - start_);
        start_ = dst_;
        return out_;
    }
    void resume() { dst_ = start_ = out_.begin_direct(kSlack); }
    // Bytes stored so far, up to the last suspend().
    size_t written() const { return written_; }

  private:
    static constexpr size_t kSlack = 64;
    ByteWriter& out_;
    uint8_t* dst_;
    uint8_t* start_;
    size_t written_ = 0;
};

}  // namespace

void ScanLineCropper::place_all(PacketReader& reader, ByteWriter& out) {
    // The state lives in locals: stores through a byte pointer could alias
    // members and force the compiler to reload them after every store.
    const size_t line = line_;
    const size_t keep = keep_;
    size_t column = column_;
    DirectStore store(out);
    if (keep == line) {
        // Every decoded byte is kept (a file without padding, such as
        // rastpack writes): the column only tells where the data ends.
        reader.read_all(store);
        store.suspend();
        column = (column + store.written()) % line;
    } else {
        struct Crop {
            ScanLineCropper& self;
            DirectStore& store;
            size_t& column;
            size_t keep;
            void prepare(size_t most) { store.prepare(most); }
            void literal(uint8_t value) {
                if (column + 1 <= keep) {
                    store.literal(value);
                    ++column;
                    return;
                }
                slow(value, 1);
            }
            void run(uint8_t value, unsigned count) {
                if (column + count <= keep) {
                    store.run(value, count);
                    column += count;
                    return;
                }
                slow(value, count);
            }
            // Into the padding or across a scan line: byte by byte.
            void slow(uint8_t value, unsigned count) {
                self.column_ = column;
                self.place(value, count, store.suspend());
                store.resume();
                column = self.column_;
            }
        } sink{*this, store, column, keep};
        reader.read_all(sink);
    }
    column_ = column;
}

void crop(ByteReader& in, ByteWriter& out) {
    std::array<uint8_t, pcx::kHeaderSize> header{};
    if (in.read(header.data(), header.size()) < header.size())
        fatal("File read error.");
    // Only the encoding is checked: any version, depth or number of planes
    // is read as one plane of one bit per pixel.
    if (header[pcx::kEncoding] != pcx::kRunLengthEncoding)
        fatal("PCX file format error.");

    // Sizes are worked out in 16 bits, as they are stored: modulo 65536.
    const auto width =
        static_cast<uint16_t>(get_le16(&header[pcx::kXmax]) - get_le16(&header[pcx::kXmin]) + 1);
    const auto height =
        static_cast<uint16_t>(get_le16(&header[pcx::kYmax]) - get_le16(&header[pcx::kYmin]) + 1);
    const size_t scan_line_length = get_le16(&header[pcx::kBytesPerLine]);

    const auto bitmap_header = BitmapHeader{width, height}.bytes();
    out.write(bitmap_header.data(), bitmap_header.size());

    // Every packet up to the end of the file is decoded and placed; the
    // height limits nothing.
    ScanLineCropper cropper(bytes_per_row(width), scan_line_length);
    PacketReader reader(in);
    cropper.place_all(reader, out);
}

void run(const std::vector<std::string>& args) {
    if (args.size() != 2)
        fatal(kUsage);
    const std::string input_name = with_default_extension(args[0], ".PCX");
    const std::string output_name = with_default_extension(args[1], ".ICN");
    std::optional<platform::File> input_fd = platform::open_for_reading(input_name);
    if (!input_fd)
        fatal("PCX file not found.");
    if (platform::is_same_file(*input_fd, output_name))
        fatal("input and output are the same file.");
    std::optional<platform::File> output_fd = platform::create_for_writing(output_name);
    if (!output_fd)
        fatal("ICN file can not open.");

    ByteReader in(std::move(*input_fd), "File read error.");
    ByteWriter out(std::move(*output_fd), "ICN file write error.");
    crop(in, out);
    out.close();
}

}  // namespace rast::rastcrop
