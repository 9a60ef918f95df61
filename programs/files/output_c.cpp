#include "files/output_c.h"
#include "files/output_handle.hpp"

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "files/platform.hpp"
#include "rast/error.hpp"

namespace {

using rast::platform::File;
using rast::platform::Output;

// The temporary names come from one sequence for the whole process: the
// threads that open outputs take turns.
std::mutex g_opening;

// Runs one call of the sink; a failure marks the output as failed.
template <typename Call>
int guarded(rast_output* out, Call&& call) noexcept {
    try {
        call(out->sink);
        return 0;
    } catch (const rast::Error&) {  // GCOVR_EXCL_BR_LINE: the catch's type test; the rest goes on
        out->failed = true;
        return 1;
    }
}

int write_bytes(void* user, const uint8_t* data, size_t size) {
    auto* out = static_cast<rast_output*>(user);
    return guarded(out, [&](rast::platform::FileSink& sink) { sink.write(data, size); });
}

int rewind_output(void* user) {
    auto* out = static_cast<rast_output*>(user);
    return guarded(out, [](rast::platform::FileSink& sink) { sink.rewind(); });
}

// The input as a File for the same-file check, handed back afterwards:
// the caller keeps it open.
bool is_input(intptr_t input, const char* name) {
    File file(static_cast<rast::platform::Handle>(input));
    const bool same = rast::platform::is_same_file(file, name);
    file.release();
    return same;
}

// The output `name`; `error` receives the errno its opening left.
std::optional<Output> create_output(const char* name, int& error) {
    const std::lock_guard<std::mutex> hold(g_opening);
    // The caller's signals are its own (see platform.hpp).
    rast::platform::watch_interrupts(false);
    std::optional<Output> opened = rast::platform::create_output(name);
    error = errno;
    return opened;
}

}  // namespace

extern "C" rast_output_status rast_output_open(const char* name, intptr_t input,
                                               rast_output** output) {
    errno = 0;
    if (input != RAST_OUTPUT_NO_INPUT && is_input(input, name))
        return RAST_OUTPUT_SAME_FILE;
    try {
        int error = 0;
        std::optional<Output> opened = create_output(name, error);
        if (!opened) {
            errno = error;
            return RAST_OUTPUT_CANNOT_OPEN;
        }
        File file = opened->take_file();
        auto made = std::make_unique<rast_output>(
            rast_output{std::move(*opened), rast::platform::FileSink(std::move(file))});
        *output = made.release();
        return RAST_OUTPUT_OK;
    } catch (const std::bad_alloc&) {  // GCOVR_EXCL_BR_LINE: the catch's type test
        // `opened`, if made, has removed its temporary file.
        errno = ENOMEM;
        return RAST_OUTPUT_CANNOT_OPEN;
    }
}

extern "C" rast_writer rast_output_writer(rast_output* output) {
    return rast_writer{write_bytes, rewind_output, output};
}

extern "C" rast_output_status rast_output_commit(rast_output* output) {
    std::unique_ptr<rast_output> out(output);
    if (out->failed)
        return RAST_OUTPUT_WRITE_FAILED;
    // Closed first: a close can report a failed write too.
    if (guarded(out.get(), [](rast::platform::FileSink& sink) { sink.close(); }) != 0 ||
        !out->output.commit())
        return RAST_OUTPUT_WRITE_FAILED;
    return RAST_OUTPUT_OK;
}

extern "C" void rast_output_discard(rast_output* output) {
    std::unique_ptr<rast_output> out(output);
}
