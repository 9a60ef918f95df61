#include "common/convert.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "files/file_stream.hpp"
#include "files/files.hpp"
#include "format/pcx_format.hpp"

namespace rast {

namespace {

// What the input's first bytes show it to be, as `in` peeks them: the run's
// own first read, made a little earlier, and the bytes stay there for the
// run. Only a file on disk is looked at: the first bytes of a pipe or a
// FIFO may not be there yet. A failing read ends the run with the
// program's text for it, as it would have a moment later.
files::Looks input_looks(Program program, bool on_disk, ByteReader& in) {
    if (!on_disk)
        return files::Looks::unknown;
    try {
        return files::looks_of(in.peek(pcx::kHeaderSize));
    } catch (const Error& e) {
        fatal(failure_text(program, e));
    }
}

}  // namespace

void convert_file(Program program, const std::string& input, const std::string& output,
                  const FileTexts& texts,
                  const std::function<void(ByteReader&, ByteWriter&)>& work) {
    std::optional<files::File> input_fd = files::open_for_reading(input);
    if (!input_fd)
        fatal(texts.input_not_found);
    const files::Handle input_handle = input_fd->handle();
    const bool input_on_disk = files::is_disk_file(*input_fd);
    files::FileSource source(std::move(*input_fd));
    ByteReader in(source);
    const files::RunInput run{input_handle, input_looks(program, input_on_disk, in)};
    const files::Conversion conversion =
        program == Program::rastpack ? files::Conversion::pack : files::Conversion::crop;
    // Everything is decided before the work: a refused run leaves no file
    // behind and the existing output as it was.
    files::OpenedOutput target = files::open_output(output, conversion, run);
    switch (target.plan) {
        case files::Plan::same_file:
            fatal("input and output are the same file.");
        case files::Plan::names_swapped:
            fatal(texts.names_swapped);
        case files::Plan::cannot_open:
            fatal(texts.output_cannot_open);
        case files::Plan::create:
        case files::Plan::replace:
        case files::Plan::in_place:
            break;
    }

    files::FileSink sink(target.output->take_file());
    ByteWriter out(sink);
    try {
        work(in, out);
        out.close();
    } catch (const Error& e) {
        fatal(failure_text(program, e));
    }
    // Putting the finished output in place is the last write of the run.
    if (!target.output->commit())
        fatal(fixed_text(program, ErrorCode::write_failed));
}

}  // namespace rast
