// The one reader of the 128-byte PCX header (pcx_format.hpp): every field
// as a value, the bands its table records, the sizes as rastcrop works them
// out (PcxInfo::width(), height()).
#pragma once

#include <cstdint>
#include <span>

#include "format/pcx_format.hpp"
#include "rast/rast.hpp"

namespace rast::detail {

// The header held by the first 128 bytes of `bytes` (at least that many).
PcxInfo parse_pcx_header(std::span<const uint8_t> bytes);

}  // namespace rast::detail
