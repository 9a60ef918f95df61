// The packet format said as plainly as possible, one byte at a time: the
// yardstick that the fuzz targets and the tests hold the real code against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rast::reference {

// Rows of `bpr` bytes, each packed on its own: every run into packets of 63
// and one for the rest; a run of one below C0 as the byte itself. No bytes
// at all make the one row 00.
inline std::vector<uint8_t> pack(size_t bpr, const uint8_t* data, size_t size) {
    if (size == 0)
        return {0x00};
    std::vector<uint8_t> out;
    for (size_t row = 0; row < size; row += bpr) {
        const size_t end = std::min(size, row + bpr);
        for (size_t i = row; i < end;) {
            size_t j = i;
            while (j < end && data[j] == data[i])
                ++j;
            for (size_t n = j - i; n > 0;) {
                const size_t k = std::min<size_t>(n, 63);
                if (k == 1 && data[i] < 0xC0) {
                    out.push_back(data[i]);
                } else {
                    out.push_back(static_cast<uint8_t>(0xC0 + k));
                    out.push_back(data[i]);
                }
                n -= k;
            }
            i = j;
        }
    }
    return out;
}

// The bytes that the packets of `data` stand for; a count byte at the very
// end, without its value, stands for nothing.
inline std::vector<uint8_t> unpack(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < 0xC0) {
            out.push_back(data[i]);
        } else if (i + 1 < size) {
            out.insert(out.end(), data[i] & 0x3F, data[i + 1]);
            ++i;
        }
    }
    return out;
}

}  // namespace rast::reference
