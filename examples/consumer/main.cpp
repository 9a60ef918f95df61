// Uses the installed rast library: packs a plain bitmap file, shows its
// band table, reads one band directly, checks the table and converts back.
//
//   rast_consumer BITMAP-FILE
//
// Exits 0 when everything agrees, 1 otherwise.
#include <rast/rast.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rast_consumer BITMAP-FILE\n";
        return 1;
    }
    try {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            std::cerr << argv[1] << ": cannot open\n";
            return 1;
        }
        // Over streams: the PCX file goes into a string stream.
        std::stringstream pcx(std::ios::in | std::ios::out | std::ios::binary);
        rast::pack(file, pcx);
        const std::string packed = pcx.str();
        const rast::Bytes bytes(packed.begin(), packed.end());

        const rast::PcxInfo header = rast::read_pcx_header(bytes);
        std::cout << "size: " << header.width() << " x " << header.height() << "\n";
        std::cout << "bands recorded: " << header.bands.size() << "\n";

        // The second band's rows, decoded from where the table says it starts.
        const rast::Rows rows = rast::read_rows(bytes, 64, 64);
        std::cout << "rows 64-127: " << rows.count << " rows, decoding began at offset "
                  << rows.start_offset << "\n";

        const rast::BandCheck check = rast::check_bands(bytes);
        std::cout << "band table: " << (check.consistent() ? "consistent" : "inconsistent") << "\n";

        // In memory: back to a plain bitmap file, which must hold the same rows.
        const rast::Bytes back = rast::crop(bytes);
        const rast::BitmapInfo info = rast::inspect_bitmap(back);
        const bool same_rows =
            rows.data.size() == rows.count * rows.row_bytes &&
            std::equal(rows.data.begin(), rows.data.end(),
                       back.begin() + 8 + static_cast<std::ptrdiff_t>(64 * rows.row_bytes));
        std::cout << "round trip: " << info.complete_rows << " rows, band 1 "
                  << (same_rows ? "matches" : "differs") << "\n";
        return check.consistent() && same_rows ? 0 : 1;
    } catch (const rast::Error& e) {
        std::cerr << "rast: " << e.what() << "\n";
        return 1;
    }
}
