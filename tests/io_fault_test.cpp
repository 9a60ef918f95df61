// Every system call of a whole conversion, made to fail one at a time.
//
// Each program runs in this process, through the same run_program() that
// its main() uses, with a fault plan that makes the N-th read, write, seek,
// close, open or create fail (or be interrupted, or take half its bytes).
// For every N the run must end with the exact message and status 1 -- or,
// when the fault is one the streams retry, succeed with the very bytes of
// a run without faults -- leave no descriptor open, and leave its input as
// it was. A failed run leaves the output name as it found it (an old file
// unchanged, or no file) and no temporary file. The sanitizer build adds:
// no crash, no leak.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.hpp"
#include "common/run_program.hpp"
#include "crop/crop.hpp"
#include "examine/examine.hpp"
#include "files/file_stream.hpp"
#include "files/files.hpp"
#include "format/bitmap_header.hpp"
#include "io/byte_io.hpp"
#include "pack/pack.hpp"
#include "pack/row_encoder.hpp"
#include "rast/rast.hpp"
#include "rastcrop/rastcrop.hpp"
#include "rastinfo/rastinfo.hpp"
#include "rastpack/rastpack.hpp"
#include "support/failing_allocation.hpp"
#include "support/privileged.hpp"
#include "support/reference_codec.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

namespace fs = std::filesystem;
using files::Call;
using files::Fault;
using test::Bytes;

// Descriptors this process has open.
size_t open_descriptors() {
    size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr)
        return 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    ::closedir(d);
    return n;
}

struct Outcome {
    int status = -1;
    std::string err;  // what went to standard error
};

// Runs `body` as a program's main() does, with standard error sent to a file.
template <typename Body>
Outcome run_captured(const fs::path& err_file, Body body) {
    const int saved = ::dup(STDERR_FILENO);
    const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(saved, 0);
    EXPECT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    Outcome o;
    o.status = run_program(body);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const Bytes err = test::read_file(err_file);
    o.err.assign(err.begin(), err.end());
    return o;
}

