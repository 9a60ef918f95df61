#include "threading.hpp"

#include <algorithm>
#include <atomic>

#include "platform.hpp"

namespace rast::io {

namespace {

// The work is bound by memory bandwidth and by the one thread that writes
// the file: past a few workers, more only add buffers and wake-ups.
constexpr unsigned kMaxWorkers = 4;

constinit std::atomic<Threading> g_threading{Threading::automatic};

unsigned processors() {
    // Asked once per process: the answer does not change during a run. (The
    // line's branch is the compiler's guard of the static.)
    static const unsigned n = platform::usable_processors();  // GCOVR_EXCL_BR_LINE
    return n;
}

}  // namespace

void set_threading(Threading mode) {
    g_threading.store(mode);
}

bool threads_wanted() {
    const Threading mode = g_threading.load();
    if (mode == Threading::automatic)
        return processors() > 1;
    return mode == Threading::threaded;
}

unsigned worker_count() {
    if (!threads_wanted())
        return 1;
    return std::clamp(processors(), 2U, kMaxWorkers);
}

}  // namespace rast::io
