// The bitmap -> PCX direction over the project's byte streams: what both
// rastpack and the library's pack() run.
#pragma once

#include "io/byte_io.hpp"
#include "kernels/kernels.hpp"
#include "rast/rast.hpp"

namespace rast::detail {

// Converts the whole input: sniffs a bitmap header, checks the size, writes
// the header, the packed rows and the header again with its band table.
void pack(ByteReader& in, ByteWriter& out, const PackOptions& options);
// The same with the inner loops of `tier`.
void pack(ByteReader& in, ByteWriter& out, const PackOptions& options, const kernels::Tier& tier);

}  // namespace rast::detail
