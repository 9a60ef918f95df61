// The public calls over a caller's own rast::Source and rast::Sink
// (rast/stream.hpp), as a user of the library writes them: the same bytes
// as the span calls, the sink used as its contract says, and every Error
// that the caller's code throws coming out of the call as it was thrown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "rast/rast.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

Bytes image(size_t size, unsigned seed) {
    Bytes out(size);
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (x >> 16) % 3 == 0 ? static_cast<uint8_t>(x >> 20) : i > 0 ? out[i - 1] : 0xC5;
    }
    return out;
}

// Hands out `data` a few bytes a read (1 to 7 in turn), never in place;
// after `fail_after` bytes, a read throws `failure`.
class ChunkSource : public SeekableSource {
  public:
    explicit ChunkSource(Bytes data) : data_(std::move(data)) {}
    size_t read(uint8_t* dst, size_t capacity) override {
        ++reads_;
        if (failure_ && pos_ >= fail_after_)
            throw *failure_;
        const size_t n = std::min({capacity, data_.size() - pos_, 1 + reads_ % 7});
        if (n > 0)
            std::memcpy(dst, data_.data() + pos_, n);
        pos_ += n;
        taken_ = std::max(taken_, pos_);
        return n;
    }
    std::optional<uint64_t> tell() override { return pos_; }
    bool seek(uint64_t position) override {
        if (position > data_.size())
            return false;
        pos_ = static_cast<size_t>(position);
        return true;
    }
    std::optional<uint64_t> seek_to_end() override {
        pos_ = data_.size();
        return pos_;
    }
    void fail_after(size_t bytes, const Error& failure) {
        fail_after_ = bytes;
        failure_ = failure;
    }
    size_t taken() const { return taken_; }

  private:
    Bytes data_;
    size_t pos_ = 0;
    size_t reads_ = 0;
    size_t taken_ = 0;  // the furthest any read reached
    size_t fail_after_ = 0;
    std::optional<Error> failure_;
};

// Records the output as a file would hold it, and how the sink was used.
// Without `can_rewind`, rewind() is the contract's default.
class RecordingSink : public Sink {
  public:
    Bytes bytes;
    int rewinds = 0;
    int closes = 0;
    bool written_after_close = false;

    void write(const uint8_t* data, size_t size) override {
        written_after_close = written_after_close || closes > 0;
        if (fail_at_ > 0 && written_ + size >= fail_at_)
            throw Error(ErrorCode::write_failed, 42, "the caller's disk is full");
        const size_t over = std::min(size, bytes.size() - pos_);
        if (over > 0)
            std::memcpy(bytes.data() + pos_, data, over);
        bytes.insert(bytes.end(), data + over, data + size);
        pos_ += size;
        written_ += size;
    }
    void close() override { ++closes; }
    void fail_at(size_t byte) { fail_at_ = byte; }

  protected:
    void go_back() {
        ++rewinds;
        pos_ = 0;
    }

  private:
    size_t pos_ = 0;
    size_t written_ = 0;
    size_t fail_at_ = 0;
};

class RewindingSink final : public RecordingSink {
  public:
    void rewind() override { go_back(); }
};

