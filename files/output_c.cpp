#include "files/output_c.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "files/files.hpp"
#include "files/output_handle.hpp"
#include "rast/error.hpp"

namespace {

using rast::files::Plan;

// The temporary names come from one sequence for the whole process: the
// threads that open outputs take turns.
std::mutex g_opening;

// Whether the outputs are the programs' on an interrupt
// (files_output_end_on_interrupt()); set once, for the whole process.
std::atomic<bool> g_end_on_interrupt{false};

// Runs one call of the sink; a failure marks the output as failed.
template <typename Call>
int guarded(files_output* out, Call&& call) noexcept {
    try {
        call(out->sink);
        return 0;
    } catch (const rast::Error&) {
        out->failed = true;
        return 1;
    }
}

int write_bytes(void* user, const uint8_t* data, size_t size) {
    auto* out = static_cast<files_output*>(user);
    return guarded(out, [&](rast::files::FileSink& sink) { sink.write(data, size); });
}

int rewind_output(void* user) {
    auto* out = static_cast<files_output*>(user);
    return guarded(out, [](rast::files::FileSink& sink) { sink.rewind(); });
}

// The refusal that open_output() decided.
files_status refusal_of(Plan plan) {
    if (plan == Plan::same_file)
        return FILES_SAME_FILE;
    if (plan == Plan::names_swapped)
        return FILES_NAMES_SWAPPED;
    return FILES_CANNOT_OPEN;
}

}  // namespace

extern "C" files_status files_output_open(const char* name, files_conversion conversion,
                                          intptr_t input, const uint8_t* start, size_t size,
                                          files_output** output, int* error) {
    *error = 0;
    try {
        rast::files::RunInput run{static_cast<rast::files::Handle>(input),
                                  rast::files::Looks::unknown};
        if (start != nullptr)
            run.looks = rast::files::looks_of(std::span<const uint8_t>(start, size));
        const auto open = [&] {
            const std::lock_guard<std::mutex> hold(g_opening);
            // The caller's signals are its own (see files.hpp), unless the
            // caller is a command that asked for the programs' way.
            rast::files::watch_interrupts(g_end_on_interrupt.load());
            return rast::files::open_output(name,
                                            conversion == FILES_CROP
                                                ? rast::files::Conversion::crop
                                                : rast::files::Conversion::pack,
                                            run);
        };
        rast::files::OpenedOutput opened = open();
        if (!opened.output) {
            *error = opened.error;
            return refusal_of(opened.plan);
        }
        rast::files::File file = opened.output->take_file();
        auto made = std::make_unique<files_output>(
            files_output{std::move(*opened.output), rast::files::FileSink(std::move(file))});
        *output = made.release();
        return FILES_OK;
    } catch (const std::bad_alloc&) {
        // The output, if made, has removed its temporary file.
        *error = ENOMEM;
        return FILES_CANNOT_OPEN;
    }
}

extern "C" rast_writer files_output_writer(files_output* output) {
    return rast_writer{write_bytes, rewind_output, output};
}

extern "C" files_status files_output_commit(files_output* output) {
    std::unique_ptr<files_output> out(output);
    if (out->failed)
        return FILES_WRITE_FAILED;
    // Closed first: a close can report a failed write too.
    if (guarded(out.get(), [](rast::files::FileSink& sink) { sink.close(); }) != 0 ||
        !out->output.commit())
        return FILES_WRITE_FAILED;
    return FILES_OK;
}

extern "C" void files_output_discard(files_output* output) {
    std::unique_ptr<files_output> out(output);
}

extern "C" void files_output_end_on_interrupt(void) {
    g_end_on_interrupt.store(true);
}
