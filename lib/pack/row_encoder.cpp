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

// Takes the bytes [p, stop), all of which belong to the current row, and
// returns the end of the packets written from `out`.
//
// First the pending run may go on. From the byte that breaks it, the tier
// packs every run that ends before the last byte: that one has no successor
// here yet, and its run stays pending, as it may go on in the next call.
uint8_t* RowEncoder::pack_within_row(const uint8_t* p, const uint8_t* stop, uint8_t* out) {
    const uint8_t* q = end_of_run(p, stop, run_byte_);
    size_t length = run_length_ + static_cast<size_t>(q - p);
    if (q != stop) {
        out = pcx::put_run(out, run_byte_, length);
        const uint8_t* const last = stop - 1;
        const kernels::PackResult packed = tier_.pack_runs(q, last, out);
        out = packed.out;
        run_byte_ = *last;
        length = static_cast<size_t>(last - packed.start) + 1;
    }
    // A pending run that reaches 63 is packed at once.
    run_length_ = length % pcx::kMaxCount;
    return pcx::put_run(out, run_byte_, length - run_length_);
}

void RowEncoder::encode(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    if (p == end)
        return;
    if (column_ == 1) {
        // The very first byte takes over the starting run of one 00.
        run_byte_ = *p++;
        column_ = 2;
    }
    uint8_t* start = begin_piece();
    uint8_t* out = start;
    while (p != end) {
        if (column_ == bytes_per_row_ + 1) {
            // The row is complete and *p is the first byte of the next one.
            out = pcx::put_run(out, run_byte_, run_length_);
            end_piece(start, out);
            end_row();
            start = out = begin_piece();
            run_byte_ = *p++;
            run_length_ = 1;
            column_ = 2;
            continue;
        }
        size_t room = bytes_per_row_ + 1 - column_;
        size_t take = std::min(room, static_cast<size_t>(end - p));
        out = pack_within_row(p, p + take, out);
        column_ += take;
        p += take;
    }
    end_piece(start, out);
}

void RowEncoder::finish() {
    uint8_t* const start = begin_piece();
    end_piece(start, pcx::put_run(start, run_byte_, run_length_));
    end_row();
}

}  // namespace rast
