// Reads the run-length packets of PCX pixel data, one packet a call.
//
// A byte with both top bits set is a count byte: its low six bits (0 to 63)
// are the count and the next byte, whatever its value, is the value. Any
// other byte is a value of its own, once. Every byte sequence is accepted;
// a count byte of C0 is a packet of nothing. The data ends where the file
// ends: a count byte at the very end announces a run that is not there, and
// that run is dropped.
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
        return Packet{static_cast<uint8_t>(value), first & pcx::kMaxCount};
    }

    // The most input read_all() takes between two calls of sink.prepare().
    static constexpr size_t kPiece = 1024;

    // Hands every packet up to the end of the data to the sink, in order: a
    // literal byte to sink.literal(value), a count byte and its value to
    // sink.run(value, count). These are the packets that read_packet() gives
    // one call at a time, read straight from the stream's buffer. Before each
    // piece of at most kPiece input bytes it calls sink.prepare(n): the
    // packets that follow decode to at most n bytes, so the sink need not
    // check each one.
    template <typename Sink>
    void read_all(Sink&& sink) {
        // A packet of two bytes decodes to at most 63.
        constexpr size_t kMostPerPiece = (kPiece / 2 + 1) * pcx::kMaxCount;
        for (;;) {
            const std::span<const uint8_t> data = in_.buffered(2);
            if (data.size() < 2) {
                // The last byte of the file: a packet of its own, unless it is
                // a count byte whose value byte is missing.
                if (data.size() == 1 && !pcx::is_count_byte(data[0])) {
                    sink.prepare(1);
                    sink.literal(data[0]);
                }
                in_.skip(data.size());
                return;
            }
            const uint8_t* p = data.data();
            const uint8_t* const last = p + data.size() - 1;  // p[1] exists below it
            while (p < last) {
                const uint8_t* const piece_end =
                    static_cast<size_t>(last - p) > kPiece ? p + kPiece : last;
                sink.prepare(kMostPerPiece);
                while (p < piece_end) {
                    const uint8_t first = p[0];
                    if (!pcx::is_count_byte(first)) {
                        sink.literal(first);
                        ++p;
                    } else {
                        sink.run(p[1], first & pcx::kMaxCount);
                        p += 2;
                    }
                }
            }
            in_.skip(static_cast<size_t>(p - data.data()));
        }
    }

  private:
    ByteReader& in_;
};

}  // namespace rast