// Pseudo-random bytes, a fixed sequence: noise packs to more than it was.
Bytes noise(size_t size, uint32_t seed) {
    Bytes b(size);
    for (auto& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

Bytes with_header(uint16_t width, uint16_t height, const Bytes& rows) {
    const auto h = BitmapHeader{width, height}.bytes();
    return test::concat({Bytes(h.begin(), h.end()), rows});
}

// One program over one input, and the messages of each kind of call.
struct Program {
    const char* name;
    void (*run)(const std::vector<std::string>&);
    const char* input_name;
    const char* output_name;
    const char* read_error;
    const char* write_error;
    const char* open_error;
    const char* create_error;
};

const Program kRastpack{"rastpack",        rastpack::run,           "in.icn",
                        "out.pcx",         "file read error.",      "PCX file write error.",
                        "file not found.", "PCX file can not open."};
const Program kRastcrop{"rastcrop",
                        rastcrop::run,
                        "in.pcx",
                        "out.icn",
                        "File read error.",
                        "ICN file write error.",
                        "PCX file not found.",
                        "ICN file can not open."};

std::string expected_message(const Program& p, Call call) {
    switch (call) {
        case Call::open:
            return p.open_error;
        case Call::create:
            return p.create_error;
        case Call::read:
            return p.read_error;
        case Call::rename:
        case Call::remove:
        case Call::write:
        case Call::seek:
        case Call::close:
        case Call::truncate:
        case Call::chmod:
            return p.write_error;
    }
    return "";
}

const char* call_name(Call call) {
    constexpr const char* kNames[] = {"open",  "create", "read",   "write", "seek",
                                      "close", "rename", "remove", "chmod", "truncate"};
    return kNames[static_cast<int>(call)];
}

const char* fault_name(Fault fault) {
    constexpr const char* kNames[] = {"fail", "interrupt", "short write", "no progress"};
    return kNames[static_cast<int>(fault)];
}

// An input for each program that takes several reads and writes of the
// programs' 256 KiB buffers: 1100 rows of 512 bytes of noise (563 KB), which
// packs to some 850 KB, and that PCX file for rastcrop.
const Bytes& whole_icn() {
    static const Bytes icn = with_header(4096, 1100, noise(512 * 1100, 7));
    return icn;
}
const Bytes& whole_pcx() {
    static const Bytes pcx = [] {
        std::vector<uint8_t> packed;
        ByteReader in(whole_icn());
        ByteWriter out(packed);
        detail::pack(in, out, rastpack::Options{});
        out.close();
        return packed;
    }();
    return pcx;
}

// What an output held before a run that must leave it alone.
const Bytes kOldOutput = {'o', 'l', 'd', '\n'};

// The names in `dir` that are temporary files of a run.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".rast-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

class WholeRun : public ::testing::Test {
  protected:
    static const Bytes& input_of(const Program& p) {
        return p.run == rastpack::run ? whole_icn() : whole_pcx();
    }
    static const Bytes& output_of(const Program& p) {
        return p.run == rastpack::run ? whole_pcx() : whole_icn();
    }

    Outcome run(const Program& p) {
        const std::vector<std::string> args = {(dir / p.input_name).string(),
                                               (dir / p.output_name).string()};
        return run_captured(dir / "stderr", [&] { p.run(args); });
    }

    // Runs `p` with the N-th call of kind `call` faulty, for every N the
    // conversion reaches, and checks each outcome. Returns the calls counted.
    // With `existing`, an old output is there before each run.
    size_t every_nth(const Program& p, Call call, Fault fault, bool existing) {
        test::write_file(dir / p.input_name, input_of(p));
        prepare_output(p, existing);
        files::set_fault_plan({{call}, 0, fault});
        Outcome clean = run(p);
        const size_t calls = files::calls_counted();
        files::clear_fault_plan();
        EXPECT_EQ(clean.status, 0) << clean.err;
        EXPECT_EQ(test::read_file(dir / p.output_name), output_of(p));

        const bool retried = (fault == Fault::interrupt && call != Call::seek) ||
                             (fault == Fault::short_write && call == Call::write);
        for (size_t n = 1; n <= calls + 1; ++n) {
            // A replacing file that cannot be made the old one's twin is
            // given up before the work: the old file is written in place
            // instead.
            const bool went_on = retried || (call == Call::chmod && n == 1);
            SCOPED_TRACE(std::string(p.name) + ": " + fault_name(fault) + " at " + call_name(call) +
                         " " + std::to_string(n) + " of " + std::to_string(calls));
            SCOPED_TRACE(existing ? "over an old output" : "no output before");
            prepare_output(p, existing);
            const size_t descriptors = open_descriptors();
            files::set_fault_plan({{call}, n, fault});
            const Outcome o = run(p);
            const bool fired = files::fault_fired();
            files::clear_fault_plan();

            EXPECT_EQ(fired, n <= calls);
            EXPECT_EQ(open_descriptors(), descriptors);
            EXPECT_EQ(test::read_file(dir / p.input_name), input_of(p));
            if (!fired || went_on) {
                EXPECT_EQ(o.status, 0) << o.err;
                EXPECT_EQ(o.err, "");
                EXPECT_EQ(test::read_file(dir / p.output_name), output_of(p));
            } else {
                EXPECT_EQ(o.status, 1);
                EXPECT_EQ(o.err, expected_message(p, call) + "\n");
                expect_output_as_before(p, existing);
            }
            EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
        }
        return calls;
    }
    size_t every_nth(const Program& p, Call call, Fault fault) {
        const size_t calls = every_nth(p, call, fault, false);
        EXPECT_EQ(every_nth(p, call, fault, true), calls);
        return calls;
    }

    void prepare_output(const Program& p, bool existing) {
        if (existing)
            test::write_file(dir / p.output_name, kOldOutput);
        else
            fs::remove(dir / p.output_name);
    }
    void expect_output_as_before(const Program& p, bool existing) {
        if (existing)
            EXPECT_EQ(test::read_file(dir / p.output_name), kOldOutput);
        else
            EXPECT_FALSE(fs::exists(dir / p.output_name));
    }

    test::ScratchDir dir;
};

TEST_F(WholeRun, EveryFailingCall) {
    for (const Program* p : {&kRastpack, &kRastcrop}) {
        EXPECT_EQ(every_nth(*p, Call::open, Fault::fail), 1u);
        EXPECT_EQ(every_nth(*p, Call::create, Fault::fail), 1u);
        EXPECT_GE(every_nth(*p, Call::read, Fault::fail), 3u);
        EXPECT_GE(every_nth(*p, Call::write, Fault::fail), 3u);
        // A write that takes nothing is a failure, not a reason to try again.
        EXPECT_GE(every_nth(*p, Call::write, Fault::no_progress), 3u);
        EXPECT_EQ(every_nth(*p, Call::close, Fault::fail), 1u);
        // The new file is renamed onto the output once; it takes over the
        // owner, group, bits and attributes only of an output that was
        // there, once, before the work.
        EXPECT_EQ(every_nth(*p, Call::rename, Fault::fail), 1u);
        EXPECT_EQ(every_nth(*p, Call::chmod, Fault::fail, false), 0u);
        EXPECT_EQ(every_nth(*p, Call::chmod, Fault::fail, true), 1u);
        // A run that succeeds removes nothing.
        EXPECT_EQ(every_nth(*p, Call::remove, Fault::fail), 0u);
    }
    // Only rastpack goes back, to write the header again with its band table.
    EXPECT_EQ(every_nth(kRastpack, Call::seek, Fault::fail), 1u);
    EXPECT_EQ(every_nth(kRastcrop, Call::seek, Fault::fail), 0u);
}

TEST_F(WholeRun, InterruptedCallsAreMadeAgain) {
    for (const Program* p : {&kRastpack, &kRastcrop}) {
        EXPECT_GE(every_nth(*p, Call::read, Fault::interrupt), 3u);
        EXPECT_GE(every_nth(*p, Call::write, Fault::interrupt), 3u);
        // An interrupted close has closed the file all the same.
        EXPECT_EQ(every_nth(*p, Call::close, Fault::interrupt), 1u);
    }
}

TEST_F(WholeRun, ShortWritesAreCompleted) {
    for (const Program* p : {&kRastpack, &kRastcrop})
        EXPECT_GE(every_nth(*p, Call::write, Fault::short_write), 3u);
}

TEST_F(WholeRun, EveryCallOfAnyKindFailing) {
    // The same with all kinds counted together: the N-th call of the run,
    // whatever it is, fails.
    for (const Program* p : {&kRastpack, &kRastcrop}) {
        for (bool existing : {false, true}) {
            test::write_file(dir / p->input_name, input_of(*p));
            prepare_output(*p, existing);
            files::set_fault_plan({{}, 0, Fault::fail});
            ASSERT_EQ(run(*p).status, 0);
            const size_t calls = files::calls_counted();
            files::clear_fault_plan();
            // Over an old output, one call fails without failing the run:
            // the first that makes the new file the old one's twin; then
            // the old file is written in place.
            size_t went_on = 0;
            for (size_t n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(p->name) + ": call " + std::to_string(n) +
                             (existing ? ", over an old output" : ""));
                prepare_output(*p, existing);
                const size_t descriptors = open_descriptors();
                files::set_fault_plan({{}, n, Fault::fail});
                const Outcome o = run(*p);
                files::clear_fault_plan();
                EXPECT_EQ(open_descriptors(), descriptors);
                EXPECT_EQ(test::read_file(dir / p->input_name), input_of(*p));
                EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
                if (o.status == 0) {
                    ++went_on;
                    EXPECT_EQ(o.err, "");
                    EXPECT_EQ(test::read_file(dir / p->output_name), output_of(*p));
                    continue;
                }
                EXPECT_EQ(o.status, 1);
                const std::vector<std::string> messages = {p->open_error, p->create_error,
                                                           p->read_error, p->write_error};
                EXPECT_NE(
                    std::find(messages.begin(), messages.end(), o.err.substr(0, o.err.size() - 1)),
                    messages.end())
                    << o.err;
                EXPECT_EQ(o.err.back(), '\n');
                expect_output_as_before(*p, existing);
            }
            EXPECT_EQ(went_on, existing ? 1u : 0u);
        }
    }
}

TEST_F(WholeRun, TemporaryFileThatCannotBeRemoved) {
    // A run that fails for its own reason, and then cannot remove its
    // temporary file: the message is the run's own, the output is as it
    // was, and the temporary file is all that is left (under a name that
    // says what it is).
    struct Case {
        const Program* program;
        Bytes input;
        const char* message;
    };
    const Case cases[] = {
        {&kRastpack, with_header(0, 5, Bytes(10, 1)), "memory not enough"},
        {&kRastcrop, Bytes(100, 1), "File read error."},
    };
    for (const Case& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.program->name) + (existing ? ", over an old output" : ""));
            test::write_file(dir / c.program->input_name, c.input);
            prepare_output(*c.program, existing);
            const size_t descriptors = open_descriptors();
            files::set_fault_plan({{Call::remove}, 1, Fault::fail});
            const Outcome o = run(*c.program);
            EXPECT_TRUE(files::fault_fired());
            files::clear_fault_plan();
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, std::string(c.message) + "\n");
            EXPECT_EQ(open_descriptors(), descriptors);
            expect_output_as_before(*c.program, existing);
            const std::vector<std::string> left = temporaries(dir.path());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].rfind("." + std::string(c.program->output_name) + ".rast-", 0), 0u)
                << left[0];
            fs::remove(dir / left[0]);
        }
    }
}

