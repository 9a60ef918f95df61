// The parallel paths against the sequential ones: decoding stretches of
// packets on several threads and placing them in order, packing groups of
// rows, failures in the steps, the pool that runs them, and the choice
// between one thread and several.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_io.hpp"
#include "crop.hpp"
#include "failure.hpp"
#include "header_writer.hpp"
#include "kernels.hpp"
#include "pack.hpp"
#include "packet_reader.hpp"
#include "parallel_choice.hpp"
#include "parallel_crop.hpp"
#include "parallel_pack.hpp"
#include "pcx_packets.hpp"
#include "platform.hpp"
#include "row_encoder.hpp"
#include "threading.hpp"
#include "workers.hpp"

namespace rast {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts the process's own choice back at the end of each test.
class Threading : public ::testing::Test {
  protected:
    ~Threading() override { io::set_threading(io::Threading::automatic); }
};

// Every tier this processor runs, scalar first.
std::vector<const kernels::Tier*> tiers() {
    std::vector<const kernels::Tier*> all;
    for (const kernels::TierEntry& entry : kernels::built_tiers()) {
        if (entry.usable())
            all.push_back(entry.tier);
    }
    return all;
}

// ------------------------------------------------------------ packet streams

enum class Stream {
    any,              // arbitrary bytes
    high,             // all bytes C0 or above: count and value pairs only
    high_stretches,   // long stretches of pairs between a few low bytes
    runs,             // long runs (C0+n v), many across scan lines
    literals,         // bytes below C0 only
    long_then_short,  // runs of 63 for a while, then literals: the ratio changes
};

Bytes random_stream(Stream kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    auto byte = [&](unsigned lo, unsigned hi) {
        return static_cast<uint8_t>(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
    };
    Bytes out;
    while (out.size() < size) {
        switch (kind) {
            case Stream::any:
                out.push_back(byte(0, 255));
                break;
            case Stream::high:
                out.push_back(byte(0xC0, 0xFF));
                break;
            case Stream::high_stretches:
                out.push_back(byte(0, 60) == 0 ? byte(0, 0xBF) : byte(0xC0, 0xFF));
                break;
            case Stream::runs:
                out.push_back(byte(0xF0, 0xFF));
                out.push_back(byte(0, 255));
                if (byte(0, 3) == 0)
                    out.push_back(byte(0, 0xBF));
                break;
            case Stream::literals:
                out.push_back(byte(0, 0xBF));
                break;
            case Stream::long_then_short:
                if ((out.size() / 500) % 2 == 0) {
                    out.push_back(0xFF);
                    out.push_back(byte(0, 255));
                } else {
                    out.push_back(byte(0, 0xBF));
                }
                break;
        }
    }
    out.resize(size);
    return out;
}

const Stream kStreams[] = {Stream::any,  Stream::high,     Stream::high_stretches,
                           Stream::runs, Stream::literals, Stream::long_then_short};

std::string name(Stream kind) {
    const char* const names[] = {"any",  "high",     "high_stretches",
                                 "runs", "literals", "long_then_short"};
    return names[static_cast<int>(kind)];
}

// Scan-line shapes: bytes per row and scan-line length.
struct Shape {
    size_t bytes_per_row;
    size_t line;
};
const Shape kShapes[] = {
    {3, 3},    // no padding
    {3, 4},    // one byte of padding
    {2, 7},    // more padding than data
    {5, 3},    // scan line shorter than a row: every byte kept
    {4, 0},    // scan-line length 0: every byte kept
    {4, 1},    // and 1
    {0, 4},    // width 0: nothing kept
    {80, 81},  // lines longer than a run
};

Bytes crop_sequential(const Bytes& data, const Shape& s, const kernels::Tier& tier) {
    Bytes out;
    ByteReader in(data);
    ByteWriter writer(out);
    detail::ScanLineCropper cropper(s.bytes_per_row, s.line, tier);
    PacketReader reader(in);
    cropper.place_all(reader, writer);
    writer.close();
    return out;
}

Bytes crop_parallel(const Bytes& data, const Shape& s, const kernels::Tier& tier,
                    const detail::ParallelCropSizes& sizes, size_t stream_buffer) {
    Bytes out;
    ByteReader in(data, stream_buffer);
    ByteWriter writer(out, stream_buffer);
    detail::ScanLineCropper cropper(s.bytes_per_row, s.line, tier);
    EXPECT_TRUE(detail::crop_in_parallel(in, writer, cropper, sizes));
    writer.close();
    EXPECT_EQ(in.get(), ByteReader::kEnd);
    return out;
}

// The packet starts of `data`, read from its first byte.
std::vector<bool> packet_starts(const Bytes& data) {
    std::vector<bool> starts(data.size() + 1, false);
    size_t i = 0;
    while (i < data.size()) {
        starts[i] = true;
        i += pcx::is_count_byte(data[i]) ? 2 : 1;
    }
    if (i == data.size())
        starts[i] = true;
    return starts;
}

TEST(PacketStart, IsAPacketStartAtMostOneByteBefore) {
    for (Stream kind : kStreams) {
        const Bytes data = random_stream(kind, 400, 11);
        const std::vector<bool> starts = packet_starts(data);
        for (size_t from = 0; from < 60; ++from) {
            if (!starts[from])
                continue;
            for (size_t near = from; near <= data.size(); ++near) {
                const size_t at = detail::packet_start_before(data, from, near);
                SCOPED_TRACE(name(kind) + " from " + std::to_string(from) + " near " +
                             std::to_string(near));
                ASSERT_TRUE(starts[at]);
                ASSERT_LE(at, near);
                ASSERT_GE(at + 1, near);
                ASSERT_GE(at, from);
            }
        }
    }
}

TEST(PacketStart, Table) {
    struct Case {
        Bytes bytes;
        size_t from, near, expected;
    };
    const Case cases[] = {
        {{0x10, 0x20, 0x30}, 0, 2, 2},              // after a literal
        {{0xC3, 0xAA, 0x10}, 0, 1, 0},              // inside a packet: its start
        {{0xC3, 0xAA, 0x10}, 0, 2, 2},              // after its value
        {{0xC3, 0xC4, 0xC5, 0xC6, 0xC7}, 0, 3, 2},  // pairs from the start
        {{0xC3, 0xC4, 0xC5, 0xC6, 0xC7}, 0, 4, 4},
        {{0x05, 0xC3, 0xC4, 0xC5, 0xC6}, 0, 4, 3},  // pairs from the byte after the literal
        {{0x05, 0xC3, 0xC4, 0xC5, 0xC6}, 0, 5, 5},
        {{0xC1, 0x05, 0xC3, 0xC4, 0xC5}, 2, 5, 4},  // pairs from `from`
        {{0xC1, 0x05, 0xC3, 0xC4, 0xC5}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::packet_start_before(c.bytes, c.from, c.near), c.expected)
            << "from " << c.from << " near " << c.near;
    }
}

TEST(ParallelCrop, EqualsSequentialOnEveryShapeStreamAndSize) {
    // Windows of two bytes up; one chunk a window and several; slots too
    // small for any piece (everything is decoded by the writer), slots that
    // fill inside a chunk, and slots that hold every chunk.
    uint32_t seed = 1;
    for (const kernels::Tier* tier : {&kernels::scalar(), &kernels::best()}) {
        for (Stream kind : kStreams) {
            for (const Shape& shape : kShapes) {
                const Bytes data = random_stream(kind, 700, seed++);
                const Bytes expected = crop_sequential(data, shape, *tier);
                for (size_t window : {2, 7, 64, 256}) {
                    for (size_t chunks : {1, 3}) {
                        for (size_t slot : {0, 130, 100000}) {
                            SCOPED_TRACE(std::string(tier->name) + " " + name(kind) + " line " +
                                         std::to_string(shape.line) + " window " +
                                         std::to_string(window) + " chunks " +
                                         std::to_string(chunks) + " slot " + std::to_string(slot));
                            const detail::ParallelCropSizes sizes{window, chunks, slot, 3};
                            ASSERT_EQ(crop_parallel(data, shape, *tier, sizes, 300), expected);
                        }
                    }
                }
            }
        }
    }
}

TEST(ParallelCrop, EveryWindowBoundaryAndEveryCut) {
    // Each window size puts its boundaries at other offsets; each cut ends
    // the data elsewhere, inside a packet too.
    for (const Shape& shape : {Shape{3, 4}, Shape{4, 4}}) {
        for (Stream kind : {Stream::any, Stream::high_stretches, Stream::runs}) {
            const Bytes data = random_stream(kind, 200, 77);
            for (size_t cut = 3; cut <= data.size(); cut += 7) {
                const Bytes part(data.begin(), data.begin() + static_cast<long>(cut));
                const Bytes expected = crop_sequential(part, shape, kernels::best());
                for (size_t window = 2; window < cut; window += 3) {
                    SCOPED_TRACE(name(kind) + " cut " + std::to_string(cut) + " window " +
                                 std::to_string(window));
                    const detail::ParallelCropSizes sizes{window, 3, 500, 2};
                    ASSERT_EQ(crop_parallel(part, shape, kernels::best(), sizes, 256), expected);
                }
            }
        }
    }
}

TEST(ParallelCrop, DefaultSizesOnLargeData) {
    // Several windows of the real sizes: runs of 63 decode to 31 times
    // their bytes, more than the slots hold, until the windows shrink to
    // the ratio; then literals, for which they grow again.
    for (Stream kind : {Stream::any, Stream::runs, Stream::long_then_short}) {
        Bytes data;
        for (Stream part : {kind, Stream::runs, Stream::literals, Stream::runs}) {
            const Bytes more = random_stream(part, 300 * 1024, static_cast<uint32_t>(data.size()));
            data.insert(data.end(), more.begin(), more.end());
        }
        for (const Shape& shape : {Shape{508, 508}, Shape{3, 4}}) {
            SCOPED_TRACE(name(kind) + " line " + std::to_string(shape.line));
            detail::ParallelCropSizes sizes;
            sizes.workers = 4;
            EXPECT_EQ(crop_parallel(data, shape, kernels::best(), sizes, ByteReader::kBufferSize),
                      crop_sequential(data, shape, kernels::best()));
        }
    }
}

TEST(ParallelCrop, SmallDataAndOneThreadStaySequential) {
    const Bytes data = random_stream(Stream::any, 100, 1);
    for (const detail::ParallelCropSizes& sizes :
         {detail::ParallelCropSizes{101, 8, 100, 2}, detail::ParallelCropSizes{16, 8, 100, 1}}) {
        ByteReader in(data);
        Bytes out;
        ByteWriter writer(out);
        detail::ScanLineCropper cropper(3, 3, kernels::scalar());
        EXPECT_FALSE(detail::crop_in_parallel(in, writer, cropper, sizes));
        // Nothing was taken.
        EXPECT_EQ(in.get(), data[0]);
    }
}

// ------------------------------------------------------------ packing

Bytes rows_with_runs(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const auto value = static_cast<uint8_t>(rng() % 4 == 0 ? 0xC0 + rng() % 64 : rng());
        const size_t length = rng() % 3 == 0 ? 1 + rng() % 200 : 1;
        out.insert(out.end(), length, value);
    }
    out.resize(size);
    return out;
}

struct Packed {
    Bytes bytes;
    PcxHeader::Bytes header;
};

Packed pack_sequential(const Bytes& input, size_t bytes_per_row, bool reverse,
                       const kernels::Tier& tier) {
    Packed p;
    PcxHeader header;
    BandTable bands(header);
    ByteWriter out(p.bytes);
    RowEncoder encoder(bytes_per_row, bands, out, tier);
    for (uint8_t b : input)
        encoder.encode_byte(reverse ? static_cast<uint8_t>(~b) : b);
    encoder.finish();
    out.close();
    p.header = header.bytes();
    return p;
}

TEST(ParallelPack, EqualsTheRowEncoder) {
    for (const kernels::Tier* tier : tiers()) {
        for (size_t bytes_per_row : {1, 2, 3, 17, 80, 254}) {
            // Whole rows, and a last row cut short.
            for (size_t size :
                 {bytes_per_row * 97, bytes_per_row * 97 + 1, bytes_per_row * 300 - 1}) {
                const Bytes input = rows_with_runs(size, static_cast<uint32_t>(size));
                for (bool reverse : {false, true}) {
                    const Packed expected = pack_sequential(input, bytes_per_row, reverse, *tier);
                    for (size_t window : {2 * bytes_per_row, 5 * bytes_per_row + 3, size / 3}) {
                        for (size_t groups : {1, 3, 1000}) {
                            SCOPED_TRACE(std::string(tier->name) + " row " +
                                         std::to_string(bytes_per_row) + " size " +
                                         std::to_string(size) + " window " +
                                         std::to_string(window) + " groups " +
                                         std::to_string(groups) + (reverse ? " reversed" : ""));
                            Packed got;
                            PcxHeader header;
                            BandTable bands(header);
                            ByteReader in(input, 4096);
                            ByteWriter out(got.bytes, 7);
                            const detail::ParallelPackSizes sizes{window, groups, 3};
                            ASSERT_TRUE(detail::pack_in_parallel(in, out, bytes_per_row, reverse,
                                                                 bands, *tier, sizes));
                            out.close();
                            ASSERT_EQ(got.bytes, expected.bytes);
                            ASSERT_EQ(header.bytes(), expected.header);
                        }
                    }
                }
            }
        }
    }
}

TEST(ParallelPack, TheBandTableOverManyWindows) {
    // Rows past the band table's last band, in windows of a few rows.
    const Bytes input = rows_with_runs(3 * 2000 + 2, 5);
    const Packed expected = pack_sequential(input, 3, false, kernels::best());
    Packed got;
    PcxHeader header;
    BandTable bands(header);
    ByteReader in(input, 64);
    ByteWriter out(got.bytes, 64);
    ASSERT_TRUE(detail::pack_in_parallel(in, out, 3, false, bands, kernels::best(), {30, 4, 4}));
    out.close();
    EXPECT_EQ(got.bytes, expected.bytes);
    EXPECT_EQ(header.bytes(), expected.header);
}

TEST(ParallelPack, SmallInputsWideRowsAndOneThreadStaySequential) {
    const Bytes input = rows_with_runs(1000, 2);
    struct Case {
        size_t bytes_per_row;
        detail::ParallelPackSizes sizes;
    };
    for (const Case& c : {Case{10, {1010, 100, 2}},    // all of it in one window
                          Case{600, {999, 100, 2}},    // a window holds one row
                          Case{10, {100, 100, 1}}}) {  // one thread
        PcxHeader header;
        BandTable bands(header);
        ByteReader in(input);
        Bytes out_bytes;
        ByteWriter out(out_bytes);
        EXPECT_FALSE(detail::pack_in_parallel(in, out, c.bytes_per_row, false, bands,
                                              kernels::best(), c.sizes));
        EXPECT_EQ(in.get(), input[0]);
    }
}

// ------------------------------------------------------------ failures

// A stream that fails at its call number `fail_at` with `code`, as a file
// does when a read or write fails.
struct FailingStreams {
    size_t fail_at;
    size_t calls = 0;
    void call(ErrorCode code) {
        if (calls++ == fail_at)
            detail::fail(code);
    }
};

TEST(ParallelFailures, AFailingReadOrWriteInAStepIsTheCallersError) {
    // Each read and each write of the steps fails in turn; the error that
    // arrives is that of the stream, and later steps do not run.
    const Bytes pcx_data = random_stream(Stream::any, 40000, 3);
    const Bytes rows = rows_with_runs(200000, 4);
    for (const bool packing : {false, true}) {
        for (const ErrorCode code : {ErrorCode::read_failed, ErrorCode::write_failed}) {
            for (size_t fail_at = 0;; ++fail_at) {
                SCOPED_TRACE(std::string(packing ? "pack" : "crop") + " call " +
                             std::to_string(fail_at));
                FailingStreams streams{fail_at};
                const Bytes& input = packing ? rows : pcx_data;
                size_t pos = 0;
                ByteReader in(
                    [&](uint8_t* dst, size_t capacity) {
                        if (code == ErrorCode::read_failed)
                            streams.call(code);
                        const size_t n = std::min(capacity, input.size() - pos);
                        std::copy_n(input.begin() + static_cast<long>(pos), n, dst);
                        pos += n;
                        return n;
                    },
                    packing ? 16384 : 4096);
                Bytes written;
                ByteWriter out(ByteWriter::Sink{[&](const uint8_t* data, size_t size) {
                                                    if (code == ErrorCode::write_failed)
                                                        streams.call(code);
                                                    written.insert(written.end(), data,
                                                                   data + size);
                                                },
                                                [] {}},
                               64);
                bool done = false;
                try {
                    if (packing) {
                        PcxHeader header;
                        BandTable bands(header);
                        ASSERT_TRUE(detail::pack_in_parallel(in, out, 7, false, bands,
                                                             kernels::best(), {7000, 3, 3}));
                    } else {
                        detail::ScanLineCropper cropper(5, 6, kernels::best());
                        ASSERT_TRUE(detail::crop_in_parallel(in, out, cropper, {1024, 3, 2000, 3}));
                    }
                    out.close();
                    done = true;
                } catch (const Error& e) {
                    EXPECT_EQ(e.code(), code);
                }
                if (done) {
                    // Past the last call: every earlier one failed once.
                    EXPECT_GT(fail_at, 3u);
                    break;
                }
            }
        }
    }
}

TEST(Workers, EveryJobOnceOnEveryStep) {
    for (unsigned count : {1u, 2u, 4u}) {
        io::Workers pool(count);
        EXPECT_EQ(pool.count(), count);
        for (size_t jobs : {0, 1, 3, 100}) {
            std::vector<std::atomic<int>> done(jobs);
            std::atomic<bool> worker_in_range{true};
            pool.run(jobs, [&](size_t i, unsigned w) {
                done[i]++;
                if (w >= count)
                    worker_in_range = false;
            });
            for (const auto& d : done)
                EXPECT_EQ(d.load(), 1);
            EXPECT_TRUE(worker_in_range);
        }
    }
    EXPECT_EQ(io::Workers(0).count(), 1u);
}

TEST(Workers, AFailingJobOnAWorkerIsTheCallersError) {
    // The job that fails runs on a thread other than the caller's: it waits
    // until the caller's thread is busy with a job of its own.
    io::Workers pool(3);
    std::atomic<int> ran{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> failed_elsewhere{false};
    try {
        pool.run(10, [&](size_t i, unsigned w) {
            ran++;
            if (w != 0 && std::this_thread::get_id() != caller) {
                failed_elsewhere = true;
                detail::fail(ErrorCode::write_failed, static_cast<int64_t>(i));
            }
            // The caller's jobs give the others time to take theirs.
            if (w == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        FAIL() << "no error arrived";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::write_failed);
    }
    EXPECT_TRUE(failed_elsewhere);
    // Every job ran all the same, and the pool takes the next step.
    EXPECT_EQ(ran.load(), 10);
    pool.run(2, [&](size_t, unsigned) { ran++; });
    EXPECT_EQ(ran.load(), 12);
}

TEST(Workers, NoThreadToBeHadLeavesEveryJobToTheCaller) {
    // A system that gives no thread: the pool is the calling thread alone,
    // and the parallel paths give the same bytes all the same.
    platform::set_thread_starts_fail(true);
    io::Workers pool(4);
    const unsigned count = pool.count();
    std::atomic<int> elsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    pool.run(5, [&](size_t, unsigned) {
        if (std::this_thread::get_id() != caller)
            elsewhere++;
    });
    const Bytes data = random_stream(Stream::any, 3000, 8);
    const Shape shape{3, 4};
    const Bytes cropped = crop_parallel(data, shape, kernels::best(), {64, 3, 500, 4}, 256);
    platform::set_thread_starts_fail(false);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(cropped, crop_sequential(data, shape, kernels::best()));
}

// ------------------------------------------------------------ whole conversions

TEST_F(Threading, BothPathsGiveTheSameBytesOverEveryStreamBuffer) {
    // Bitmaps large enough for several windows; with small stream buffers
    // the parallel paths start at a few hundred bytes.
    for (size_t row : {1, 508}) {
        const Bytes rows = rows_with_runs(508 * 1400, static_cast<uint32_t>(row));
        for (size_t buffer : {1, 3, 100, 4096, 256 * 1024}) {
            SCOPED_TRACE("rows of " + std::to_string(row) + ", buffers of " +
                         std::to_string(buffer));
            // The scalar tier takes the parallel paths when threads are
            // wanted, the best one (where it is AVX2 or AVX-512) does not.
            Bytes packed[2][2];
            Bytes cropped[2][2];
            for (int threaded = 0; threaded < 2; ++threaded) {
                io::set_threading(threaded ? io::Threading::threaded : io::Threading::single);
                for (int t = 0; t < 2; ++t) {
                    const kernels::Tier& tier = t == 0 ? kernels::scalar() : kernels::best();
                    PackOptions options;
                    options.width = static_cast<long long>(8 * row);
                    options.height = 1400;
                    ByteReader in(rows, buffer);
                    ByteWriter out(packed[threaded][t], buffer);
                    detail::pack(in, out, options, tier);
                    out.close();
                    ByteReader pcx(packed[threaded][t], buffer);
                    ByteWriter bitmap(cropped[threaded][t], buffer);
                    detail::crop(pcx, bitmap, tier);
                    bitmap.close();
                }
            }
            for (int t = 0; t < 2; ++t) {
                EXPECT_EQ(packed[0][t], packed[1][t]);
                EXPECT_EQ(cropped[0][t], cropped[1][t]);
                EXPECT_EQ(Bytes(cropped[1][t].begin() + 8, cropped[1][t].end()), rows);
            }
            EXPECT_EQ(packed[1][0], packed[1][1]);
        }
    }
}

TEST(ParallelChoice, OnlyTheTiersSlowerThanTheReadsAndWrites) {
    struct Case {
        const char* name;
        bool pays;
    };
    for (const Case& c :
         {Case{"scalar", true}, Case{"ssse3", true}, Case{"avx2", false}, Case{"avx512", false}}) {
        const kernels::Tier tier{c.name, nullptr, nullptr};
        EXPECT_EQ(io::parallel_pays(tier), c.pays) << c.name;
    }
}

TEST_F(Threading, TheChoice) {
    io::set_threading(io::Threading::single);
    EXPECT_FALSE(io::threads_wanted());
    EXPECT_EQ(io::worker_count(), 1u);
    io::set_threading(io::Threading::threaded);
    EXPECT_TRUE(io::threads_wanted());
    EXPECT_GE(io::worker_count(), 2u);
    EXPECT_LE(io::worker_count(), 4u);
    io::set_threading(io::Threading::automatic);
    EXPECT_EQ(io::threads_wanted(), platform::usable_processors() >= 2);
}

}  // namespace
}  // namespace rast
