// The public inspection over a caller's source (the forms over memory and
// std::istream are in examine/examine.cpp), and the JSON quoting of the
// report.
#include "examine/examine.hpp"
#include "examine/text.hpp"
#include "io/byte_io.hpp"
#include "rast/rast.hpp"

namespace rast {

Inspection inspect(Source& file, std::string_view name) {
    ByteReader in(file);
    return detail::inspect(in, name);
}

Inspection inspect(Source& file, std::string_view name, RowReceiver& rows) {
    ByteReader in(file);
    const detail::RowSink sink{[&rows](size_t width, int white) { rows.begin(width, white); },
                               [&rows](std::span<const uint8_t> b) { rows.bytes(b); }};
    return detail::inspect(in, name, &sink);
}

std::string json_string(std::string_view text) {
    return detail::json_string(text);
}

}  // namespace rast
