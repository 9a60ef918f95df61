#include "common/convert.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "files/file_stream.hpp"
#include "files/files.hpp"
#include "rast/rast.hpp"

namespace rast {

namespace {

// The input as the run reads it: first its opening bytes, which the run
// looked at before it decided on the output, then the rest of the file.
// They are read once, by the run's own reads, and handed on in order.
class LookedAtSource final : public Source {
  public:
    explicit LookedAtSource(Source& file) : file_(file) {}

    // Reads the first PcxInfo::kSize bytes (all of them when the file is
    // shorter) and shows them; they stay to be read.
    std::span<const uint8_t> look() {
        while (held_ < start_.size()) {
            const size_t got = file_.read(start_.data() + held_, start_.size() - held_);
            if (got == 0)
                break;
            held_ += got;
        }
        return {start_.data(), held_};
    }

    // The bytes looked at go out with what follows them in the same read,
    // so that the file is still read from where the codec's reads end.
    size_t read(uint8_t* dst, size_t capacity) override {
        if (given_ == held_)
            return file_.read(dst, capacity);
        const size_t n = std::min(capacity, held_ - given_);
        std::memcpy(dst, start_.data() + given_, n);
        given_ += n;
        if (n == capacity || held_ < start_.size())
            return n;
        return n + file_.read(dst + n, capacity - n);
    }

  private:
    Source& file_;
    std::array<uint8_t, PcxInfo::kSize> start_{};
    size_t held_ = 0;   // bytes of start_ read from the file
    size_t given_ = 0;  // of them, handed on
};

// What the input's first bytes show it to be: the run's own first read,
// made a little earlier, and the bytes stay there for the run. Only a file
// on disk is looked at: the first bytes of a pipe or a FIFO may not be
// there yet. A failing read ends the run with the program's text for it,
// as it would have a moment later.
files::Looks input_looks(Program program, bool on_disk, LookedAtSource& in) {
    if (!on_disk)
        return files::Looks::unknown;
    try {
        return files::looks_of(in.look());
    } catch (const Error& e) {
        fatal(failure_text(program, e));
    }
}

}  // namespace

void convert_file(Program program, const std::string& input, const std::string& output,
                  const FileTexts& texts, const std::function<void(Source&, Sink&)>& work) {
    std::optional<files::File> input_fd = files::open_for_reading(input);
    if (!input_fd)
        fatal(texts.input_not_found);
    const files::Handle input_handle = input_fd->handle();
    const bool input_on_disk = files::is_disk_file(*input_fd);
    files::FileSource file(std::move(*input_fd));
    LookedAtSource in(file);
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

    files::FileSink out(target.output->take_file());
    try {
        work(in, out);
    } catch (const Error& e) {
        fatal(failure_text(program, e));
    }
    // Putting the finished output in place is the last write of the run.
    if (!target.output->commit())
        fatal(fixed_text(program, ErrorCode::write_failed));
}

}  // namespace rast
