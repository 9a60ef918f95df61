/*
 * Checks that there are exactly two names, then hands them to convert_file() with default
 * extensions, the program's own failure messages and crop() as the conversion step.
 */
#include "rastcrop/rastcrop.hpp"

#include "common/convert.hpp"
#include "common/fatal.hpp"
#include "common/names.hpp"
#include "rast/rast.hpp"

namespace rast::rastcrop {

void run(const std::vector<std::string>& args) {
    // The code below indexes args[0] and args[1] unchecked, so it relies on fatal() not returning.
    if (args.size() != 2)
        fatal(kUsage);
    convert_file(Program::rastcrop, with_default_extension(args[0], ".PCX"),
                 with_default_extension(args[1], ".ICN"),
                 {"PCX file not found.", "ICN file can not open.",
                  "output not replaced: it is a PCX file, so the names look swapped."},
                 [](Source& in, Sink& out) { crop(in, out); });
}

}  // namespace rast::rastcrop
