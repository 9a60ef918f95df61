#include "pack/row_encoder.hpp"

#include <algorithm>
#include <cstring>

namespace rast {

namespace {

// The first position in [p, stop) whose byte is not `value`, or `stop`; the
// range is never empty. Long runs are scanned eight bytes a word.
inline const uint8_t* end_of_run(const uint8_t* p, const uint8_t* stop, uint8_t value) {
    if (*p != value)
        return p;
    const uint64_t pattern = 0x0101010101010101ULL * value;
    while (stop - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        uint64_t diff = word ^ pattern;
        if (diff != 0) {
            // Little-endian load: the lowest set bit is the first byte that differs.
            return p + (__builtin_ctzll(diff) >> 3);
        }
        p += 8;
    }
    while (p != stop && *p == value)
        ++p;
    return p;
}

// The pending run of `length` copies of run.byte: whole packets of 63 are
// written at once, and run.length keeps what is left.
inline uint8_t* keep_pending(uint8_t* out, RowEncoder::Run& run, size_t length) {
    run.length = length % pcx::kMaxCount;
    return pcx::put_run(out, run.byte, length - run.length);
}

// Takes the bytes [p, stop), which go on the current row after its pending
// run, and returns the end of the packets written from `out`.
//
// First the pending run may go on. From the byte that breaks it, the tier
// packs every run that ends before the last byte: that one has no successor
// here yet, and its run stays pending, as it may go on in the next call.
inline uint8_t* pack_within_row(const kernels::Tier& tier, const uint8_t* p, const uint8_t* stop,
                                uint8_t* out, RowEncoder::Run& run) {
    const uint8_t* q = end_of_run(p, stop, run.byte);
    size_t length = run.length + static_cast<size_t>(q - p);
    if (q != stop) {
        out = pcx::put_run(out, run.byte, length);
        const uint8_t* const last = stop - 1;
        const kernels::PackResult packed = tier.pack_runs(q, last, out);
        out = packed.out;
        run.byte = *last;
        length = static_cast<size_t>(last - packed.start) + 1;
    }
    return keep_pending(out, run, length);
}

// Takes [first, stop), the first bytes of a row: `first` starts a run, so
// the tier packs every run that ends before the last byte from the start,
// long ones too, and the one that holds the last byte stays pending.
inline uint8_t* pack_row_start(const kernels::Tier& tier, const uint8_t* first, const uint8_t* stop,
                               uint8_t* out, RowEncoder::Run& run) {
    const uint8_t* const last = stop - 1;
    const kernels::PackResult packed = tier.pack_runs(first, last, out);
    run.byte = *last;
    return keep_pending(packed.out, run, static_cast<size_t>(last - packed.start) + 1);
}

}  // namespace

RowEncoder::RowEncoder(size_t bytes_per_row, BandTable& bands, ByteWriter& out,
                       const kernels::Tier& tier)
    : tier_(tier),
      bytes_per_row_(bytes_per_row),
      bands_(bands),
      out_(out),
      row_room_(row_buffer_size(bytes_per_row)),
      direct_(row_room_ <= ByteWriter::kDirectRoom),
      row_(row_room_) {}

// Where the next packets of the current row go: room for the whole row,
// whatever part of it is packed already.
uint8_t* RowEncoder::begin_piece() {
    return direct_ ? out_.begin_direct(row_room_) : row_.data() + row_packed_;
}

// Takes the packets from `start` (what begin_piece() gave) to `next`.
void RowEncoder::end_piece(const uint8_t* start, uint8_t* next) {
    row_packed_ += static_cast<size_t>(next - start);
    if (direct_)
        out_.end_direct(next);
}

void RowEncoder::end_row() {
    if (!direct_)
        out_.write(row_.data(), row_packed_);
    bands_.account_row(row_packed_);
    row_packed_ = 0;
}

void RowEncoder::encode(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    if (p == end)
        return;
    // The state in locals for the loop: the packet stores through uint8_t
    // pointers could alias the members, which would be reloaded after each.
    Run run = run_;
    size_t column = column_;
    uint8_t* start = begin_piece();
    uint8_t* out = start;
    while (p != end) {
        if (column == bytes_per_row_ + 1) {
            // The row is complete and *p is the first byte of the next one.
            out = pcx::put_run(out, run.byte, run.length);
            end_piece(start, out);
            end_row();
            start = out = begin_piece();
            column = 1;
        }
        const size_t room = bytes_per_row_ + 1 - column;
        const size_t take = std::min(room, static_cast<size_t>(end - p));
        // A row's first byte starts its first run (the very first byte of
        // all takes over the starting run of one 00).
        out = column == 1 ? pack_row_start(tier_, p, p + take, out, run)
                          : pack_within_row(tier_, p, p + take, out, run);
        column += take;
        p += take;
    }
    end_piece(start, out);
    run_ = run;
    column_ = column;
}

void RowEncoder::finish() {
    uint8_t* const start = begin_piece();
    end_piece(start, pcx::put_run(start, run_.byte, run_.length));
    end_row();
}

}  // namespace rast
