// Reads the run-length packets of PCX pixel data (lib/format/pcx_packets.hpp),
// one packet a call. Random access reads this way because it follows each
// packet's place in the scan lines; the cropper, which needs no packet
// boundaries, decodes whole stretches through the processor tiers. Every byte
// sequence is accepted; a count byte of C0 is a packet of nothing. The data
// ends where the file ends: a count byte at the very end announces a run
// that is not there, and that run is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "byte_io.hpp"
#include "pcx_format.hpp"

namespace rast {

struct Packet {
    uint8_t value = 0;
    unsigned count = 0;  // 0 to 63
};

class PacketReader {
  public:
    explicit PacketReader(ByteReader& in) : in_(in) {}

    // The next packet; empty at the end of the data.
    std::optional<Packet> read_packet() {
        int byte = in_.get();
        if (byte == ByteReader::kEnd)
            return std::nullopt;
        auto first = static_cast<uint8_t>(byte);
        if (!pcx::is_count_byte(first))
            return Packet{first, 1};
        int value = in_.get();
        if (value == ByteReader::kEnd)
            return std::nullopt;
        return Packet{static_cast<uint8_t>(value), static_cast<unsigned>(first & pcx::kCountMask)};
    }

    // The stream the packets come from, for readers of whole blocks.
    ByteReader& stream() { return in_; }

  private:
    ByteReader& in_;
};

}  // namespace rast
