// In-memory timing of one pack or crop with the scalar tier, the code the
// WebAssembly build runs: the native side of bench/web_compare.py.
//
//   scalar_convert pack|crop FILE [RUNS]   prints the milliseconds of the
//                                          last of RUNS calls (default 4)
//
// The file is read before the clock starts and the output stays in memory.
// The output's memory is kept from one call to the next, so that the last
// call, like one in the page after the first, writes into memory the
// process has already touched: without that, a fresh 8 MB block costs
// thousands of page faults that the page does not pay.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crop/crop.hpp"
#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"
#include "pack/pack.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: scalar_convert pack|crop FILE [RUNS]\n", stderr);
        return 1;
    }
    const std::string mode = argv[1];
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const int runs = argc == 4 ? std::stoi(argv[3]) : 4;
    std::vector<uint8_t> output;
    std::chrono::duration<double, std::milli> ms{};
    for (int run = 0; run < runs; ++run) {
        output.clear();
        const auto start = std::chrono::steady_clock::now();
        rast::ByteReader in(input);
        rast::ByteWriter out(output);
        if (mode == "pack") {
            rast::detail::pack(in, out, rast::PackOptions{}, rast::kernels::scalar());
        } else {
            rast::detail::crop(in, out, rast::kernels::scalar());
        }
        out.close();
        ms = std::chrono::steady_clock::now() - start;
    }
    std::printf("%.3f %zu\n", ms.count(), output.size());
    return 0;
}
