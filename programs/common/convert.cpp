#include "common/convert.hpp"

#include <optional>
#include <utility>

#include "common/fatal.hpp"
#include "files/file_stream.hpp"
#include "files/platform.hpp"

namespace rast {

void convert_file(Program program, const std::string& input, const std::string& output,
                  const FileTexts& texts,
                  const std::function<void(ByteReader&, ByteWriter&)>& work) {
    std::optional<platform::File> input_fd = platform::open_for_reading(input);
    if (!input_fd)
        fatal(texts.input_not_found);
    if (platform::is_same_file(*input_fd, output))
        fatal("input and output are the same file.");
    std::optional<platform::Output> target = platform::create_output(output);
    if (!target)
        fatal(texts.output_cannot_open);

    platform::FileSource source(std::move(*input_fd));
    platform::FileSink sink(target->take_file());
    ByteReader in(source);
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
