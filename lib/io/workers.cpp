/*
 * Runs each step under one mutex: run() publishes the job and its counters, the caller and the
 * woken threads draw indexes from next_, and run() waits until finished_ reaches jobs_. Steps
 * share these fields, so calls to run() must not overlap.
 */
#include "workers.hpp"

#include <optional>

#include "platform.hpp"

namespace rast::io {

Workers::Workers(unsigned count) {
    // As many threads as the system gives, up to count - 1 beside the caller.
    const unsigned wanted = count < 1 ? 1 : count;
    // Room is made first, so push_back() cannot throw while a joinable thread is in hand, which
    // would end the process.
    threads_.reserve(wanted - 1);
    for (unsigned w = 1; w < wanted; ++w) {
        std::optional<std::thread> thread = platform::start_thread([this, w] { loop(w); });
        if (!thread)
            break;
        threads_.push_back(std::move(*thread));
    }
    count_ = static_cast<unsigned>(threads_.size()) + 1;
}

Workers::~Workers() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so a thread about to sleep cannot miss it.
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

// Takes jobs of the current step until none is left; `hold` holds the
// lock, which is let go while a job runs.
void Workers::take_jobs(std::unique_lock<std::mutex>& hold, unsigned worker) {
    while (next_ < jobs_) {
        const size_t index = next_++;
        hold.unlock();
        std::exception_ptr failed;
        try {
            (*job_)(index, worker);
        } catch (...) {
            failed = std::current_exception();
        }
        hold.lock();
        if (failed && !failure_)
            failure_ = failed;
        // Failed jobs count too, or run() would wait forever.
        if (++finished_ == jobs_)
            done_.notify_all();
    }
}

void Workers::loop(unsigned worker) {
    size_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // A thread busy during the notify still sees the changed number; one that comes late finds
        // next_ >= jobs_ and takes nothing.
        wake_.wait(hold, [&] { return stop_ || step_ != seen; });
        if (stop_)
            return;
        seen = step_;
        take_jobs(hold, worker);
    }
}

void Workers::run(size_t jobs, const Job& job) {
    std::unique_lock<std::mutex> hold(lock_);
    job_ = &job;
    jobs_ = jobs;
    next_ = 0;
    finished_ = 0;
    failure_ = nullptr;
    ++step_;
    // The caller keeps the lock until it has drawn index 0, so a single job needs no other thread.
    if (jobs > 1)
        wake_.notify_all();
    take_jobs(hold, 0);
    done_.wait(hold, [&] { return finished_ == jobs_; });
    job_ = nullptr;
    jobs_ = 0;
    if (failure_)
        std::rethrow_exception(failure_);
}

}  // namespace rast::io