// A pair of names the wrong way round (see output_test): the user's img.icn
// and img.pcx, given to each program as the other program's pair. The look
// at the output comes before anything is created. The input's first read,
// which the look at the input makes early, failing is the run's read
// error, and an interrupted one is made again. (The output's first bytes
// are read by the system layer through the handle the lookup verified, not
// through the fault seam: an output whose bytes cannot be read is met for
// real in output_posix_test, and what it tells the decision in
// decision_test.)
TEST(SwappedNames, LookThatFails) {
    const char* const crop_refused =
        "output not replaced: it is a PCX file, so the names look "
        "swapped.";
    const char* const pack_refused =
        "output not replaced: input is a PCX file and output is "
        "not, so the names look swapped.";
    const Bytes icn = with_header(64, 20, noise(160, 5));
    std::vector<uint8_t> pcx;
    {
        ByteReader in(icn);
        ByteWriter out(pcx);
        detail::pack(in, out, rastpack::Options{});
        out.close();
    }
    struct Case {
        const char* what;
        bool rastpack;
        Call call;
        size_t nth;  // 0: no fault
        Fault fault;
        const char* message;
    };
    const Case cases[] = {
        {"no fault", false, Call::read, 0, Fault::fail, crop_refused},
        {"the input's first read fails", false, Call::read, 1, Fault::fail, "File read error."},
        {"the input's first read is interrupted", false, Call::read, 1, Fault::interrupt,
         crop_refused},
        {"no fault", true, Call::read, 0, Fault::fail, pack_refused},
        {"the input's first read fails", true, Call::read, 1, Fault::fail, "file read error."},
        {"the input's first read is interrupted", true, Call::read, 1, Fault::interrupt,
         pack_refused},
    };
    test::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rastpack ? "rastpack: " : "rastcrop: ") + c.what);
        test::write_file(dir / "img.icn", icn);
        test::write_file(dir / "img.pcx", pcx);
        const std::string input = (dir / (c.rastpack ? "img.pcx" : "img.icn")).string();
        const std::string output = (dir / (c.rastpack ? "img.icn" : "img.pcx")).string();
        const size_t descriptors = open_descriptors();
        files::set_fault_plan({{c.call}, c.nth, c.fault});
        const Outcome o = run_captured(dir / "stderr", [&] {
            c.rastpack ? rastpack::run({input, output}) : rastcrop::run({input, output});
        });
        EXPECT_EQ(files::fault_fired(), c.nth > 0);
        files::clear_fault_plan();
        EXPECT_EQ(test::read_file(input), c.rastpack ? pcx : icn);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string(c.message) + "\n");
        EXPECT_EQ(test::read_file(output), c.rastpack ? icn : pcx);
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    }

    // A refused run makes no create call at all; the same run into a new
    // name makes one.
    for (const bool rastpack : {false, true}) {
        SCOPED_TRACE(rastpack ? "rastpack" : "rastcrop");
        const std::string input = (dir / (rastpack ? "img.pcx" : "img.icn")).string();
        for (const char* output : {rastpack ? "img.icn" : "img.pcx", "new.dat"}) {
            const std::vector<std::string> args = {input, (dir / output).string()};
            files::set_fault_plan({{Call::create}, 0, Fault::fail});
            const Outcome o = run_captured(
                dir / "stderr", [&] { rastpack ? rastpack::run(args) : rastcrop::run(args); });
            const size_t creates = files::calls_counted();
            files::clear_fault_plan();
            const bool refused = std::string(output) != "new.dat";
            EXPECT_EQ(o.status, refused ? 1 : 0) << output;
            EXPECT_EQ(creates, refused ? 0u : 1u) << output;
            fs::remove(dir / "new.dat");
        }
    }
}

