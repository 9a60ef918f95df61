// The packets of PCX run-length data: the one description of the grammar,
// and its writer. The decoded data is the scan lines one after another, each
// `bytes per line` long; only the first byte of a packet tells its kind.
//
//   literal          0xxxxxxx or 10xxxxxx (00..BF)   that byte, once
//   count + value    11nnnnnn (C0..FF), any byte     the value, nnnnnn (0..63) times
//
// The byte after a count byte is always a value byte (C1 C5 is one C5), so a
// byte below C0 always ends its packet. A run of n copies of v is written as
// nothing for n = 0, as v alone for n = 1 and v below C0, otherwise as C0+n v
// for n up to 63, and a longer run as packets of 63 and one for the rest
// (64 = 63 + 1, 126 = 63 + 63). A lone byte from C0 up costs two bytes, so b
// bytes pack to at most 2b.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rast::pcx {

constexpr uint8_t kCountBits = 0xC0;  // 11xxxxxx: a count byte
constexpr uint8_t kCountMask = 0x3F;  // xxnnnnnn: its count
constexpr unsigned kMaxCount = 63;

// The functions sit in an unnamed namespace on purpose: every processor
// tier uses them, each tier's file is compiled for its own instruction set,
// and its own copy keeps the linker from handing one tier's code (say, built
// for AVX2) to another.
namespace {

constexpr bool is_count_byte(uint8_t b) {
    return (b & kCountBits) == kCountBits;
}

// The writer of the grammar, for the row encoder and every tier.
// Appends the packets of `length` (0 or more) copies of `value` at `out`:
// at most 2 * ceil(length / 63) bytes.
inline uint8_t* put_run(uint8_t* out, uint8_t value, size_t length) {
    while (length >= kMaxCount) {
        out[0] = kCountBits | kMaxCount;
        out[1] = value;
        out += 2;
        length -= kMaxCount;
    }
    if (length == 1 && !is_count_byte(value)) {
        *out++ = value;
    } else if (length > 0) {
        out[0] = static_cast<uint8_t>(kCountBits | length);
        out[1] = value;
        out += 2;
    }
    return out;
}

}  // namespace

// The grammar read one byte at a time, for readers that follow each
// packet's place in the data (random access, the band check, the findings
// of inspect()). The tiers decode whole stretches that lie in memory
// instead (lib/kernels/), which is what makes them fast.
class PacketSplitter {
  public:
    struct Packet {
        uint8_t value;
        unsigned count;  // 0 to 63
        unsigned bytes;  // 1 for a literal, 2 for a count and its value
    };

    // Takes the next byte of the data: the packet it completes, or false
    // for a count byte, whose value is the next byte (also across blocks).
    bool feed(uint8_t b, Packet& packet) {
        if (pending_) {
            pending_ = false;
            packet = Packet{b, count_, 2};
            return true;
        }
        if ((b & kCountBits) == kCountBits) {  // a count byte
            pending_ = true;
            count_ = b & kCountMask;
            return false;
        }
        packet = Packet{b, 1, 1};
        return true;
    }

    // The last byte fed was a count byte: a packet is still open.
    bool inside_packet() const { return pending_; }

  private:
    bool pending_ = false;
    unsigned count_ = 0;
};

}  // namespace rast::pcx
