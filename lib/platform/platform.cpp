#include "platform.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

#include "os.hpp"

namespace rast::platform {

namespace {

// The plan of the running test, if any. The programs never set one, so for
// them each check below is one test of a flag. Tests end a plan with
// clear_fault_plan(), which puts all of it back as it starts. Reads and
// writes may come from an I/O thread beside the main one, so the plan is
// counted under a lock (taken only while a plan is set).
struct FaultState {
    FaultPlan plan;
    size_t counted = 0;
    bool fired = false;
};

constinit std::atomic<bool> g_faults_active{false};
std::mutex g_faults_lock;  // (not constinit: MinGW's mutex has no constant constructor)
// Not constinit: the standard library of the WebAssembly build has no
// constant-expression vector yet. Where it has one (libstdc++ in C++20) the
// compiler still initializes this statically.
FaultState g_faults;

// Counts the call and tells whether it is the one to fail.
std::optional<Fault> injected(Call call) {
    if (!g_faults_active.load(std::memory_order_acquire))
        return std::nullopt;
    const std::lock_guard<std::mutex> lock(g_faults_lock);
    FaultState& s = g_faults;
    const auto& kinds = s.plan.calls;
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), call) == kinds.end())
        return std::nullopt;
    if (++s.counted != s.plan.nth)
        return std::nullopt;
    s.fired = true;
    return s.plan.fault;
}

// A fault as the result of a read or a write.
IoResult faulty(Fault fault) {
    return {fault == Fault::interrupt ? Status::interrupted : Status::failed, 0};
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = other.release();
    }
    return *this;
}

Handle File::release() {
    const Handle h = handle_;
    handle_ = kNoHandle;
    return h;
}

bool File::close() {
    const Handle h = release();
    if (h == kNoHandle)
        return true;
    if (auto fault = injected(Call::close)) {
        // The file is closed all the same: a failing close still releases it.
        os::close(h);
        return *fault == Fault::interrupt;
    }
    return os::close(h);
}

void File::reset() {
    if (handle_ != kNoHandle)
        os::close(handle_);
    handle_ = kNoHandle;
}

std::optional<File> open_for_reading(const std::string& name) {
    if (injected(Call::open))
        return std::nullopt;
    const Handle h = os::open_for_reading(name);
    if (h == kNoHandle)
        return std::nullopt;
    return File(h);
}

std::optional<File> standard_input() {
    if (injected(Call::open))
        return std::nullopt;
    const Handle h = os::standard_input();
    if (h == kNoHandle)
        return std::nullopt;
    return File(h);
}

std::optional<File> create_for_writing(const std::string& name) {
    if (injected(Call::create))
        return std::nullopt;
    const Handle h = os::create_for_writing(name);
    if (h == kNoHandle)
        return std::nullopt;
    return File(h);
}

Output::Output(File file, std::string temporary, std::string target)
    : file_(std::move(file)), temporary_(std::move(temporary)), target_(std::move(target)) {
    if (!temporary_.empty())
        os::remove_on_interrupt(temporary_);
}

Output::Output(Output&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)) {}

Output::~Output() {
    discard();
}

bool Output::commit() {
    if (temporary_.empty())
        return true;
    file_ = File();
    if (injected(Call::rename) || !os::rename_over(temporary_, target_)) {
        discard();
        return false;
    }
    temporary_.clear();
    os::remove_on_interrupt({});
    return true;
}

void Output::discard() {
    if (temporary_.empty())
        return;
    // Closed first: Windows removes an open file only once it is closed.
    file_ = File();
    // A temporary file that cannot be removed stays behind under its own
    // name; the output is untouched either way.
    if (!injected(Call::remove))
        os::remove_file(temporary_);
    temporary_.clear();
    os::remove_on_interrupt({});
}

std::optional<Output> create_output(const std::string& name) {
    const os::OutputPlan plan = os::plan_output(name);
    if (!plan.in_place) {
        if (injected(Call::create))
            return std::nullopt;
        std::string temporary;
        bool denied = false;
        const Handle h = os::create_temporary(plan.target, plan.exists, temporary, denied);
        if (h != kNoHandle) {
            Output out(File(h), std::move(temporary), plan.target);
            if (plan.exists) {
                // An injected fault fails the call after it has been made,
                // as a failure the system reports would (so both are looked
                // at, no short cut).
                const bool given = os::copy_permissions(h, plan);
                if (!given | injected(Call::chmod).has_value())
                    return std::nullopt;  // `out` removes its file
            }
            return out;
        }
        // A folder that takes no new file may still let its files be
        // written: then the output is written in place, as before.
        if (!denied)
            return std::nullopt;
    }
    std::optional<File> file = create_for_writing(name);
    if (!file)
        return std::nullopt;
    return Output(std::move(*file), {}, {});
}

bool is_same_file(const File& file, const std::string& name) {
    return os::is_same_file(file.handle(), name);
}

IoResult read(File& file, uint8_t* dst, size_t capacity) {
    if (auto fault = injected(Call::read))
        return faulty(*fault);
    return os::read(file.handle(), dst, capacity);
}

IoResult write(File& file, const uint8_t* src, size_t size) {
    if (auto fault = injected(Call::write)) {
        if (*fault == Fault::no_progress)
            return {Status::ok, 0};
        if (*fault != Fault::short_write)
            return faulty(*fault);
        size = std::max<size_t>(1, size / 2);
    }
    return os::write(file.handle(), src, size);
}

bool seek_to_start(File& file) {
    if (injected(Call::seek))
        return false;
    return os::seek_to_start(file.handle());
}

void write_stderr(std::string_view text) {
    os::write_stderr(text);
}

std::vector<std::string> arguments(int argc, char** argv) {
    return os::arguments(argc, argv);
}

std::vector<std::string> expand_wildcards(const std::string& name) {
    return os::expand_wildcards(name);
}

unsigned usable_processors() {
    const unsigned n = os::usable_processors();
    return n == 0 ? 1 : n;  // GCOVR_EXCL_BR_LINE: every system here tells
}

namespace {

constinit std::atomic<bool> g_thread_starts_fail{false};

}  // namespace

std::optional<std::thread> start_thread(std::function<void()> body) {
    if (g_thread_starts_fail.load())
        return std::nullopt;
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error&) {  // GCOVR_EXCL_LINE: the system's own refusal
        return std::nullopt;              // GCOVR_EXCL_LINE: (stood in for by the switch above)
    }
}

void set_thread_starts_fail(bool fail) {
    g_thread_starts_fail.store(fail);
}

void set_fault_plan(const FaultPlan& plan) {
    const std::lock_guard<std::mutex> lock(g_faults_lock);
    g_faults = FaultState{plan, 0, false};
    g_faults_active.store(true, std::memory_order_release);
}

void clear_fault_plan() {
    const std::lock_guard<std::mutex> lock(g_faults_lock);
    g_faults = FaultState{};
    g_faults_active.store(false, std::memory_order_release);
}

size_t calls_counted() {
    const std::lock_guard<std::mutex> lock(g_faults_lock);
    return g_faults.counted;
}

bool fault_fired() {
    const std::lock_guard<std::mutex> lock(g_faults_lock);
    return g_faults.fired;
}

}  // namespace rast::platform
