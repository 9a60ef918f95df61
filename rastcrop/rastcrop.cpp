#include "rastcrop.hpp"

#include <array>

#include "bitmap_header.hpp"
#include "fatal.hpp"
#include "little_endian.hpp"
#include "names.hpp"
#include "packet_reader.hpp"
#include "pcx_format.hpp"

namespace rast::rastcrop {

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
    while (std::optional<Packet> packet = reader.read_packet()) {
        cropper.place(packet->value, packet->count, out);
    }
}

void run(const std::vector<std::string>& args) {
    if (args.size() != 2)
        fatal(kUsage);
    const std::string input_name = with_default_extension(args[0], ".PCX");
    const std::string output_name = with_default_extension(args[1], ".ICN");
    std::optional<FileDescriptor> input_fd = open_for_reading(input_name);
    if (!input_fd)
        fatal("PCX file not found.");
    if (is_same_file(*input_fd, output_name))
        fatal("input and output are the same file.");
    std::optional<FileDescriptor> output_fd = create_for_writing(output_name);
    if (!output_fd)
        fatal("ICN file can not open.");

    ByteReader in(std::move(*input_fd), "File read error.");
    ByteWriter out(std::move(*output_fd), "ICN file write error.");
    crop(in, out);
    out.close();
}

}  // namespace rast::rastcrop