TEST(CallersStreams, PackAndCropGiveTheBytesOfTheSpanCalls) {
    const Bytes sample = test::read_file(SAMPLE_ICN);
    const struct {
        const char* what;
        Bytes input;
        PackOptions options;
    } cases[] = {
        {"sample", sample, {}},
        {"no header, -R, cut row", image(5 * 1000 + 3, 1), {40, 1000, true}},
        {"more than one buffer", image(700000, 2), {4064, 2000, false}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes pcx = pack(c.input, c.options);
        ChunkSource bitmap(c.input);
        RewindingSink packed;
        pack(bitmap, packed, c.options);
        EXPECT_EQ(packed.bytes, pcx);
        // The header again at the end, over the first; then the close.
        EXPECT_EQ(packed.rewinds, 1);
        EXPECT_EQ(packed.closes, 1);
        EXPECT_FALSE(packed.written_after_close);

        // crop never goes back: the contract's default rewind(), which
        // throws, is never called.
        ChunkSource file(pcx);
        RecordingSink cropped;
        crop(file, cropped);
        EXPECT_EQ(cropped.bytes, crop(pcx));
        EXPECT_EQ(cropped.closes, 1);

        // The reading calls over the same sources.
        ChunkSource again(pcx);
        EXPECT_EQ(inspect(again, "x.pcx").findings.size(), inspect(pcx, "x.pcx").findings.size());
        ChunkSource bands(pcx);
        EXPECT_EQ(check_bands(bands).packed_bytes, check_bands(pcx).packed_bytes);
        ChunkSource bits(c.input);
        EXPECT_EQ(inspect_bitmap(bits).data_bytes, inspect_bitmap(c.input).data_bytes);
        // The header alone is read, nothing behind it.
        ChunkSource head(pcx);
        EXPECT_EQ(read_pcx_header(head).bytes_per_line, read_pcx_header(pcx).bytes_per_line);
        EXPECT_EQ(head.taken(), PcxInfo::kSize);
    }
}

TEST(CallersStreams, AnErrorOfTheCallersCodeIsTheErrorOfTheCall) {
    // Over 256 KiB of output: the sink is written more than once, and fails
    // in the middle.
    const Bytes input = image(600000, 3);
    const PackOptions options{4064, 2000, false};
    const Bytes pcx = pack(input, options);
    const auto expect_callers = [](auto&& call, ErrorCode code, int64_t value,
                                   const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.value(), value);
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    for (size_t at : {size_t{1}, size_t{300000}}) {
        SCOPED_TRACE(at);
        ChunkSource bitmap(input);
        RewindingSink packed;
        packed.fail_at(at);
        expect_callers([&] { pack(bitmap, packed, options); }, ErrorCode::write_failed, 42,
                       "the caller's disk is full");
        EXPECT_EQ(packed.closes, 0);
        ChunkSource file(pcx);
        RecordingSink cropped;
        cropped.fail_at(at);
        expect_callers([&] { crop(file, cropped); }, ErrorCode::write_failed, 42,
                       "the caller's disk is full");
    }
    // A source that fails part of the way through, with the library's
    // own sentence (Error(code)) or the caller's.
    {
        ChunkSource bitmap(input);
        bitmap.fail_after(400000, Error(ErrorCode::read_failed));
        RewindingSink packed;
        expect_callers([&] { pack(bitmap, packed, options); }, ErrorCode::read_failed, 0,
                       "reading the input stream failed");
        ChunkSource file(pcx);
        file.fail_after(1000, Error(ErrorCode::read_failed, 7, "the network went away"));
        RecordingSink cropped;
        expect_callers([&] { crop(file, cropped); }, ErrorCode::read_failed, 7,
                       "the network went away");
        ChunkSource inspected(pcx);
        inspected.fail_after(129, Error(ErrorCode::read_failed, 7, "the network went away"));
        expect_callers([&] { inspect(inspected); }, ErrorCode::read_failed, 7,
                       "the network went away");
    }
    // A sink that cannot go back: pack fails at the rewind, with the
    // library's sentence; crop does not need it.
    ChunkSource bitmap(input);
    RecordingSink no_rewind;
    expect_callers([&] { pack(bitmap, no_rewind, options); }, ErrorCode::seek_back_failed, 0,
                   "the output stream cannot seek back to its start");
    // Other exceptions pass through as they are.
    struct Throwing final : Sink {
        void write(const uint8_t*, size_t) override { throw std::logic_error("not mine"); }
    } throwing;
    ChunkSource file(pcx);
    EXPECT_THROW(crop(file, throwing), std::logic_error);
}

TEST(CallersStreams, ReadRowsOverACallersSeekableSource) {
    const PackOptions options{2032, 300, false};
    const Bytes pcx = pack(image(254 * 300, 4), options);
    // The file 5 bytes into the source: its position at the call is the start.
    const Bytes prefixed = test::concat({Bytes(5, 0xEE), pcx});
    for (const auto& [first, count] :
         {std::pair<uint64_t, size_t>{0, 1}, {70, 64}, {199, 150}, {299, 1}, {300, 4}}) {
        SCOPED_TRACE(first);
        const Rows want = read_rows(pcx, first, count);
        ChunkSource source(prefixed);
        ASSERT_TRUE(source.seek(5));
        const Rows got = read_rows(source, first, count);
        EXPECT_EQ(got.data, want.data);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.start_row, want.start_row);
        EXPECT_EQ(got.start_offset, want.start_offset);
        // Memory handed over in place from the same position.
        MemorySource memory(prefixed);
        ASSERT_TRUE(memory.seek(5));
        EXPECT_EQ(read_rows(memory, first, count).data, want.data);
    }
    // A source that cannot tell where it stands cannot be read by band.
    struct Blind final : SeekableSource {
        size_t read(uint8_t*, size_t) override { return 0; }
        std::optional<uint64_t> tell() override { return std::nullopt; }
        bool seek(uint64_t) override { return false; }
        std::optional<uint64_t> seek_to_end() override { return std::nullopt; }
    } blind;
    EXPECT_THROW(
        {
            try {
                read_rows(blind, 0, 1);
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::input_not_seekable);
                throw;
            }
        },
        Error);
}

TEST(CallersStreams, RowsOfTheInspectionAsRastcropWritesThem) {
    const Bytes pcx = pack(image(254 * 130 + 7, 5), {2032, 131, false});
    struct Rows final : RowReceiver {
        size_t width = 0;
        int white = -2;
        Bytes bytes_seen;
        void begin(size_t w, int white_bit) override {
            width = w;
            white = white_bit;
        }
        void bytes(std::span<const uint8_t> b) override {
            bytes_seen.insert(bytes_seen.end(), b.begin(), b.end());
        }
    } rows;
    ChunkSource file(pcx);
    const Inspection r = inspect(file, "a.pcx", rows);
    EXPECT_EQ(r.format, "PCX");
    EXPECT_EQ(rows.width, 2032u);
    EXPECT_EQ(rows.white, 1);
    const Bytes cropped = crop(pcx);
    EXPECT_EQ(rows.bytes_seen, Bytes(cropped.begin() + 8, cropped.end()));
}

TEST(CallersStreams, JsonStringQuotesAsTheReportDoes) {
    EXPECT_EQ(json_string("a\"b\\c\n\x1F\xC3\xA9"), "\"a\\\"b\\\\c\\u000A\\u001F\xC3\xA9\"");
    const Inspection r = inspect(Bytes{}, "x\"y");
    EXPECT_NE(report(r, ReportForm::json, "x\"y").find("\"file\":" + json_string("x\"y")),
              std::string::npos);
}

}  // namespace
}  // namespace rast
