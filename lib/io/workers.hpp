// A few threads that share out the jobs of one step: the codec's parallel
// packing and decoding hand each step (a window of the file) to them and go
// on once every job of it is done. The calling thread takes jobs too, so a
// pool of one thread runs everything in the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rast::io {

class Workers {
  public:
    // `count` threads in all, the caller's among them: count - 1 are started,
    // or as many as the system gives.
    explicit Workers(unsigned count);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    unsigned count() const { return count_; }

    // job(i, w) for every i below `jobs`, each once, on any of the threads;
    // w (below count()) tells which thread runs it, for buffers of its own.
    // Returns when all are done; the first exception a job threw is thrown
    // here, after the others have finished.
    using Job = std::function<void(size_t index, unsigned worker)>;
    void run(size_t jobs, const Job& job);

  private:
    void take_jobs(std::unique_lock<std::mutex>& hold, unsigned worker);
    void loop(unsigned worker);

    unsigned count_ = 1;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const Job* job_ = nullptr;
    size_t jobs_ = 0;
    size_t next_ = 0;      // the next job to hand out
    size_t finished_ = 0;  // jobs of this step done
    size_t step_ = 0;      // counts the steps, so each thread sees a new one
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace rast::io
