// The packet reader: byte strings against the packets they yield.
#include "crop/packet_reader.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace rast {
namespace {

using test::Bytes;
using test::hex;

std::string shown(uint8_t value, unsigned count) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02Xx%u ", value, count);
    return buf;
}

// "value x count" for every packet, then "end".
std::string packets_of(const Bytes& data) {
    ByteReader in{std::span<const uint8_t>(data)};
    PacketReader reader(in);
    std::string out;
    while (auto p = reader.read_packet())
        out += shown(p->value, p->count);
    // The end is final: asking again still gives nothing.
    EXPECT_FALSE(reader.read_packet().has_value());

    return out + "end";
}

TEST(PacketReader, Table) {
    struct {
        const char* data;
        const char* packets;
    } cases[] = {
        {"", "end"},
        {"3F", "3Fx1 end"},
        {"BF", "BFx1 end"},
        {"00", "00x1 end"},
        {"C3 AA", "AAx3 end"},
        {"FF 00", "00x63 end"},
        {"C1 C5", "C5x1 end"},  // the value byte is never a count byte
        {"C5 C5", "C5x5 end"},
        {"C0 55 12", "55x0 12x1 end"},
        {"01 02 C7", "01x1 02x1 end"},  // a count byte at the end is dropped
        {"C7", "end"},
        {"1A 0D 0A FF 1A", "1Ax1 0Dx1 0Ax1 1Ax63 end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packets_of(hex(c.data)), c.packets) << c.data;
}

TEST(PacketReader, ReadsAcrossBufferRefills) {
    // Count bytes that fall on the last byte of a buffer take their value
    // from the next one.
    Bytes data;
    while (data.size() < 3 * ByteReader::kBufferSize) {
        data.push_back(0xC2);
        data.push_back(0x41);
        data.push_back(0x07);
    }
    ByteReader in{std::span<const uint8_t>(data)};
    PacketReader reader(in);
    size_t packets = 0;
    while (auto p = reader.read_packet()) {
        ASSERT_EQ(p->value, packets % 2 == 0 ? 0x41 : 0x07) << packets;
        ASSERT_EQ(p->count, packets % 2 == 0 ? 2u : 1u) << packets;
        ++packets;
    }
    EXPECT_EQ(packets, data.size() / 3 * 2);
}

}  // namespace
}  // namespace rast
