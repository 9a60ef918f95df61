// The properties the fuzz targets check, one function a target. They abort
// with a message on any violation, so libFuzzer records the input; the test
// suite replays the seed corpora and every recorded crasher through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rast::fuzz {

// Arbitrary bytes as a PCX file: rastcrop's output must be exactly what a
// plain byte-at-a-time decoder with the column counter gives.
void check_crop(const uint8_t* data, size_t size);

// Arbitrary image bytes, width and flags: rastpack then rastcrop gives back
// the bitmap header and exactly the image bytes.
void check_round_trip(const uint8_t* data, size_t size);

// Arbitrary rows: the row encoder, fed in arbitrary pieces, writes exactly
// what a plain reference run-length encoder writes.
void check_row_encoder(const uint8_t* data, size_t size);

}  // namespace rast::fuzz
