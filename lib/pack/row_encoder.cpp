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
      row_(row_buffer_size(bytes_per_row)) {}

void RowEncoder::emit_run(uint8_t value, size_t length) {
    row_pos_ =
        static_cast<size_t>(pcx::put_run(row_.data() + row_pos_, value, length) - row_.data());
}

void RowEncoder::write_row() {
    out_.write(row_.data(), row_pos_);
    row_pos_ = 0;
}

// Takes the bytes [p, stop), all of which belong to the current row.
//
// First the pending run may go on. From the byte that breaks it, the tier
// packs every run that ends before the last byte: that one has no successor
// here yet, and its run stays pending, as it may go on in the next call.
void RowEncoder::pack_within_row(const uint8_t* p, const uint8_t* stop) {
    const uint8_t* q = end_of_run(p, stop, run_byte_);
    size_t length = run_length_ + static_cast<size_t>(q - p);
    uint8_t* out = row_.data() + row_pos_;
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
    row_pos_ =
        static_cast<size_t>(pcx::put_run(out, run_byte_, length - run_length_) - row_.data());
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
    while (p != end) {
        if (column_ == bytes_per_row_ + 1) {
            // The row is complete and *p is the first byte of the next one.
            emit_run(run_byte_, run_length_);
            bands_.account_row(row_pos_);
            write_row();
            run_byte_ = *p++;
            run_length_ = 1;
            column_ = 2;
            continue;
        }
        size_t room = bytes_per_row_ + 1 - column_;
        size_t take = std::min(room, static_cast<size_t>(end - p));
        pack_within_row(p, p + take);
        column_ += take;
        p += take;
    }
}

void RowEncoder::finish() {
    emit_run(run_byte_, run_length_);
    size_t packed = row_pos_;
    write_row();
    bands_.account_row(packed);
}

}  // namespace rast
