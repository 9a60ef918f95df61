#include "files/files.hpp"

#include <algorithm>
#include <utility>

#include "files/os.hpp"

namespace rast::files {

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
    // failure the system reports would; it is counted either way.
    const bool emptied = os::truncate(handle_);
    const bool faulted = injected(Call::truncate).has_value();
    return emptied && !faulted;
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

Output::Output(File file, Place place, std::string temporary, Plan plan)
    : file_(std::move(file)),
      place_(std::move(place)),
      temporary_(std::move(temporary)),
      plan_(plan) {}

Output::Output(Output&& other) noexcept
    : file_(std::move(other.file_)),
      place_(std::move(other.place_)),
      temporary_(std::exchange(other.temporary_, {})),
      plan_(other.plan_) {}

Output::~Output() {
    discard();
}

bool Output::commit() {
    if (temporary_.empty())
        return true;
    // Closed before the rename: Windows renames over no file that is open.
    file_ = File();
    if (injected(Call::rename) || !os::rename_over(place_, temporary_)) {
        discard();
        return false;
    }
    temporary_.clear();
    os::remove_on_interrupt(place_, {});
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
        os::remove_file(place_, temporary_);
    temporary_.clear();
    os::remove_on_interrupt(place_, {});
}

void watch_interrupts(bool on) {
    os::watch_interrupts(on);
}

// Carries out the decision on the handles that the lookup opened. The
// temporary file is the one step whose outcome the decision waits for.
struct OutputOpener {
    static OpenedOutput open(const std::string& name, Conversion conversion,
                             const RunInput& input) {
        os::Found found = os::look_up_output(name, input.file);
        found.facts.input_looks = input.looks;
        OpenedOutput opened;
        opened.error = found.error;
        opened.plan = decide(conversion, found.facts);
        File file;
        std::string temporary;
        if (opened.plan == Plan::create || opened.plan == Plan::replace) {
            file = make_temporary(found, opened.plan == Plan::replace, temporary, opened.error);
            opened.plan = decide(conversion, found.facts);
        }
        switch (opened.plan) {
            case Plan::create:
            case Plan::replace:
                break;
            case Plan::in_place:
                if (found.facts.exists) {
                    file = std::move(found.old);
                    // A device, a FIFO or a socket has no bytes to keep.
                    if (os::is_disk_file(file.handle()))
                        file.empty_at_first_write();
                } else {
                    file = File(os::create_in_place(found.place));
                    if (!file.valid()) {
                        opened.plan = Plan::cannot_open;
                        opened.error = os::last_error();
                        return opened;
                    }
                }
                break;
            case Plan::cannot_open:
                return opened;
            case Plan::same_file:
            case Plan::names_swapped:
                opened.error = 0;
                return opened;
        }
        opened.error = 0;
        opened.output.emplace(
            Output(std::move(file), std::move(found.place), std::move(temporary), opened.plan));
        return opened;
    }

    // The temporary file of a new or replacing output, with the old file's
    // metadata for a replacement; found.facts.temporary says how it went.
    static File make_temporary(os::Found& found, bool replacing, std::string& temporary,
                               int& error) {
        if (injected(Call::create)) {
            found.facts.temporary = Temporary::failed;
            return File();
        }
        File file(os::create_temporary(found.place, replacing, temporary, found.facts.temporary));
        if (!file.valid()) {
            error = os::last_error();
            return file;
        }
        // An injected fault fails the call after it has been made, as a
        // failure the system reports would.
        if (replacing) {
            const bool carried = os::copy_metadata(found.old.handle(), file.handle());
            if (injected(Call::chmod) || !carried) {
                found.facts.temporary = Temporary::metadata_lost;
                // Not a twin: it goes (closed first: Windows removes an open
                // file only once it is closed), and the old file is written
                // in place.
                file = File();
                discard_temporary(found.place, temporary);
                return file;
            }
            // The old file is not needed any more; Windows renames over no
            // file that is open.
            found.old = File();
        }
        return file;
    }

    static void discard_temporary(const Place& place, std::string& temporary) {
        if (!injected(Call::remove))
            os::remove_file(place, temporary);
        os::remove_on_interrupt(place, {});
        temporary.clear();
    }
};

OpenedOutput open_output(const std::string& name, Conversion conversion, const RunInput& input) {
    return OutputOpener::open(name, conversion, input);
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

}  // namespace rast::files
