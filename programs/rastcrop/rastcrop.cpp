#include "rastcrop.hpp"

#include "byte_io.hpp"
#include "crop.hpp"
#include "fatal.hpp"
#include "names.hpp"
#include "platform.hpp"

namespace rast::rastcrop {

void run(const std::vector<std::string>& args) {
    if (args.size() != 2)
        fatal(kUsage);
    const std::string input_name = with_default_extension(args[0], ".PCX");
    const std::string output_name = with_default_extension(args[1], ".ICN");
    std::optional<platform::File> input_fd = platform::open_for_reading(input_name);
    if (!input_fd)
        fatal("PCX file not found.");
    if (platform::is_same_file(*input_fd, output_name))
        fatal("input and output are the same file.");
    // Written to a temporary file, which replaces the output only at the
    // end: a failed run leaves the output name as it was.
    std::optional<platform::Output> output = platform::create_output(output_name);
    if (!output)
        fatal("ICN file can not open.");

    ByteReader in(std::move(*input_fd), "File read error.");
    ByteWriter out(output->take_file(), "ICN file write error.");
    detail::crop(in, out);
    out.close();
    if (!output->commit())
        fatal("ICN file write error.");
}

}  // namespace rast::rastcrop