// The same faults over streams of a few bytes, so that a fault falls on
// every boundary: a header split over two reads, a count byte and its value
// in different reads, a row split over two writes.
struct Converter {
    const char* name;
    void (*convert)(ByteReader&, ByteWriter&);
};

void pack_default(ByteReader& in, ByteWriter& out) {
    detail::pack(in, out, rastpack::Options{});
}

TEST(SmallBuffers, EveryFaultOnEveryBoundary) {
    test::ScratchDir dir;
    // 40 x 24: runs of every length up to 5, high bytes, and noise.
    Bytes rows = noise(5 * 12, 3);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 5; ++x)
            rows.push_back(static_cast<uint8_t>(y % 3 == 0 ? 0xC0 + x * y : x < 3 ? y : 0xFF));
    }
    const Bytes icn = with_header(40, 24, rows);
    std::vector<uint8_t> pcx;
    {
        ByteReader in(icn);
        ByteWriter out(pcx);
        pack_default(in, out);
    }
    const Converter converters[] = {
        {"pack", pack_default},
        {"crop", detail::crop},
    };
    for (const Converter& c : converters) {
        const Bytes& input = c.convert == pack_default ? icn : pcx;
        Bytes expected = c.convert == pack_default ? Bytes(pcx) : icn;
        test::write_file(dir / "in", input);
        for (size_t size : {1, 2, 3, 7}) {
            // Converts with streams of `size` bytes; the outcome and status.
            auto convert = [&]() -> std::pair<int, std::optional<ErrorCode>> {
                std::optional<files::File> in_file = files::open_for_reading((dir / "in").string());
                std::optional<files::File> out_file = test::created((dir / "out").string());
                if (!in_file || !out_file)
                    return {2, std::nullopt};
                try {
                    files::FileSource source(std::move(*in_file));
                    files::FileSink sink(std::move(*out_file));
                    ByteReader in(source, size);
                    ByteWriter out(sink, size);
                    c.convert(in, out);
                    out.close();
                } catch (const Error& e) {
                    return {1, e.code()};
                }
                return {0, std::nullopt};
            };
            for (Call call : {Call::read, Call::write, Call::seek, Call::close}) {
                for (Fault fault :
                     {Fault::fail, Fault::interrupt, Fault::short_write, Fault::no_progress}) {
                    const bool write_only =
                        fault == Fault::short_write || fault == Fault::no_progress;
                    if (write_only && call != Call::write)
                        continue;
                    files::set_fault_plan({{call}, 0, fault});
                    ASSERT_EQ(convert().first, 0);
                    // A failed seek is the output failing to go back to its start.
                    const ErrorCode failure = call == Call::read   ? ErrorCode::read_failed
                                              : call == Call::seek ? ErrorCode::seek_back_failed
                                                                   : ErrorCode::write_failed;
                    const size_t calls = files::calls_counted();
                    files::clear_fault_plan();
                    ASSERT_EQ(test::read_file(dir / "out"), expected);
                    const bool retried = (fault == Fault::interrupt && call != Call::seek) ||
                                         fault == Fault::short_write;
                    for (size_t n = 1; n <= calls; ++n) {
                        SCOPED_TRACE(std::string(c.name) + ", buffers of " + std::to_string(size) +
                                     ": " + fault_name(fault) + " at " + call_name(call) + " " +
                                     std::to_string(n) + " of " + std::to_string(calls));
                        const size_t descriptors = open_descriptors();
                        files::set_fault_plan({{call}, n, fault});
                        const auto [status, code] = convert();
                        EXPECT_TRUE(files::fault_fired());
                        files::clear_fault_plan();
                        EXPECT_EQ(open_descriptors(), descriptors);
                        if (retried) {
                            EXPECT_EQ(status, 0) << static_cast<int>(code.value_or(ErrorCode{}));
                            EXPECT_EQ(test::read_file(dir / "out"), expected);
                        } else {
                            EXPECT_EQ(status, 1);
                            EXPECT_EQ(code, failure);
                        }
                    }
                }
            }
        }
        EXPECT_EQ(test::read_file(dir / "in"), input);
    }
}

