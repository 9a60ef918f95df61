// Packs image bytes into PCX run-length packets, one row at a time.
//
// The packets and how a run is written: lib/format/pcx_packets.hpp. A row
// of b bytes packs to at most 2b bytes: with the tiers' slack, the room
// that a row takes in the writer's buffer, where it is packed in place.
//
// Rows are bytes_per_row bytes of input each, packed on their own: no run
// crosses from one row into the next. The encoder learns that a row has ended
// only when the first byte of the next one arrives; finish() packs the last
// row, also one that the end of the input cut short. When no byte came at all,
// finish() still writes one row: the literal byte 00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"
#include "pack/header_writer.hpp"

namespace rast {

class RowEncoder {
  public:
    // Rows of `bytes_per_row` (1 or more) bytes; each packed row is accounted
    // in `bands` and then written to `out`.
    // The runs within a row are found and packed by `tier`: the processor's
    // best unless a test names one.
    RowEncoder(size_t bytes_per_row, BandTable& bands, ByteWriter& out,
               const kernels::Tier& tier = kernels::best());

    // The room of one packed row: at most twice its bytes, and the tiers may
    // store a little past their last packet. Also the size of the row
    // buffer, the one allocation, where only rows too wide for the writer's
    // direct room are packed.
    static constexpr size_t row_buffer_size(size_t bytes_per_row) {
        return 2 * bytes_per_row + kernels::kSlack;
    }

    // Takes the next image bytes, any number at a time: how the input is
    // split between calls changes no packed byte.
    void encode(std::span<const uint8_t> bytes);
    // Packs, accounts and writes the last row. Called once, after all bytes.
    void finish();

    // A run of `length` copies of `byte`.
    struct Run {
        uint8_t byte;
        size_t length;
    };

  private:
    uint8_t* begin_piece();
    void end_piece(const uint8_t* start, uint8_t* next);
    void end_row();

    const kernels::Tier& tier_;
    size_t bytes_per_row_;
    BandTable& bands_;
    ByteWriter& out_;
    // Rows are packed straight into the writer's buffer when their room fits
    // its direct room; wider ones into row_, which is written out whole.
    size_t row_room_;
    bool direct_;
    std::vector<uint8_t> row_;
    size_t row_packed_ = 0;  // packet bytes of the current row so far
    // 1 before the first byte; then 1 + the bytes of the current row taken.
    size_t column_ = 1;
    // The pending run, taken but not yet packed. It starts as one byte 00,
    // which the first image byte takes over.
    Run run_{0, 1};
};

}  // namespace rast
