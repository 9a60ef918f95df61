// The properties the fuzz targets check, one function a target. They abort
// with a message on any violation, so libFuzzer records the input; the test
// suite replays the seed corpora and every recorded crasher through them.
// Each runs on every tier the processor has, each tier's output compared
// byte for byte with the scalar tier's; the forms with a tier check one.
// Part of the input chooses the stream buffer sizes, mostly a few bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

namespace rast::fuzz {

// Arbitrary bytes as a PCX file: rastcrop's output must be exactly what a
// plain byte-at-a-time decoder with the column counter gives.
void check_crop(const uint8_t* data, size_t size);
void check_crop(const kernels::Tier& tier, const uint8_t* data, size_t size);

// Arbitrary image bytes, width and flags: rastpack then rastcrop gives back
// the bitmap header and exactly the image bytes.
void check_round_trip(const uint8_t* data, size_t size);
void check_round_trip(const kernels::Tier& tier, const uint8_t* data, size_t size);

// Arbitrary rows: the row encoder, fed in arbitrary pieces, writes exactly
// what a plain reference run-length encoder writes.
void check_row_encoder(const uint8_t* data, size_t size);
void check_row_encoder(const kernels::Tier& tier, const uint8_t* data, size_t size);

}  // namespace rast::fuzz