TEST(StreamBuffers, EachFullBufferIsOneCall) {
    // A stream of buffer size s holds at most s bytes: 1000 bytes put one at
    // a time, or filled, go out in ceil(1000 / s) writes of the file, and
    // come in in as many reads (and one more that finds the end).
    test::ScratchDir dir;
    const std::string name = (dir / "f").string();
    for (size_t size : {1, 3, 4, 64, 999, 1000, 1001}) {
        SCOPED_TRACE("buffers of " + std::to_string(size));
        const size_t calls = (1000 + size - 1) / size;
        for (bool by_fill : {false, true}) {
            files::set_fault_plan({{Call::write}, 0, Fault::fail});
            {
                files::FileSink sink(*test::created(name));
                ByteWriter out(sink, size);
                if (by_fill) {
                    out.fill(0x5A, 1000);
                } else {
                    for (int i = 0; i < 1000; ++i)
                        out.put(0x5A);
                }
                out.close();
            }
            EXPECT_EQ(files::calls_counted(), calls) << (by_fill ? "fill" : "put");
            files::clear_fault_plan();
            EXPECT_EQ(test::read_file(name), Bytes(1000, 0x5A));
        }
        files::set_fault_plan({{Call::read}, 0, Fault::fail});
        {
            files::FileSource source(*files::open_for_reading(name));
            ByteReader in(source, size);
            size_t got = 0;
            while (in.get() != ByteReader::kEnd)
                ++got;
            EXPECT_EQ(got, 1000u);
        }
        EXPECT_EQ(files::calls_counted(), calls + 1);
        files::clear_fault_plan();
    }
}

