#include "convert.hpp"

#include <optional>
#include <utility>

#include "fatal.hpp"
#include "platform.hpp"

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

    ByteReader in(std::move(*input_fd));
    ByteWriter out(target->take_file());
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
