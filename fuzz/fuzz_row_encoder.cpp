/*
 * Passes each libFuzzer input to check_row_encoder(), which tries every usable tier.
 */
#include "fuzz/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rast::fuzz::check_row_encoder(data, size);
    return 0;
}
