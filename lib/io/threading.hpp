// Whether a run uses threads beside the main one.
//
// With two or more processors to run on, the streams over files read and
// write on a thread of their own (threaded_io.hpp) and the codec packs and
// decodes large inputs on a few workers (workers.hpp). With one processor,
// everything stays on the calling thread, as a single-threaded program. The
// choice is made once per process from its affinity mask; tests pick either
// path with set_threading().
#pragma once

namespace rast::io {

enum class Threading {
    automatic,  // threads when the process may use two or more processors
    single,     // one thread: what a process with one processor does
    threaded,   // threads, also on one processor
};

// For tests: which path the streams and the codec take from now on.
// Threading::automatic restores the process's own choice.
void set_threading(Threading mode);

// Whether streams and codec use threads.
bool threads_wanted();

// How many threads (the calling one included) the codec's parallel work
// uses: 1 when threads are not wanted.
unsigned worker_count();

}  // namespace rast::io
