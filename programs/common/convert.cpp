#include "common/convert.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "files/file_stream.hpp"
#include "files/platform.hpp"
#include "format/pcx_format.hpp"

namespace rast {

namespace {

// Whether the existing output, `size` bytes long, is a PCX file; empty when
// it cannot be read. One shorter than a PCX header cannot be one and is not
// opened.
std::optional<bool> output_is_pcx(const std::string& output, uint64_t size) {
    if (size < pcx::kHeaderSize)
        return false;
    const std::optional<std::vector<uint8_t>> start =
        platform::read_start(output, pcx::kHeaderSize);
    if (!start)
        return std::nullopt;
    return pcx::is_pcx_file(*start);
}

// Whether the input is a PCX file, told from its first bytes as `in` peeks
// them: the run's own first read, made a little earlier, and the bytes stay
// there for the run. A failing read ends the run with the program's text
// for it, as it would have a moment later.
bool input_is_pcx(Program program, ByteReader& in) {
    try {
        return pcx::is_pcx_file(in.peek(pcx::kHeaderSize));
    } catch (const Error& e) {  // GCOVR_EXCL_BR_LINE: the catch's type test; the rest goes on
        fatal(failure_text(program, e));
    }
}

// True when the two names are plainly the wrong way round, so that the run
// would replace the user's image with what the program makes of the other
// file. Both programs take nearly any file (rastpack reads every byte as a
// plain bitmap, rastcrop every file whose byte 2 is 1, the bitmap header
// among them), so it is the existing output that tells:
// - rastcrop writes plain bitmap files, never a PCX file: a PCX file under
//   its output name is someone's image.
// - rastpack, given a PCX file as input, over an output that is not one has
//   been given the names of a rastcrop run. Packing a PCX file into a new
//   file, or over an earlier PCX output, goes on as ever.
// Where a file cannot be read, or its first bytes may not be there yet (an
// input that is a pipe or a FIFO), the run goes on as it always did.
bool names_look_swapped(Program program, bool input_on_disk, ByteReader& in,
                        const std::string& output) {
    const std::optional<uint64_t> size = platform::plain_file_size(output);
    if (!size)
        return false;
    if (program == Program::rastcrop)
        return output_is_pcx(output, *size).value_or(false);
    if (!input_on_disk || !input_is_pcx(program, in))
        return false;
    return !output_is_pcx(output, *size).value_or(true);
}

}  // namespace

void convert_file(Program program, const std::string& input, const std::string& output,
                  const FileTexts& texts,
                  const std::function<void(ByteReader&, ByteWriter&)>& work) {
    std::optional<platform::File> input_fd = platform::open_for_reading(input);
    if (!input_fd)
        fatal(texts.input_not_found);
    if (platform::is_same_file(*input_fd, output))
        fatal("input and output are the same file.");
    const bool input_on_disk = platform::is_disk_file(*input_fd);
    platform::FileSource source(std::move(*input_fd));
    ByteReader in(source);
    // Before anything is created: a refused run leaves no file behind.
    if (names_look_swapped(program, input_on_disk, in, output))
        fatal(texts.names_swapped);
    std::optional<platform::Output> target = platform::create_output(output);
    if (!target)
        fatal(texts.output_cannot_open);

    platform::FileSink sink(target->take_file());
    ByteWriter out(sink);
    try {
        work(in, out);
        out.close();
    } catch (const Error& e) {  // GCOVR_EXCL_BR_LINE: the catch's type test; the rest goes on
        fatal(failure_text(program, e));
    }
    // Putting the finished output in place is the last write of the run.
    if (!target->commit())
        fatal(fixed_text(program, ErrorCode::write_failed));
}

}  // namespace rast