TEST_F(WholeRun, LargeConversionsWriteFullBuffers) {
    // 1024 rows of 1024 bytes (1 MiB): each program fills its output buffer
    // before it writes, so the file takes one write per full buffer and one
    // for the rest -- and rastpack one more, for the header it writes again
    // after going back to the start.
    const Bytes icn = with_header(8192, 1024, noise(1024 * 1024, 11));
    std::vector<uint8_t> pcx;
    {
        ByteReader in(icn);
        ByteWriter out(pcx);
        detail::pack(in, out, rastpack::Options{});
        out.close();
    }
    const auto buffers = [](size_t size) {
        return (size + ByteWriter::kBufferSize - 1) / ByteWriter::kBufferSize;
    };
    struct Case {
        const Program* program;
        const Bytes* input;
        const Bytes* output;
        size_t writes;
    };
    for (const Case& c : {Case{&kRastcrop, &pcx, &icn, buffers(icn.size())},
                          Case{&kRastpack, &icn, &pcx, buffers(pcx.size()) + 1}}) {
        SCOPED_TRACE(c.program->name);
        test::write_file(dir / c.program->input_name, *c.input);
        files::set_fault_plan({{Call::write}, 0, Fault::fail});
        const Outcome o = run(*c.program);
        const size_t writes = files::calls_counted();
        files::clear_fault_plan();
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(test::read_file(dir / c.program->output_name), *c.output);
        EXPECT_EQ(writes, c.writes);
    }
    // The numbers the comment above works out, for a reader of a failure.
    EXPECT_EQ(buffers(icn.size()), 5u);
}

