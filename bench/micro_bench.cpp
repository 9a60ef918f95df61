// Microbenchmarks of the row encoder and the packet decoder on each
// processor tier this machine runs, in nanoseconds per image byte, beside
// memcpy of the same bytes in the same run. Run by hand:
//   cmake -S . -B build-bench -DRAST_BENCH=ON && cmake --build build-bench -j8
//   build-bench/bench/micro_bench
// bench/micro_report.py turns its JSON output into the table of
// bench/results.md.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crop/crop.hpp"
#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"
#include "pack/header_writer.hpp"
#include "pack/row_encoder.hpp"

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
    benchmark::AddCustomContext("tiers", measured);
    benchmark::AddCustomContext("chosen tier", rast::kernels::best().name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
