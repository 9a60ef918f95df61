// Microbenchmarks of the row encoder and the packet decoder, in bytes per
// second, on generated rows of four kinds. Run by hand:
//   cmake -S . -B build -DRAST_BENCH=ON && cmake --build build -j && build/bench/micro_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "byte_io.hpp"
#include "pcx_header.hpp"
#include "rastcrop.hpp"
#include "row_encoder.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRow = 254;           // 2032 pixels
constexpr size_t kSize = kRow * 4096;  // about 1 MiB

enum Content { kRuns, kText, kRandom, kZero };

Bytes make(Content content) {
    std::mt19937 rng(4096);
    Bytes data(kSize);
    switch (content) {
        case kRuns:  // runs of 4 to 40 equal bytes, as in dithered areas
            for (size_t i = 0; i < kSize;) {
                const size_t n = std::min<size_t>(kSize - i, 4 + rng() % 37);
                std::fill_n(data.begin() + static_cast<long>(i), n, static_cast<uint8_t>(rng()));
                i += n;
            }
            break;
        case kText:  // white with words of 2 to 8 glyph bytes
            for (size_t i = 0; i < kSize;) {
                const size_t gap = 1 + rng() % 3;
                for (size_t k = 0; k < gap && i < kSize; ++k)
                    data[i++] = 0xFF;
                const size_t word = 2 + rng() % 7;
                for (size_t k = 0; k < word && i < kSize; ++k) {
                    data[i++] = static_cast<uint8_t>(rng() | 0x81);
                }
            }
            break;
        case kRandom:
            for (auto& b : data)
                b = static_cast<uint8_t>(rng());
            break;
        case kZero:
            break;
    }
    return data;
}

// Packs `data` in rows of kRow bytes into `out`.
void encode_into(const Bytes& data, Bytes& out) {
    rast::ByteWriter writer(out);
    rast::PcxHeader header;
    rast::BandTable bands(header);
    rast::RowEncoder encoder(kRow, bands, writer);
    encoder.encode(data);
    encoder.finish();
    writer.close();
}

void BM_Encode(benchmark::State& state) {
    const Bytes data = make(static_cast<Content>(state.range(0)));
    Bytes out;
    out.reserve(2 * kSize);
    for (auto _ : state) {
        encode_into(data, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Decode(benchmark::State& state) {
    Bytes packed;
    encode_into(make(static_cast<Content>(state.range(0))), packed);
    // A PCX header of 2032 x 4096 pixels, then the packets.
    Bytes file(128, 0);
    file[2] = 1;
    file[8] = 0xEF;
    file[9] = 0x07;
    file[10] = 0xFF;
    file[11] = 0x0F;
    file[66] = kRow;
    file.insert(file.end(), packed.begin(), packed.end());
    Bytes out;
    out.reserve(kSize + 64);
    for (auto _ : state) {
        rast::ByteReader in{std::span<const uint8_t>(file)};
        rast::ByteWriter writer(out);
        rast::rastcrop::crop(in, writer);
        writer.close();
        benchmark::DoNotOptimize(out.data());
    }
    // Input bytes: the packed data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed.size()));
    state.counters["packed/raw"] = static_cast<double>(packed.size()) / kSize;
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, Content> contents[] = {
        {"runs", kRuns}, {"text", kText}, {"random", kRandom}, {"zero", kZero}};
    for (const auto& [name, content] : contents) {
        benchmark::RegisterBenchmark((std::string("encode/") + name).c_str(), BM_Encode)
            ->Arg(content);
    }
    for (const auto& [name, content] : contents) {
        benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(), BM_Decode)
            ->Arg(content);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
