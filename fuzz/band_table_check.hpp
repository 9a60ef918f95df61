// The property the band-table fuzz target checks (fuzz_band_table.cpp); the
// test suite replays its corpus through it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rast::fuzz {

// The first byte chooses what the rest is. Even: a whole file, any bytes;
// check_bands() and read_rows() must give sizes that fit together and never
// fail but for a short or unusable header. Odd: a 2-byte width, a 2-byte
// first row, a 1-byte count, then image bytes that rastpack packs; the
// file's table must check consistent, and read_rows() must give exactly the
// rows of a full decode, from memory and from a stream alike.
void check_band_table(const uint8_t* data, size_t size);

}  // namespace rast::fuzz
