// The project's byte streams over std::istream and std::ostream.
#pragma once

#include <iosfwd>

#include "byte_io.hpp"

namespace rast::detail {

// Reads `in` from its current position; a stream that goes bad throws Error.
ByteReader::Pull pull_from(std::istream& in);

// Writes to `out` from its current position, which rewind() goes back to.
// With `must_seek`, an output that cannot tell its position throws Error at
// once, before anything is written.
ByteWriter::Sink sink_to(std::ostream& out, bool must_seek);

}  // namespace rast::detail