TEST(StreamBuffers, ShortWriteTakesHalfItsBytes) {
    // The seam's short write takes half of what it is given, at least one
    // byte, and the rest stays for the next write.
    test::ScratchDir dir;
    const std::string name = (dir / "f").string();
    const Bytes data = noise(10, 5);
    for (const auto& [size, taken] : {std::pair<size_t, size_t>{10, 5}, {9, 4}, {2, 1}, {1, 1}}) {
        SCOPED_TRACE("a write of " + std::to_string(size));
        std::optional<files::File> file = test::created(name);
        ASSERT_TRUE(file);
        files::set_fault_plan({{Call::write}, 1, Fault::short_write});
        const files::IoResult r = files::write(*file, data.data(), size);
        EXPECT_TRUE(files::fault_fired());
        files::clear_fault_plan();
        EXPECT_EQ(r.status, files::Status::ok);
        EXPECT_EQ(r.bytes, taken);
        ASSERT_TRUE(file->close());
        EXPECT_EQ(test::read_file(name), Bytes(data.begin(), data.begin() + taken));
    }
}

TEST(RowBuffer, FailingAllocationIsMemoryNotEnough) {
    test::ScratchDir dir;
    test::write_file(dir / "in.raw", Bytes(100, 0x55));
    const size_t descriptors = open_descriptors();
    // -X65000: rows of 8125 bytes.
    const std::vector<std::string> args = {"-X65000", (dir / "in.raw").string(),
                                           (dir / "out.pcx").string()};
    // The one allocation whose failure the programs report.
    test::fail_allocations_of(RowEncoder::row_buffer_size(8125));
    const Outcome o = run_captured(dir / "stderr", [&] { rastpack::run(args); });
    test::fail_allocations_of(0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "memory not enough\n");
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(test::read_file(dir / "in.raw"), Bytes(100, 0x55));

    // The stream buffers, allocated once both files are open, likewise.
    const std::vector<std::string> crop_args = {(dir / "in.raw").string(),
                                                (dir / "out.icn").string()};
    using Run = void (*)(const std::vector<std::string>&);
    for (const auto& [run, run_args] :
         {std::pair<Run, std::vector<std::string>>{rastpack::run, args},
          {rastcrop::run, crop_args}}) {
        test::fail_allocations_of(ByteReader::kBufferSize);
        const Outcome streams = run_captured(dir / "stderr", [&] { run(run_args); });
        test::fail_allocations_of(0);
        EXPECT_EQ(streams.status, 1);
        EXPECT_EQ(streams.err, "memory not enough\n");
        EXPECT_FALSE(fs::exists(run_args.back()));
        EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(test::read_file(dir / "in.raw"), Bytes(100, 0x55));
    }

    // Without the fault the same run succeeds.
    const Outcome ok = run_captured(dir / "stderr", [&] { rastpack::run(args); });
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// rastinfo's stream buffer: memory that cannot be had is one line naming
// the file and status 1, like its read failures, and the run goes on.
TEST(StreamBuffer, RastinfoSaysMemoryNotEnough) {
    test::ScratchDir dir;
    const std::string a = (dir / "a.pcx").string();
    const std::string b = (dir / "b.icn").string();
    test::write_file(a, pack(Bytes(100, 0x55), {8, 100}));
    test::write_file(b, test::hex("01 00 01 00 08 00 01 00 55"));
    const size_t descriptors = open_descriptors();
    for (const char* form : {"--brief", "--json", "--preview"}) {
        test::fail_allocations_of(ByteReader::kBufferSize);
        ::testing::internal::CaptureStdout();
        int status = 0;
        const Outcome o = run_captured(dir / "stderr", [&] { status = rastinfo::run({form, a}); });
        const std::string out = ::testing::internal::GetCapturedStdout();
        test::fail_allocations_of(0);
        EXPECT_EQ(status, 1) << form;
        EXPECT_EQ(o.err, "rastinfo: " + a + ": memory not enough.\n") << form;
        EXPECT_EQ(out, std::string(form) == "--json"
                           ? "{\"file\":\"" + a + "\",\"error\":\"memory not enough.\"}\n"
                           : "")
            << form;
        EXPECT_EQ(open_descriptors(), descriptors);
    }
    // The run goes on to the next file.
    test::fail_allocations_of(ByteReader::kBufferSize);
    int status = 0;
    const Outcome both = run_captured(dir / "stderr", [&] {
        status = rastinfo::run({"--brief", a, b});
    });
    test::fail_allocations_of(0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(both.err,
              "rastinfo: " + a + ": memory not enough.\nrastinfo: " + b + ": memory not enough.\n");
}

}  // namespace
}  // namespace rast
