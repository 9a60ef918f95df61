// Reads the run-length packets of PCX pixel data (lib/format/pcx_packets.hpp)
// from a stream, one packet a call, for random access. Every byte
// sequence is accepted; a count byte of C0 is a packet of nothing. The data
// ends where the file ends: a count byte at the very end announces a run
// that is not there, and that run is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "format/pcx_format.hpp"
#include "io/byte_io.hpp"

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
        pcx::PacketSplitter::Packet packet{};
        for (int byte = in_.get(); byte != ByteReader::kEnd; byte = in_.get()) {
            if (splitter_.feed(static_cast<uint8_t>(byte), packet))
                return Packet{packet.value, packet.count};
        }
        return std::nullopt;
    }

  private:
    ByteReader& in_;
    pcx::PacketSplitter splitter_;
};

}  // namespace rast
