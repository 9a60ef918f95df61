#include "files/platform.hpp"

#include <algorithm>
#include <utility>

#include "files/os.hpp"

namespace rast::platform {

namespace {

// The plan of the running test, if any. The programs never set one, so for
// them each check below is one test of a flag. Tests end a plan with
// clear_fault_plan(), which puts all of it back as it starts.
struct FaultState {
    bool active = false;
    FaultPlan plan;
    size_t counted = 0;
    bool fired = false;
};

// Not constinit: the standard library of the WebAssembly build has no
// constant-expression vector yet. Where it has one (libstdc++ in C++20) the
// compiler still initializes this statically.
FaultState g_faults;

FaultState& faults() {
    return g_faults;
}

// Counts the call and tells whether it is the one to fail.
std::optional<Fault> injected(Call call) {
    FaultState& s = faults();
    if (!s.active)
        return std::nullopt;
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
        empty_first_ = std::exchange(other.empty_first_, false);
        handle_ = other.release();
    }
    return *this;
}

bool File::empty_if_due() {
    if (!empty_first_)
        return true;
    empty_first_ = false;
    // An injected fault fails the call after it has been made, as a
    // failure the system reports would.
    const bool emptied = os::truncate(handle_);
    return emptied & !injected(Call::truncate).has_value();
}

Handle File::release() {
    const Handle h = handle_;
    handle_ = kNoHandle;
    return h;
}

bool File::close() {
    // A file written in place that the run wrote nothing into ends empty.
    if (handle_ != kNoHandle && !empty_if_due()) {
        reset();
        return false;
    }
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
    empty_first_ = false;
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

Output::Output(File file, std::string temporary, std::string target, File old, File twin)
    : file_(std::move(file)),
      temporary_(std::move(temporary)),
      target_(std::move(target)),
      old_(std::move(old)),
      twin_(std::move(twin)) {
    if (!temporary_.empty())
        os::remove_on_interrupt(temporary_);
}

Output::Output(Output&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)),
      old_(std::move(other.old_)),
      twin_(std::move(other.twin_)) {}

Output::~Output() {
    discard();
}

bool Output::commit() {
    if (temporary_.empty())
        return true;
    file_ = File();
    // Each is looked at, no short cut: one outcome, no branches. A new
    // file has no old one (copy_metadata() then fails at once, touching
    // nothing); an injected fault fails the call after it has been made.
    const bool copied = os::copy_metadata(old_.handle(), twin_.handle());
    const bool given = !old_.valid() | copied;
    const bool twin = given & !(old_.valid() && injected(Call::chmod));
    // Closed before the rename: Windows renames over no file that is open.
    old_ = File();
    twin_ = File();
    if (!twin || injected(Call::rename) || !os::rename_over(temporary_, target_)) {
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

void watch_interrupts(bool on) {
    os::watch_interrupts(on);
}

std::optional<Output> create_output(const std::string& name) {
    os::OutputPlan plan = os::plan_output(name);
    if (plan.refused)
        return std::nullopt;
    if (!plan.in_place) {
        if (injected(Call::create))
            return std::nullopt;
        std::string temporary;
        bool denied = false;
        const Handle h = os::create_temporary(plan.target, plan.exists, temporary, denied);
        if (h != kNoHandle) {
            if (!plan.exists)
                return Output(File(h), std::move(temporary), plan.target);
            // A second handle, for commit(); if there is none, that fails.
            Output out(File(h), std::move(temporary), plan.target, File(), File(os::duplicate(h)));
            // Both are looked at, no short cut: an injected fault fails the
            // call after it has been made, as a failure the system reports
            // would.
            const bool carried = os::copy_metadata(plan.old.handle(), h);
            if (carried & !injected(Call::chmod).has_value()) {
                out.old_ = std::move(plan.old);
                return out;
            }
            // Not a twin: `out` removes its file, and the old one is
            // written in place.
        }
        // A folder that takes no new file may still let its files be
        // written: then an existing output is written in place. Each test
        // on its own, no short cut: one outcome, no branches.
        if (((h == kNoHandle) & !denied) | !plan.exists)
            return std::nullopt;
    }
    File file = std::move(plan.old);
    // A device, a FIFO or a socket has no bytes to keep.
    if (os::is_disk_file(file.handle()))
        file.empty_at_first_write();
    return Output(std::move(file), {}, {});
}

std::optional<uint64_t> plain_file_size(const std::string& name) {
    return os::plain_file_size(name);
}

std::optional<std::vector<uint8_t>> read_start(const std::string& name, size_t count) {
    std::optional<File> file = open_for_reading(name);
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const IoResult r = read(*file, bytes.data() + got, count - got);
        if (r.status == Status::failed)
            return std::nullopt;
        // The end of the file; an interrupted read moved nothing and is
        // made again.
        if (r.status == Status::ok && r.bytes == 0)
            break;
        got += r.bytes;
    }
    bytes.resize(got);
    return bytes;
}

bool is_same_file(const File& file, const std::string& name) {
    return os::is_same_file(file.handle(), name);
}

bool is_disk_file(const File& file) {
    return os::is_disk_file(file.handle());
}

IoResult read(File& file, uint8_t* dst, size_t capacity) {
    if (auto fault = injected(Call::read))
        return faulty(*fault);
    return os::read(file.handle(), dst, capacity);
}

IoResult write(File& file, const uint8_t* src, size_t size) {
    if (!file.empty_if_due())
        return {Status::failed, 0};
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

void prepare_process() {
    os::prepare_process();
}

void set_fault_plan(const FaultPlan& plan) {
    faults() = FaultState{true, plan, 0, false};
}

void clear_fault_plan() {
    faults() = FaultState{};
}

size_t calls_counted() {
    return faults().counted;
}

bool fault_fired() {
    return faults().fired;
}

}  // namespace rast::platform
