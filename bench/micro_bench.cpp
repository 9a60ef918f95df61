// Microbenchmarks of the row encoder and the packet decoder on each
// processor tier this machine runs, in nanoseconds per image byte, beside
// memcpy of the same bytes in the same run. Run by hand:
//   cmake -S . -B build-bench -DRAST_BENCH=ON && cmake --build build-bench -j8
//   build-bench/bench/micro_bench
// bench/micro_report.py turns its JSON output into the table of
// bench/results.md.
//
// With RAST_BENCH_IMAGES naming the folder that `make_images.py --large`
// wrote, also the whole C calls from memory on its 33 MB images (memory/):
// rast_pack and rast_crop, each against the chosen tier's kernel on the
// same bytes, in turn (A B A B ...), pinned as the run is: the counters give
// the median of the pair-by-pair ratios call / kernel with its quartiles,
// and the median times of each. The kernel is what encode and decode below
// measure: the tier's loops through the library's streams into memory
// that is already there; the call adds the header, its own result's memory
// and its hand-over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crop/crop.hpp"
#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"
#include "pack/header_writer.hpp"
#include "pack/row_encoder.hpp"
#include "rast/rast.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRow = 254;  // 2032 pixels
constexpr size_t kRows = 4096;
constexpr size_t kSize = kRow * kRows;  // about 1 MiB
// Padded scan lines, as netpbm and Pillow write them: 2023 pixels (253
// bytes) a row in scan lines of 254 bytes.
constexpr size_t kPaddedRow = 253;

enum Content { kMixed, kRandom, kBlank, kPadded };

// Text (white with words of glyph bytes) and dithering (runs of 4 to 40
// equal bytes), a band of each in turn.
Bytes mixed(std::mt19937& rng, size_t size) {
    Bytes data(size, 0xFF);
    for (size_t i = 0; i < size;) {
        const size_t band = std::min(size - i, kRow * (16 + rng() % 80));
        const size_t end = i + band;
        if (rng() % 3 == 0) {
            while (i < end) {
                const size_t n = std::min<size_t>(end - i, 4 + rng() % 37);
                std::memset(data.data() + i, static_cast<uint8_t>(rng()), n);
                i += n;
            }
        } else {
            while (i < end) {
                i += std::min<size_t>(end - i, 1 + rng() % 3);
                for (size_t k = 2 + rng() % 7; k > 0 && i < end; --k)
                    data[i++] = static_cast<uint8_t>(rng() | 0x81);
            }
        }
    }
    return data;
}

Bytes image(Content content) {
    std::mt19937 rng(4096);
    switch (content) {
        case kRandom: {
            Bytes data(kSize);
            for (auto& b : data)
                b = static_cast<uint8_t>(rng());
            return data;
        }
        case kBlank:
            return Bytes(kSize, 0x00);
        default:
            return mixed(rng, kSize);
    }
}

// Packs `data` in rows of `row` bytes into `out`.
void encode_into(const rast::kernels::Tier& tier, const Bytes& data, size_t row, Bytes& out) {
    rast::ByteWriter writer(out);
    rast::PcxHeader header;
    rast::BandTable bands(header);
    rast::RowEncoder encoder(row, bands, writer, tier);
    encoder.encode(data);
    encoder.finish();
    writer.close();
}

void per_image_byte(benchmark::State& state) {
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(kSize) / 1e9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Memcpy(benchmark::State& state) {
    const Bytes data = image(kMixed);
    Bytes out(kSize);
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), kSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_image_byte(state);
}

void BM_Encode(benchmark::State& state, const rast::kernels::Tier* tier, Content content) {
    const Bytes data = image(content);
    Bytes out;
    out.reserve(2 * kSize);
    for (auto _ : state) {
        encode_into(*tier, data, kRow, out);
        benchmark::DoNotOptimize(out.data());
    }
    per_image_byte(state);
    state.counters["packed/raw"] = static_cast<double>(out.size()) / kSize;
}

void BM_Decode(benchmark::State& state, const rast::kernels::Tier* tier, Content content) {
    // Padded: rows of 253 bytes, each packed with one byte of padding.
    const bool padded = content == kPadded;
    const size_t line = padded ? kPaddedRow + 1 : kRow;
    Bytes raw = image(content);
    if (padded) {
        for (size_t i = line - 1; i < raw.size(); i += line)
            raw[i] = 0x00;
    }
    Bytes packed;
    encode_into(*tier, raw, line, packed);
    // A PCX header of (8 x kept bytes) x kRows pixels, then the packets.
    const size_t width = 8 * (padded ? kPaddedRow : kRow);
    Bytes file(128, 0);
    file[2] = 1;
    file[8] = static_cast<uint8_t>(width - 1);
    file[9] = static_cast<uint8_t>((width - 1) >> 8);
    file[10] = static_cast<uint8_t>(kRows - 1);
    file[11] = static_cast<uint8_t>((kRows - 1) >> 8);
    file[66] = static_cast<uint8_t>(line);
    file.insert(file.end(), packed.begin(), packed.end());
    Bytes out;
    out.reserve(kSize + 64);
    for (auto _ : state) {
        rast::ByteReader in{std::span<const uint8_t>(file)};
        rast::ByteWriter writer(out);
        rast::detail::crop(in, writer, *tier);
        writer.close();
        benchmark::DoNotOptimize(out.data());
    }
    per_image_byte(state);
    state.counters["packed/raw"] = static_cast<double>(packed.size()) / kSize;
}

