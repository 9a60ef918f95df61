// The inspection of a file over the project's byte streams; rast::inspect()
// (rast/rast.hpp) wraps it around memory and std::istream, rastinfo calls it
// on files and standard input.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "io/byte_io.hpp"
#include "rast/rast.hpp"

namespace rast::detail {

// Receives the rows of the image while the file is read: first its width in
// pixels and the bit value that shows as white (1 for a plain bitmap; -1
// when the palette does not tell), then, in order and in pieces, every byte
// that rastcrop would write behind its bitmap header (for a plain bitmap
// file, every byte behind its header). Nothing comes for a file of another
// format, a cut PCX header or one that is not run-length.
struct RowSink {
    std::function<void(size_t width, int white_bit)> begin;
    std::function<void(std::span<const uint8_t> bytes)> bytes;
};

// How far a band table reaches into the data. rastpack gives a slot to each
// band of 64 rows once its 64th row is written, so the last band, when it
// is not full, never has one; a file whose table records exactly the full
// bands of its data is as rastpack writes it. A table that records fewer
// (all 25 slots taken, a band too large for its 16-bit slot, a slot of 0)
// or more (the data ends early) departs from that.
struct BandReach {
    std::uint64_t rows = 0;        // rows of the data, a cut last one counted
    std::uint64_t full_bands = 0;  // bands of 64 rows among them
    std::uint64_t recorded = 0;    // bands the table records
    bool as_rastpack_writes() const { return recorded == full_bands; }
};
BandReach band_reach(const PcxInfo& header, const BandCheck& check);

// Reads `in` to its end; `rows` may be null.
Inspection inspect(ByteReader& in, std::string_view name, const RowSink* rows = nullptr);

}  // namespace rast::detail
