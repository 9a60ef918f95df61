/*
 * Passes each libFuzzer input to check_band_table(), which aborts on a violation.
 */
#include "fuzz/band_table_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rast::fuzz::check_band_table(data, size);
    return 0;
}