// ------------------------------------------------------- whole calls from memory

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double quartile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// `call` and `kernel` in turn, the order swapped every pair.
template <typename Call, typename Kernel>
void in_pairs(benchmark::State& state, Call call, Kernel kernel) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios, calls, kernels;
    bool call_first = true;
    for (auto _ : state) {
        double call_ms = 0;
        double kernel_ms = 0;
        for (int k = 0; k < 2; ++k) {
            const bool run_call = (k == 0) == call_first;
            const auto start = Clock::now();
            if (run_call) {
                call();
            } else {
                kernel();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (run_call ? call_ms : kernel_ms) = ms;
        }
        call_first = !call_first;
        ratios.push_back(call_ms / kernel_ms);
        calls.push_back(call_ms);
        kernels.push_back(kernel_ms);
        state.SetIterationTime((call_ms + kernel_ms) / 1000);
    }
    state.counters["ratio"] = quartile(ratios, 0.5);
    state.counters["ratio_q1"] = quartile(ratios, 0.25);
    state.counters["ratio_q3"] = quartile(ratios, 0.75);
    state.counters["call_ms"] = quartile(calls, 0.5);
    state.counters["kernel_ms"] = quartile(kernels, 0.5);
}

void BM_PackFromMemory(benchmark::State& state, const std::string& path) {
    const Bytes icn = read_file(path);
    const size_t row = (size_t{icn[4]} | size_t{icn[5]} << 8) / 8;
    const Bytes rows(icn.begin() + 8, icn.end());
    const rast::kernels::Tier& tier = rast::kernels::best();
    Bytes out;
    out.reserve(2 * rows.size() + 256);
    in_pairs(
        state,
        [&] {
            uint8_t* pcx = nullptr;
            size_t size = 0;
            if (rast_pack(icn.data(), icn.size(), nullptr, &pcx, &size) != RAST_OK)
                state.SkipWithError("rast_pack failed");
            benchmark::DoNotOptimize(pcx);
            rast_free(pcx);
        },
        [&] {
            encode_into(tier, rows, row, out);
            benchmark::DoNotOptimize(out.data());
        });
}

void BM_CropFromMemory(benchmark::State& state, const std::string& path) {
    uint8_t* packed = nullptr;
    size_t packed_size = 0;
    const Bytes icn = read_file(path);
    if (rast_pack(icn.data(), icn.size(), nullptr, &packed, &packed_size) != RAST_OK)
        state.SkipWithError("rast_pack failed");
    const Bytes pcx(packed, packed + packed_size);
    rast_free(packed);
    const rast::kernels::Tier& tier = rast::kernels::best();
    Bytes out;
    out.reserve(icn.size() + 256);
    in_pairs(
        state,
        [&] {
            uint8_t* bitmap = nullptr;
            size_t size = 0;
            if (rast_crop(pcx.data(), pcx.size(), &bitmap, &size) != RAST_OK)
                state.SkipWithError("rast_crop failed");
            benchmark::DoNotOptimize(bitmap);
            rast_free(bitmap);
        },
        [&] {
            rast::ByteReader in{std::span<const uint8_t>(pcx)};
            rast::ByteWriter writer(out);
            rast::detail::crop(in, writer, tier);
            writer.close();
            benchmark::DoNotOptimize(out.data());
        });
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, Content> contents[] = {
        {"mixed", kMixed}, {"random", kRandom}, {"blank", kBlank}, {"padded", kPadded}};
    benchmark::RegisterBenchmark("memcpy", BM_Memcpy);
    // The tiers measured and the one the programs use here, in the run's
    // header (and its JSON context): a table says which processor it is of.
    std::string measured;
    for (const rast::kernels::TierEntry& entry : rast::kernels::built_tiers()) {
        if (!entry.usable())
            continue;
        const std::string tier = entry.tier->name;
        measured += (measured.empty() ? "" : " ") + tier;
        for (const auto& [name, content] : contents) {
            if (content != kPadded) {
                benchmark::RegisterBenchmark(("encode/" + tier + "/" + name).c_str(), BM_Encode,
                                             entry.tier, content);
            }
            benchmark::RegisterBenchmark(("decode/" + tier + "/" + name).c_str(), BM_Decode,
                                         entry.tier, content);
        }
    }
    if (const char* folder = std::getenv("RAST_BENCH_IMAGES")) {
        for (const char* name : {"mixed", "text", "random"}) {
            const std::string path = std::string(folder) + "/big_" + name + ".icn";
            benchmark::RegisterBenchmark((std::string("memory/pack/") + name).c_str(),
                                         BM_PackFromMemory, path)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("memory/crop/") + name).c_str(),
                                         BM_CropFromMemory, path)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::AddCustomContext("tiers", measured);
    benchmark::AddCustomContext("chosen tier", rast::kernels::best().name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
