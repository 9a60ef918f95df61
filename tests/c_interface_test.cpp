// The C interface (rast/rast.h): every call with good input (the bytes of
// the C++ calls and of the programs), bad input (each status), NULL
// arguments, sizes at their limits, files and callbacks that fail.
#include "rast/rast.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <istream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"
#include "io/byte_io.hpp"
#include "rast/rast.hpp"
#include "support/failing_allocation.hpp"
#include "support/pcx_builder.hpp"
#include "support/test_support.hpp"

namespace rast {
namespace {

using test::hex;

// ---------------------------------------------------------------- helpers

Bytes bitmap(uint16_t width, uint16_t height, const Bytes& rows) {
    // The header is these four bytes, then width and height with the low byte first: 300 becomes
    // 2C 01. Nothing compares the rows with the stated size, so a test can build a header of width
    // 0 or one that promises far more rows than follow.
    Bytes b = hex("01 00 01 00");
    for (uint16_t v : {width, height}) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Rows with runs, single bytes and bytes from C0 up.
Bytes mixed_rows(size_t size, unsigned seed) {
    // The same size and seed give the same bytes on each run, so a failure can be repeated. Tests
    // use different seeds to get different rows.
    Bytes out(size);
    unsigned x = seed;
    for (size_t i = 0; i < out.size(); ++i) {
        // A linear congruential step; unsigned arithmetic wraps, which is intended. The upper half
        // is used because the low bits of such a sequence repeat after short periods.
        x = x * 1103515245u + 12345u;
        const unsigned r = x >> 16;
        // About a third of the bytes get both top bits set, which PCX can store only behind a
        // count byte. The others repeat the byte before, which makes the runs. For example r = 291
        // is divisible by 3 and gives C0 | 23 = E3. The first byte has no predecessor and takes r
        // itself.
        out[i] = r % 3 == 0 ? static_cast<uint8_t>(0xC0 | (r & 0x3F))
                 : i > 0    ? out[i - 1]
                            : static_cast<uint8_t>(r);
    }
    return out;
}

// Runs a program on the input in a fresh directory and returns what it wrote. The file names are
// relative because the program is started inside that directory, and the options go in front of
// them. A nonzero status is recorded as a failure but does not stop the function, which goes on to
// read the output.
Bytes program_output(const std::string& program, const Bytes& input,
                     const std::vector<std::string>& options = {}) {
    test::ScratchDir dir;
    test::write_file(dir / "in.x", input);
    std::vector<std::string> args = options;
    args.push_back("in.x");
    args.push_back("out.x");
    const test::RunResult r = test::run_program(program, args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return test::read_file(dir / "out.x");
}

Bytes sample() {
    return test::read_file(SAMPLE_ICN);
}

// What a call allocated, freed at the end of the scope.
struct Allocated {
    // The calls under test store straight into these two fields. One object owns the block, so
    // pass the addresses of its fields and do not copy it. A call that fails leaves data null, and
    // rast_free accepts that.
    uint8_t* data = nullptr;
    size_t size = 0;
    ~Allocated() { rast_free(data); }
    Bytes bytes() const { return Bytes(data, data + size); }
};

// A FILE* over a temporary file, closed at the end.
struct TempFile {
    // tmpfile opens for reading and writing, so the same kind of object serves as input and as
    // output.
    FILE* file = std::tmpfile();
    explicit TempFile(const Bytes& content = {}) {
        // An empty vector may have a null data pointer, so fwrite is left out for it.
        if (!content.empty())
            std::fwrite(content.data(), 1, content.size(), file);
        // Writing left the position at the end; the call under test has to start reading at the
        // first byte.
        std::rewind(file);
    }
    ~TempFile() { std::fclose(file); }
    // Returns the whole file from its first byte, wherever the library left the position. The
    // flush and the rewind are also what C requires between writing to a stream and reading from
    // it. Afterwards the position is at the end.
    Bytes all() {
        std::fflush(file);
        std::rewind(file);
        Bytes b;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            b.push_back(static_cast<uint8_t>(c));
        return b;
    }
};

// The read end or the write end of a pipe, as a FILE* that cannot seek.
struct Pipe {
    FILE* read = nullptr;
    FILE* write = nullptr;
    // Telling the position fails on a pipe, which is how a call can find out that it cannot go
    // back. The read end is fds[0] and the write end fds[1]; each FILE takes over its descriptor
    // and closes it.
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read = ::fdopen(fds[0], "rb");
        write = ::fdopen(fds[1], "wb");
    }
    // The read end is still open here; the write end may have been closed by close_write, which
    // leaves null behind.
    ~Pipe() {
        std::fclose(read);
        if (write != nullptr)
            std::fclose(write);
    }
    // The reader sees the end of the data only when the write end is closed; until then a read
    // that asks for more than was written would wait. Closing also flushes what the FILE still
    // holds.
    void close_write() {
        std::fclose(write);
        write = nullptr;
    }
};

// A FILE* whose seeks fail once `seeks_allowed` have been made (telling the
// position, a seek of 0 from the current one, always works). Output goes to
// `bytes`; input comes from it.
struct CookieFile {
    // The callbacks below get the address of this object as their cookie, so it must stay where it
    // is; that is why copying is deleted.
    Bytes bytes;
    size_t pos = 0;
    int seeks_allowed = 0;
    FILE* file = nullptr;

    CookieFile(const Bytes& content, int allowed, const char* mode)
        : bytes(content), seeks_allowed(allowed) {
        cookie_io_functions_t io{};
        // A lambda without captures converts to the plain function pointer that the C library
        // wants; its state comes in through the cookie. Returning 0 tells the stream that the
        // input has ended.
        io.read = [](void* c, char* buf, size_t n) -> ssize_t {
            auto* self = static_cast<CookieFile*>(c);
            const size_t k = std::min(n, self->bytes.size() - self->pos);
            std::copy_n(self->bytes.begin() + static_cast<long>(self->pos), k, buf);
            self->pos += k;
            return static_cast<ssize_t>(k);
        };
        io.write = [](void* c, const char* buf, size_t n) -> ssize_t {
            auto* self = static_cast<CookieFile*>(c);
            // Grows the bytes only when the write passes their end, so writing after a seek back
            // replaces what is there and keeps the rest.
            if (self->bytes.size() < self->pos + n)
                self->bytes.resize(self->pos + n);
            std::copy_n(buf, n, self->bytes.begin() + static_cast<long>(self->pos));
            self->pos += n;
            return static_cast<ssize_t>(n);
        };
        io.seek = [](void* c, off64_t* offset, int whence) -> int {
            auto* self = static_cast<CookieFile*>(c);
            // This is how the stream asks for its position. It must work even with no seeks
            // allowed, so that a call takes the file for seekable and fails only when it tries to
            // move.
            if (whence == SEEK_CUR && *offset == 0) {
                *offset = static_cast<off64_t>(self->pos);
                return 0;
            }
            // The count drops on each attempt to move, whether it succeeds or not. With 1 allowed,
            // the first seek from the start works and the second fails. Moves from the current
            // position or from the end are refused in either case.
            if (self->seeks_allowed-- <= 0 || whence != SEEK_SET)
                return -1;
            self->pos = static_cast<size_t>(*offset);
            return 0;
        };
        file = ::fopencookie(this, mode, io);
    }
    // fclose may still write out buffered data through the write callback. That works because the
    // destructor's body runs before the members, so bytes and pos still exist.
    ~CookieFile() { std::fclose(file); }
    CookieFile(const CookieFile&) = delete;
    CookieFile& operator=(const CookieFile&) = delete;
};

// Callbacks over memory, each of which can be told to fail or to throw.
struct Memory {
    // Input and output have separate positions, so one object can serve as the source and the
    // target of the same conversion. Tests set in and fault directly before they call the library.
    Bytes in;
    size_t in_pos = 0;
    Bytes out;
    size_t out_pos = 0;
    enum class Fault {
        none,
        read_error,
        read_too_much,
        read_throws,
        write_fails,
        write_throws,
        rewind_fails,
        rewind_throws,
        tell_fails,
        tell_throws,
        seek_fails,
        seek_throws,
        seek_to_end_throws  // and seek() fails, so that read_rows asks for the end
    };
    // Read by the callbacks at the time they are called, so it may be set before or after reader()
    // or writer().
    Fault fault = Fault::none;

    // The struct it returns carries this object's address as the user pointer. The object must
    // therefore outlive the struct and must not move while a call uses it.
    rast_reader reader() {
        return rast_reader{[](void* user, uint8_t* buffer, size_t capacity) -> size_t {
                               auto* m = static_cast<Memory*>(user);
                               if (m->fault == Fault::read_error)
                                   return RAST_READ_ERROR;
                               // A callback that claims more bytes than it had room for. Nothing
                               // is copied; the library has to notice the count and report a
                               // failed read, not use bytes that were not delivered.
                               if (m->fault == Fault::read_too_much)
                                   return capacity + 1;
                               // Exceptions must not pass through the C interface; the library has
                               // to catch this one and return RAST_E_CALLBACK_THREW.
                               if (m->fault == Fault::read_throws)
                                   throw std::runtime_error("read");
                               // At the end of the input k is 0, which means the end and not an
                               // error.
                               const size_t k = std::min(capacity, m->in.size() - m->in_pos);
                               std::copy_n(m->in.begin() + static_cast<long>(m->in_pos), k, buffer);
                               m->in_pos += k;
                               return k;
                           },
                           this};
    }
    // The reader, which also tells and goes anywhere up to the end of `in`.
    rast_seekable_reader seekable_reader() {
        // Takes over the read callback of reader(), so the read faults work here as well. The
        // others follow in the order tell, seek, seek_to_end.
        return rast_seekable_reader{reader().read,
                                    [](void* user, uint64_t* position) -> int {
                                        auto* m = static_cast<Memory*>(user);
                                        if (m->fault == Fault::tell_fails)
                                            return 1;
                                        if (m->fault == Fault::tell_throws)
                                            throw std::runtime_error("tell");
                                        *position = m->in_pos;
                                        return 0;
                                    },
                                    [](void* user, uint64_t position) -> int {
                                        auto* m = static_cast<Memory*>(user);
                                        if (m->fault == Fault::seek_throws)
                                            throw std::runtime_error("seek");
                                        // seek_to_end_throws refuses the plain seek too, since the
                                        // library asks for the end of the input only after a seek
                                        // has failed. A position equal to the size is allowed; one
                                        // past it is refused.
                                        if (m->fault == Fault::seek_fails ||
                                            m->fault == Fault::seek_to_end_throws ||
                                            position > m->in.size())
                                            return -1;
                                        m->in_pos = static_cast<size_t>(position);
                                        return 0;
                                    },
                                    [](void* user, uint64_t* position) -> int {
                                        auto* m = static_cast<Memory*>(user);
                                        // An int and not a std::exception, so a handler for
                                        // std::exception alone would let it through.
                                        if (m->fault == Fault::seek_to_end_throws)
                                            throw 7;
                                        *position = m->in_pos = m->in.size();
                                        return 0;
                                    },
                                    this};
    }
    // Without can_rewind the rewind callback is null, which stands for an output that cannot go
    // back. crop accepts such a writer and pack refuses it.
    rast_writer writer(bool can_rewind = true) {
        rast_writer w{[](void* user, const uint8_t* data, size_t size) -> int {
                          auto* m = static_cast<Memory*>(user);
                          if (m->fault == Fault::write_fails)
                              return 1;
                          if (m->fault == Fault::write_throws)
                              throw 42;
                          // Grows the output only past its end. After a rewind the header is
                          // written over in place and the rows behind it stay.
                          if (m->out.size() < m->out_pos + size)
                              m->out.resize(m->out_pos + size);
                          std::copy_n(data, size, m->out.begin() + static_cast<long>(m->out_pos));
                          m->out_pos += size;
                          return 0;
                      },
                      [](void* user) -> int {
                          auto* m = static_cast<Memory*>(user);
                          if (m->fault == Fault::rewind_fails)
                              return -1;
                          if (m->fault == Fault::rewind_throws)
                              throw std::bad_function_call();
                          // Moves the position only. Clearing the output here would lose the rows
                          // that pack has already written.
                          m->out_pos = 0;
                          return 0;
                      },
                      this};
        if (!can_rewind)
            w.rewind = nullptr;
        return w;
    }
};

// ------------------------------------------------------------ status texts

TEST(CInterface, VersionAndStatusTexts) {
    EXPECT_EQ(rast_version(), static_cast<unsigned>(RAST_VERSION_NUMBER));
    // Whole-number division drops the last four decimal digits of the version number and leaves
    // the major version.
    EXPECT_EQ(RAST_VERSION_NUMBER / 10000, RAST_VERSION_MAJOR);
    const int statuses[] = {RAST_OK,
                            RAST_E_WIDTH_OUT_OF_RANGE,
                            RAST_E_WIDTH_ZERO,
                            RAST_E_HEIGHT_OUT_OF_RANGE,
                            RAST_E_HEADER_CUT_SHORT,
                            RAST_E_NOT_RUN_LENGTH,
                            RAST_E_NO_SCAN_LINES,
                            RAST_E_READ_FAILED,
                            RAST_E_WRITE_FAILED,
                            RAST_E_INPUT_NOT_SEEKABLE,
                            RAST_E_OUTPUT_NOT_SEEKABLE,
                            RAST_E_SEEK_BACK_FAILED,
                            RAST_E_OUT_OF_MEMORY,
                            RAST_E_THRESHOLD_OUT_OF_RANGE,
                            RAST_E_UNKNOWN_DITHER,
                            RAST_E_CHANNELS_OUT_OF_RANGE,
                            RAST_E_PIXELS_SIZE_MISMATCH,
                            RAST_E_ROW_SIZE_MISMATCH,
                            RAST_E_TOO_MANY_ROWS,
                            RAST_E_NULL_ARGUMENT,
                            RAST_E_BUFFER_TOO_SMALL,
                            RAST_E_CALLBACK_THREW,
                            RAST_E_UNKNOWN_FORM};
    // A set keeps one copy of equal texts, so two statuses that share a text make it smaller than
    // the list; the comparison after the loop finds that.
    std::set<std::string> texts;
    for (int s : statuses) {
        const std::string text = rast_strerror(s);
        EXPECT_NE(text, "unknown status") << s;
        texts.insert(text);
        // Statuses in this range have the same numbers as the C++ ErrorCode, so the cast is valid
        // and both interfaces must give the same sentence. The statuses after it in the list
        // belong to the C interface and are left out of this comparison.
        if (s >= RAST_E_WIDTH_OUT_OF_RANGE && s <= RAST_E_TOO_MANY_ROWS) {
            EXPECT_EQ(text, detail::code_text(static_cast<ErrorCode>(s)));
        }
    }
    EXPECT_EQ(texts.size(), std::size(statuses)) << "every status has a text of its own";
    // Numbers that stand for no status. A new status that takes one of them fails here, and it
    // should be added to the list above as well.
    for (int s : {-1, 19, 99, 104, 1000})
        EXPECT_STREQ(rast_strerror(s), "unknown status") << s;
    EXPECT_STREQ(rast_strerror(RAST_E_HEIGHT_OUT_OF_RANGE),
                 "the height is out of range (1 to 65535)");
}

// ------------------------------------------------------------ conversions

struct PackCase {
    // One input with its settings given twice: args for the command line program and options for
    // the C call. The two must mean the same, or the test compares different conversions.
    const char* what;
    Bytes input;
    std::vector<std::string> args;
    rast_pack_options options;
};

// The row sizes follow from the widths: 17 dots take 3 bytes, so 5 rows are 15, and 70 dots take
// 9. A header in the input wins over the options, so {99, 200, 0} and {1, 1, 0} must have no
// effect. The widest bitmap has 8192 bytes a row and comes with three rows of its 65535.
std::vector<PackCase> pack_cases() {
    return {
        {"sample", sample(), {}, RAST_PACK_OPTIONS_DEFAULT},
        {"header 17 x 5, -X ignored", bitmap(17, 5, mixed_rows(15, 1)), {"-X99"}, {99, 200, 0}},
        {"no header, -X -Y -R", mixed_rows(9 * 70, 2), {"-X70", "-Y70", "-R"}, {70, 70, 1}},
        {"empty input", {}, {}, RAST_PACK_OPTIONS_DEFAULT},
        {"widest and tallest", bitmap(65535, 65535, mixed_rows(8192 * 3, 3)), {}, {1, 1, 0}},
    };
}

TEST(CInterface, PackGivesTheBytesOfTheProgramAndTheCppCall) {
    for (const PackCase& c : pack_cases()) {
        SCOPED_TRACE(c.what);
        const Bytes expected = program_output(test::rastpack_path(), c.input, c.args);
        // The program's output is the reference. The C++ call is compared with it first, then each
        // C form, so a failure shows which layer differs.
        EXPECT_EQ(pack(c.input, {c.options.width, c.options.height, c.options.reverse != 0}),
                  expected);
        Allocated a;
        ASSERT_EQ(rast_pack(c.input.data(), c.input.size(), &c.options, &a.data, &a.size), RAST_OK);
        EXPECT_EQ(a.bytes(), expected);
        size_t size = 0;
        ASSERT_EQ(rast_pack_size(c.input.data(), c.input.size(), &c.options, &size), RAST_OK);
        EXPECT_EQ(size, expected.size());
        // The exact size fits; one byte less does not, and leaves the buffer.
        Bytes buffer(expected.size(), 0xEE);
        ASSERT_EQ(rast_pack_into(c.input.data(), c.input.size(), &c.options, buffer.data(),
                                 buffer.size(), &size),
                  RAST_OK);
        EXPECT_EQ(buffer, expected);
        // Even an empty input packs to a header, so the result has at least one byte and this
        // subtraction cannot wrap.
        Bytes small(expected.size() - 1, 0xEE);
        // Set back to 0, so that the check below proves the refused call stored the needed size
        // itself.
        size = 0;
        EXPECT_EQ(rast_pack_into(c.input.data(), c.input.size(), &c.options, small.data(),
                                 small.size(), &size),
                  RAST_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, expected.size());
        EXPECT_EQ(small, Bytes(expected.size() - 1, 0xEE));
        // Files and callbacks.
        TempFile in(c.input);
        TempFile out;
        ASSERT_EQ(rast_pack_file(in.file, out.file, &c.options), RAST_OK);
        EXPECT_EQ(out.all(), expected);
        // One object is both ends here: the reader takes from in while the writer fills out.
        Memory m;
        m.in = c.input;
        const rast_reader r = m.reader();
        const rast_writer w = m.writer();
        ASSERT_EQ(rast_pack_stream(&r, &w, &c.options), RAST_OK);
        EXPECT_EQ(m.out, expected);
        // Needs no input of its own, because this call reads the caller's memory and uses only the
        // writer.
        Memory to_writer;
        const rast_writer mw = to_writer.writer();
        ASSERT_EQ(rast_pack_to_writer(c.input.data(), c.input.size(), &c.options, &mw), RAST_OK);
        EXPECT_EQ(to_writer.out, expected);
    }
}

TEST(CInterface, NoOptionsAreTheDefaultsAndNoBytesMayBeNull) {
    const Bytes input = mixed_rows(80 * 3, 4);
    // A null options pointer must behave like the C++ call without options.
    Allocated with_defaults;
    ASSERT_EQ(
        rast_pack(input.data(), input.size(), nullptr, &with_defaults.data, &with_defaults.size),
        RAST_OK);
    EXPECT_EQ(with_defaults.bytes(), pack(input));
    Allocated empty;
    // Null data is allowed when the size is 0. With size 1 the same pointer is a null argument,
    // which NullArguments checks.
    ASSERT_EQ(rast_pack(nullptr, 0, nullptr, &empty.data, &empty.size), RAST_OK);
    EXPECT_EQ(empty.bytes(), pack(Bytes{}));
    size_t size = 0;
    // A null buffer of capacity 0 is a way to ask for the size: the call reports a buffer that is
    // too small and stores how many bytes it would need.
    EXPECT_EQ(rast_pack_into(nullptr, 0, nullptr, nullptr, 0, &size), RAST_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, pack(Bytes{}).size());
}

TEST(CInterface, CropGivesTheBytesOfTheProgramAndTheCppCall) {
    // 4-byte scan lines, width 17: padding cropped.
    const Bytes foreign =
        test::PcxHeaderBuilder().size(17, 1).bytes_per_line(4).bytes(hex("C5 AA 01 02 C7 00"));
    // The second input decodes to 14 bytes: C5 AA is five times AA, 01 and 02 stand for
    // themselves, and C7 00 is seven zeros. At 4 bytes a line that is three lines and 2 bytes
    // over. 17 dots need 3 bytes, so the fourth of each line is padding. The third input has 2032
    // / 8 = 254 bytes a row.
    for (const Bytes& pcx :
         {pack(sample()), foreign, pack(mixed_rows(254 * 100, 5), {2032, 100})}) {
        const Bytes expected = program_output(test::rastcrop_path(), pcx);
        EXPECT_EQ(crop(pcx), expected);
        Allocated a;
        ASSERT_EQ(rast_crop(pcx.data(), pcx.size(), &a.data, &a.size), RAST_OK);
        EXPECT_EQ(a.bytes(), expected);
        size_t size = 0;
        ASSERT_EQ(rast_crop_size(pcx.data(), pcx.size(), &size), RAST_OK);
        EXPECT_EQ(size, expected.size());
        Bytes buffer(expected.size());
        ASSERT_EQ(rast_crop_into(pcx.data(), pcx.size(), buffer.data(), buffer.size(), &size),
                  RAST_OK);
        EXPECT_EQ(buffer, expected);
        Bytes small(expected.size() - 1, 0xEE);
        EXPECT_EQ(rast_crop_into(pcx.data(), pcx.size(), small.data(), small.size(), &size),
                  RAST_E_BUFFER_TOO_SMALL);
        // The refused call must not have written a part of the result, not even the header.
        EXPECT_EQ(small, Bytes(expected.size() - 1, 0xEE));
        TempFile in(pcx);
        TempFile out;
        ASSERT_EQ(rast_crop_file(in.file, out.file), RAST_OK);
        EXPECT_EQ(out.all(), expected);
        // crop never goes back: a writer without rewind and a pipe are fine.
        Memory m;
        m.in = pcx;
        const rast_reader r = m.reader();
        const rast_writer w = m.writer(false);
        ASSERT_EQ(rast_crop_stream(&r, &w), RAST_OK);
        EXPECT_EQ(m.out, expected);
        Memory to_writer;
        // The writer has no rewind callback, so an attempt to go back would make this call fail.
        const rast_writer mw = to_writer.writer(false);
        ASSERT_EQ(rast_crop_to_writer(pcx.data(), pcx.size(), &mw), RAST_OK);
        EXPECT_EQ(to_writer.out, expected);
    }
}

// The results that are written once: the block that rast_pack and
// rast_crop hand over, grown where the result outgrows what they expected
// of it (random bytes pack to more than they are; a header that gives one
// row over data of many), and the caller's buffer of every size around the
// result's, up to more than the input can give.
TEST(CInterface, ResultsWrittenOnceHoldTheWholeResult) {
    // Spread over all byte values, unlike mixed_rows, so runs are rare and about one byte in four
    // needs a count byte in front.
    const Bytes random = [] {
        Bytes b(300000);
        unsigned x = 7;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            v = static_cast<uint8_t>(x >> 16);
        }
        return b;
    }();
    const rast_pack_options options = {2032, 2000, 0};
    const Bytes packed = pack(random, {2032, 2000});
    // Makes sure the growth really happens. About a quarter of 300000 bytes take two, which adds
    // some 75000, more than the 64 KiB and the 128-byte header asked for here. If the data
    // changes, this stops the test before it passes without testing growth.
    ASSERT_GT(packed.size(), random.size() + 64 * 1024 + 128);
    Bytes one_row = pack(random, {2032, 2000});
    one_row[10] = 0;  // ymax 0: the header says one row
    one_row[11] = 0;
    const Bytes cropped = crop(one_row);
    // One row is 254 bytes and the bitmap header 8, so a result above 1000 shows that crop follows
    // the data and not the height in the header.
    ASSERT_GT(cropped.size(), 1000u);

    Allocated p;
    ASSERT_EQ(rast_pack(random.data(), random.size(), &options, &p.data, &p.size), RAST_OK);
    EXPECT_EQ(p.bytes(), packed);
    Allocated c;
    ASSERT_EQ(rast_crop(one_row.data(), one_row.size(), &c.data, &c.size), RAST_OK);
    EXPECT_EQ(c.bytes(), cropped);

    // Calls one conversion with a buffer of the given capacity, filled with EE. The size must be
    // the full result's in both outcomes. If the result fits, the bytes behind it must still be
    // EE; if not, the whole buffer must be.
    const auto into = [&](const Bytes& expected, size_t capacity, auto&& call) {
        SCOPED_TRACE(capacity);
        Bytes buffer(capacity, 0xEE);
        size_t size = 0;
        const rast_status s = call(buffer.data(), capacity, &size);
        EXPECT_EQ(size, expected.size());
        if (capacity >= expected.size()) {
            EXPECT_EQ(s, RAST_OK);
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)),
                      expected);
            EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end()),
                      Bytes(capacity - size, 0xEE));
        } else {
            EXPECT_EQ(s, RAST_E_BUFFER_TOO_SMALL);
            EXPECT_EQ(buffer, Bytes(capacity, 0xEE));
        }
    };
    // 128: the PCX header fits, the rows do not, and its second copy goes
    // over the first once the rest has been counted.
    for (const size_t capacity : {size_t{1}, size_t{128}, size_t{129}, packed.size() - 1,
                                  packed.size(), packed.size() + 1, 2 * random.size() + 200}) {
        // The largest capacity above, 2 x 300000 + 200, is more than packing can give: at most two
        // bytes for each input byte and 128 for the header, 600128 in all.
        into(packed, capacity, [&](uint8_t* buffer, size_t n, size_t* size) {
            return rast_pack_into(random.data(), random.size(), &options, buffer, n, size);
        });
    }
    // The last capacity is more than cropping can give. A count byte and its value, 2 bytes, stand
    // for at most 63, which is less than 32 for each input byte; the 8 are the bitmap header.
    for (const size_t capacity :
         {size_t{8}, cropped.size() - 1, cropped.size(), 32 * one_row.size() + 8}) {
        into(cropped, capacity, [&](uint8_t* buffer, size_t n, size_t* size) {
            return rast_crop_into(one_row.data(), one_row.size(), buffer, n, size);
        });
    }
    size_t size = 0;
    ASSERT_EQ(rast_pack_size(random.data(), random.size(), &options, &size), RAST_OK);
    EXPECT_EQ(size, packed.size());
    ASSERT_EQ(rast_crop_size(one_row.data(), one_row.size(), &size), RAST_OK);
    EXPECT_EQ(size, cropped.size());

    // A call that fails leaves the buffer and the size as they were.
    Bytes not_rle = one_row;
    // Byte 2 of a PCX header is the encoding, and 1 means run length, so 0 makes the file one that
    // crop refuses.
    not_rle[2] = 0;
    Bytes buffer(4096, 0xEE);
    size = 5;
    // 200 bytes are enough for the header, so the refusal comes from the encoding and not from the
    // length. The buffer would have room, which makes this a failure of the input.
    EXPECT_EQ(rast_crop_into(not_rle.data(), 200, buffer.data(), buffer.size(), &size),
              RAST_E_NOT_RUN_LENGTH);
    EXPECT_EQ(buffer, Bytes(4096, 0xEE));
    EXPECT_EQ(size, 5u);
}

TEST(CInterface, FilesStartAtTheirPosition) {
    const Bytes input = mixed_rows(2 * 20, 6);
    TempFile in(test::concat({hex("AA BB"), input}));
    // Reading has to begin behind AA BB; had the call gone to the start of the file, these two
    // bytes would be packed as well.
    std::fseek(in.file, 2, SEEK_SET);
    TempFile out(hex("11 22 33"));
    // pack goes back to its header once the rows are written. It has to return to position 3,
    // where it began, and not to 0; otherwise 11 22 33 would be overwritten.
    std::fseek(out.file, 3, SEEK_SET);
    const rast_pack_options options{16, 20, 0};
    ASSERT_EQ(rast_pack_file(in.file, out.file, &options), RAST_OK);
    EXPECT_EQ(out.all(), test::concat({hex("11 22 33"), pack(input, {16, 20})}));
}

// ------------------------------------------------------------ refusals

TEST(CInterface, SizesAtTheirLimits) {
    const Bytes row = hex("55");
    // Sizes are long and not uint16_t, so that 65536 and -1 reach the library as they are. The 0 x
    // 0 case fixes the order: the width is checked before the height.
    struct {
        long width, height;
        rast_status status;
    } cases[] = {
        {1, 1, RAST_OK},
        {65535, 65535, RAST_OK},
        {65536, 1, RAST_E_WIDTH_OUT_OF_RANGE},
        {-1, 1, RAST_E_WIDTH_OUT_OF_RANGE},
        {0, 1, RAST_E_WIDTH_ZERO},
        {0, 0, RAST_E_WIDTH_ZERO},
        {1, 0, RAST_E_HEIGHT_OUT_OF_RANGE},
        {1, 65536, RAST_E_HEIGHT_OUT_OF_RANGE},
        {1, -1, RAST_E_HEIGHT_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const rast_pack_options options{c.width, c.height, 0};
        size_t size = 0;
        EXPECT_EQ(rast_pack_size(row.data(), row.size(), &options, &size), c.status);
        Allocated a;
        // Any address that is not null would do. It shows that a failing call leaves the pointer
        // alone, where a null pointer would not reveal a call that stores null.
        a.data = reinterpret_cast<uint8_t*>(&size);  // must stay as it was on failure
        const rast_status s = rast_pack(row.data(), row.size(), &options, &a.data, &a.size);
        EXPECT_EQ(s, c.status);
        // After a failure data still points at a local variable. It must be set to null before the
        // scope ends, because the destructor would pass it to rast_free. After a success it points
        // at the new block, which the destructor does free.
        if (s != RAST_OK) {
            EXPECT_EQ(a.data, reinterpret_cast<uint8_t*>(&size));
            a.data = nullptr;
        }
        // The bitmap header of that size: the same refusal, or the C++
        // call's bytes; a refusal leaves the bytes as they were.
        uint8_t header[RAST_BITMAP_HEADER_SIZE] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(rast_bitmap_header(c.width, c.height, header), c.status);
        Bytes expected(RAST_BITMAP_HEADER_SIZE, 9);
        // On a refusal expected stays at eight nines, the bytes that header was filled with.
        if (c.status == RAST_OK) {
            const BitmapHeaderBytes made = bitmap_header(c.width, c.height);
            expected.assign(made.begin(), made.end());
        }
        EXPECT_EQ(Bytes(header, header + RAST_BITMAP_HEADER_SIZE), expected);
    }
    // A header's size, the same way.
    const Bytes zero_wide = bitmap(0, 1, row);
    // A null options pointer is passed below, so the size in question can only be the one in the
    // header.
    size_t size = 0;
    EXPECT_EQ(rast_pack_size(zero_wide.data(), zero_wide.size(), nullptr, &size),
              RAST_E_WIDTH_ZERO);
    const Bytes zero_tall = bitmap(8, 0, row);
    EXPECT_EQ(rast_pack_size(zero_tall.data(), zero_tall.size(), nullptr, &size),
              RAST_E_HEIGHT_OUT_OF_RANGE);
    // Into the caller's buffer: the refusal, not the size.
    uint8_t buffer[256];
    // A buffer that is too small stores the needed size, but a refusal must store nothing. 7 tells
    // the two apart.
    size = 7;
    EXPECT_EQ(
        rast_pack_into(zero_tall.data(), zero_tall.size(), nullptr, buffer, sizeof buffer, &size),
        RAST_E_HEIGHT_OUT_OF_RANGE);
    EXPECT_EQ(size, 7u);
}

TEST(CInterface, BadPcxInput) {
    // 200 zeros are longer than a header, and the encoding in them is 0, so the length is accepted
    // and the encoding refused.
    Bytes not_rle(200, 0);
    Bytes no_lines = pack(sample());
    // Bytes 66 and 67 hold the bytes per scan line. With 0 there is no line to read rows from,
    // although the rest of the header is good.
    no_lines[66] = no_lines[67] = 0;
    size_t size = 0;
    rast_pcx_header header;
    rast_rows rows;
    rast_band_check check;
    // One byte short of a header. Some calls below are told of fewer bytes still, down to 0.
    const Bytes short_header(127, 0x0A);
    EXPECT_EQ(rast_crop_size(short_header.data(), short_header.size(), &size),
              RAST_E_HEADER_CUT_SHORT);
    // Null with size 0 is an empty input and not a null argument, so the answer is about the
    // header.
    EXPECT_EQ(rast_crop_size(nullptr, 0, &size), RAST_E_HEADER_CUT_SHORT);
    EXPECT_EQ(rast_read_pcx_header(short_header.data(), 20, &header), RAST_E_HEADER_CUT_SHORT);
    EXPECT_EQ(rast_check_bands(short_header.data(), 0, &check), RAST_E_HEADER_CUT_SHORT);
    EXPECT_EQ(rast_read_rows(short_header.data(), 127, 0, 1, &rows), RAST_E_HEADER_CUT_SHORT);
    EXPECT_EQ(rast_crop_size(not_rle.data(), not_rle.size(), &size), RAST_E_NOT_RUN_LENGTH);
    EXPECT_EQ(rast_read_rows(not_rle.data(), not_rle.size(), 0, 1, &rows), RAST_E_NOT_RUN_LENGTH);
    EXPECT_EQ(rast_read_rows(no_lines.data(), no_lines.size(), 0, 1, &rows), RAST_E_NO_SCAN_LINES);
    TempFile not_rle_file(not_rle);
    // The same refusal must come from a FILE, where the library has to read the header itself.
    EXPECT_EQ(rast_read_rows_file(not_rle_file.file, 0, 1, &rows), RAST_E_NOT_RUN_LENGTH);
    TempFile short_file(short_header);
    EXPECT_EQ(rast_read_pcx_header_file(short_file.file, &header), RAST_E_HEADER_CUT_SHORT);
}

TEST(CInterface, NullArguments) {
    // Good input, so that a null pointer is what each call below can fail on.
    const Bytes in = pack(sample());
    const uint8_t* p = in.data();
    const size_t n = in.size();
    uint8_t* out = nullptr;
    size_t size = 0;
    uint8_t buffer[4];
    rast_pcx_header header;
    rast_bitmap_info info;
    rast_rows rows;
    rast_band_check check;
    TempFile file(in);
    Memory m;
    m.in = in;
    const rast_reader reader = m.reader();
    const rast_writer writer = m.writer();
    const rast_reader no_read{nullptr, &m};
    // Keeps the rewind callback, so that the missing write is what gets refused and not an output
    // that cannot go back.
    const rast_writer no_write{nullptr, writer.rewind, &m};
    const rast_seekable_reader seekable = m.seekable_reader();
    // A copy in which read alone is missing; tell, seek and seek_to_end are still there.
    rast_seekable_reader no_seekable_read = seekable;
    no_seekable_read.read = nullptr;
    rast_findings* findings = nullptr;
    // One call for each pointer that must not be null. Options and names may be null, so a nullptr
    // in their place is not what gets refused. The list is run by a single loop, and a failure
    // names the index of its call, counted from 0.
    const std::function<rast_status()> calls[] = {
        [&] { return rast_pack(nullptr, 1, nullptr, &out, &size); },
        [&] { return rast_pack(p, n, nullptr, nullptr, &size); },
        [&] { return rast_pack(p, n, nullptr, &out, nullptr); },
        [&] { return rast_pack_size(nullptr, 1, nullptr, &size); },
        [&] { return rast_pack_size(p, n, nullptr, nullptr); },
        [&] { return rast_pack_into(nullptr, 1, nullptr, buffer, 4, &size); },
        [&] { return rast_pack_into(p, n, nullptr, nullptr, 4, &size); },
        [&] { return rast_pack_into(p, n, nullptr, buffer, 4, nullptr); },
        [&] { return rast_crop(nullptr, 1, &out, &size); },
        [&] { return rast_crop(p, n, nullptr, &size); },
        [&] { return rast_crop(p, n, &out, nullptr); },
        [&] { return rast_crop_size(nullptr, 1, &size); },
        [&] { return rast_crop_size(p, n, nullptr); },
        [&] { return rast_crop_into(nullptr, 1, buffer, 4, &size); },
        [&] { return rast_crop_into(p, n, nullptr, 4, &size); },
        [&] { return rast_crop_into(p, n, buffer, 4, nullptr); },
        [&] { return rast_pack_file(nullptr, file.file, nullptr); },
        [&] { return rast_pack_file(file.file, nullptr, nullptr); },
        [&] { return rast_crop_file(nullptr, file.file); },
        [&] { return rast_crop_file(file.file, nullptr); },
        [&] { return rast_pack_stream(nullptr, &writer, nullptr); },
        [&] { return rast_pack_stream(&no_read, &writer, nullptr); },
        [&] { return rast_pack_stream(&reader, nullptr, nullptr); },
        [&] { return rast_pack_stream(&reader, &no_write, nullptr); },
        [&] { return rast_crop_stream(nullptr, &writer); },
        [&] { return rast_crop_stream(&no_read, &writer); },
        [&] { return rast_crop_stream(&reader, nullptr); },
        [&] { return rast_crop_stream(&reader, &no_write); },
        [&] { return rast_pack_to_writer(nullptr, 1, nullptr, &writer); },
        [&] { return rast_pack_to_writer(p, n, nullptr, nullptr); },
        [&] { return rast_pack_to_writer(p, n, nullptr, &no_write); },
        [&] { return rast_crop_to_writer(nullptr, 1, &writer); },
        [&] { return rast_crop_to_writer(p, n, nullptr); },
        [&] { return rast_crop_to_writer(p, n, &no_write); },
        [&] { return rast_read_pcx_header(nullptr, 128, &header); },
        [&] { return rast_read_pcx_header(p, n, nullptr); },
        [&] { return rast_read_pcx_header_file(nullptr, &header); },
        [&] { return rast_read_pcx_header_file(file.file, nullptr); },
        [&] { return rast_inspect_bitmap(nullptr, 1, &info); },
        [&] { return rast_inspect_bitmap(p, n, nullptr); },
        [&] { return rast_inspect_bitmap_file(nullptr, &info); },
        [&] { return rast_inspect_bitmap_file(file.file, nullptr); },
        [&] { return rast_bitmap_header(8, 1, nullptr); },
        [&] { return rast_read_rows(nullptr, 1, 0, 1, &rows); },
        [&] { return rast_read_rows(p, n, 0, 1, nullptr); },
        [&] { return rast_read_rows_file(nullptr, 0, 1, &rows); },
        [&] { return rast_read_rows_file(file.file, 0, 1, nullptr); },
        [&] { return rast_read_rows_stream(nullptr, 0, 1, &rows); },
        [&] { return rast_read_rows_stream(&no_seekable_read, 0, 1, &rows); },
        [&] { return rast_read_rows_stream(&seekable, 0, 1, nullptr); },
        [&] { return rast_check_bands(nullptr, 1, &check); },
        [&] { return rast_check_bands(p, n, nullptr); },
        [&] { return rast_check_bands_file(nullptr, &check); },
        [&] { return rast_check_bands_file(file.file, nullptr); },
        [&] { return rast_inspect_stream(nullptr, nullptr, &findings); },
        [&] { return rast_inspect_stream(&no_read, nullptr, &findings); },
        [&] { return rast_inspect_stream(&reader, nullptr, nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(calls[i](), RAST_E_NULL_ARGUMENT) << "call " << i;
    // The calls share out, findings, the file and m, so one look after the loop covers them
    // together.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(findings, nullptr);
    // The position is still 0, so the arguments were checked before any input was taken.
    EXPECT_EQ(std::ftell(file.file), 0) << "nothing was read";
    EXPECT_EQ(m.in_pos, 0u) << "nothing was read";
    // Freeing null must do nothing, which the cleanup in the structs above relies on.
    rast_free(nullptr);
}

TEST(CInterface, FailingFiles) {
    const Bytes icn = sample();
    const Bytes pcx = pack(icn);
    test::ScratchDir dir;
    test::write_file(dir / "in", icn);
    // An input opened for writing only cannot be read.
    FILE* write_only = std::fopen((dir / "in").c_str(), "ab");
    TempFile out;
    EXPECT_EQ(rast_pack_file(write_only, out.file, nullptr), RAST_E_READ_FAILED);
    EXPECT_EQ(rast_crop_file(write_only, out.file), RAST_E_READ_FAILED);
    rast_bitmap_info info;
    EXPECT_EQ(rast_inspect_bitmap_file(write_only, &info), RAST_E_READ_FAILED);
    rast_band_check check;
    EXPECT_EQ(rast_check_bands_file(write_only, &check), RAST_E_READ_FAILED);
    std::fclose(write_only);
    // An output opened for reading only cannot be written.
    FILE* read_only = std::fopen((dir / "in").c_str(), "rb");
    TempFile icn_file(icn);
    TempFile pcx_file(pcx);
    // The input is good and the output cannot take it, so the error has to name the writing side.
    EXPECT_EQ(rast_pack_file(icn_file.file, read_only, nullptr), RAST_E_WRITE_FAILED);
    EXPECT_EQ(rast_crop_file(pcx_file.file, read_only), RAST_E_WRITE_FAILED);
    std::fclose(read_only);
    // A full disk: a small result fits the FILE's buffer and the flush
    // fails; a large one fails as it is written.
    const Bytes small_pcx = pack(mixed_rows(20, 7), {8, 20});
    for (const Bytes* input : {&small_pcx, &pcx}) {
        FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        TempFile in(*input);
        // /dev/full accepts being opened and fails each write with a full disk. For the small
        // result the error appears only on flushing, so the library has to flush before it
        // returns; otherwise the failure would show up in fclose, where nobody looks.
        EXPECT_EQ(rast_crop_file(in.file, full), RAST_E_WRITE_FAILED) << input->size();
        std::fclose(full);
    }
    // A pipe: pack cannot go back, crop need not.
    {
        Pipe pipe;
        // The call on read_only above has read from this file, so it is set back to its start.
        std::rewind(icn_file.file);
        // The refusal must come before a byte is written. The pipe is read below, and anything
        // that pack had left in it would stand in front of crop's output.
        EXPECT_EQ(rast_pack_file(icn_file.file, pipe.write, nullptr), RAST_E_OUTPUT_NOT_SEEKABLE);
        TempFile small(small_pcx);
        // Nothing reads the pipe while this writes, so the result has to fit the pipe's own
        // buffer; 28 bytes do.
        ASSERT_EQ(rast_crop_file(small.file, pipe.write), RAST_OK);
        pipe.close_write();
        // More room than the result takes, so fread runs until the end of the data and extra bytes
        // would show. The vector is then cut to what was read.
        Bytes got(1000);
        got.resize(std::fread(got.data(), 1, got.size(), pipe.read));
        EXPECT_EQ(got, crop(small_pcx));
    }
    // A file that tells its position but cannot seek to it.
    {
        // No seek allowed: the position can be told at the start, so pack begins and fails only
        // when it goes back to its header. That is a different status from that of an output which
        // cannot tell its position.
        CookieFile cookie({}, 0, "w+");
        std::rewind(icn_file.file);
        EXPECT_EQ(rast_pack_file(icn_file.file, cookie.file, nullptr), RAST_E_SEEK_BACK_FAILED);
    }
}

// Each fault of a callback, as every call through callbacks reports it:
// pack and crop through a reader and a writer, from memory to a writer,
// and inspect and read_rows through a reader.
TEST(CInterface, FailingCallbacks) {
    const Bytes icn = mixed_rows(80 * 10, 8);
    const Bytes pcx = pack(icn);
    using Fault = Memory::Fault;
    // Each row gives one fault and the status of four calls. Read faults reach all four, and write
    // faults only pack and crop. Rewind faults reach pack alone, because crop does not go back.
    // Tell and seek faults reach only read_rows. The first row has no fault but a writer without
    // rewind.
    struct {
        Fault fault;
        bool rewind;
        rast_status pack_status;
        rast_status crop_status;
        rast_status inspect_status;
        rast_status rows_status;
    } cases[] = {
        {Fault::none, false, RAST_E_OUTPUT_NOT_SEEKABLE, RAST_OK, RAST_OK, RAST_OK},
        {Fault::read_error, true, RAST_E_READ_FAILED, RAST_E_READ_FAILED, RAST_E_READ_FAILED,
         RAST_E_READ_FAILED},
        {Fault::read_too_much, true, RAST_E_READ_FAILED, RAST_E_READ_FAILED, RAST_E_READ_FAILED,
         RAST_E_READ_FAILED},
        {Fault::read_throws, true, RAST_E_CALLBACK_THREW, RAST_E_CALLBACK_THREW,
         RAST_E_CALLBACK_THREW, RAST_E_CALLBACK_THREW},
        {Fault::write_fails, true, RAST_E_WRITE_FAILED, RAST_E_WRITE_FAILED, RAST_OK, RAST_OK},
        {Fault::write_throws, true, RAST_E_CALLBACK_THREW, RAST_E_CALLBACK_THREW, RAST_OK, RAST_OK},
        {Fault::rewind_fails, true, RAST_E_SEEK_BACK_FAILED, RAST_OK, RAST_OK, RAST_OK},
        {Fault::rewind_throws, true, RAST_E_CALLBACK_THREW, RAST_OK, RAST_OK, RAST_OK},
        {Fault::tell_fails, true, RAST_OK, RAST_OK, RAST_OK, RAST_E_INPUT_NOT_SEEKABLE},
        {Fault::tell_throws, true, RAST_OK, RAST_OK, RAST_OK, RAST_E_CALLBACK_THREW},
        {Fault::seek_fails, true, RAST_OK, RAST_OK, RAST_OK, RAST_E_INPUT_NOT_SEEKABLE},
        {Fault::seek_throws, true, RAST_OK, RAST_OK, RAST_OK, RAST_E_CALLBACK_THREW},
        {Fault::seek_to_end_throws, true, RAST_OK, RAST_OK, RAST_OK, RAST_E_CALLBACK_THREW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // Each call gets its own Memory, since the positions and the output of one call would
        // disturb the next.
        Memory packing;
        packing.in = icn;
        packing.fault = c.fault;
        rast_reader r = packing.reader();
        rast_writer w = packing.writer(c.rewind);
        EXPECT_EQ(rast_pack_stream(&r, &w, nullptr), c.pack_status);
        Memory cropping;
        cropping.in = pcx;
        cropping.fault = c.fault;
        r = cropping.reader();
        w = cropping.writer(c.rewind);
        EXPECT_EQ(rast_crop_stream(&r, &w), c.crop_status);
        // From memory nothing is read through a callback: only the
        // writer's faults count.
        const bool reading = c.fault == Fault::read_error || c.fault == Fault::read_too_much ||
                             c.fault == Fault::read_throws;
        Memory to_writer;
        to_writer.fault = c.fault;
        w = to_writer.writer(c.rewind);
        // The read faults change nothing here, so those rows expect success instead of the status
        // in the table.
        EXPECT_EQ(rast_pack_to_writer(icn.data(), icn.size(), nullptr, &w),
                  reading ? RAST_OK : c.pack_status);
        EXPECT_EQ(rast_crop_to_writer(pcx.data(), pcx.size(), &w),
                  reading ? RAST_OK : c.crop_status);
        Memory inspecting;
        inspecting.in = pcx;
        inspecting.fault = c.fault;
        r = inspecting.reader();
        rast_findings* findings = nullptr;
        EXPECT_EQ(rast_inspect_stream(&r, "in.pcx", &findings), c.inspect_status);
        // Findings are handed over exactly when the call succeeds; on a failure the pointer stays
        // null, and freeing null is allowed.
        EXPECT_EQ(findings != nullptr, c.inspect_status == RAST_OK);
        rast_free_findings(findings);
        Memory reading_rows;
        reading_rows.in = pcx;
        reading_rows.fault = c.fault;
        const rast_seekable_reader s = reading_rows.seekable_reader();
        // Zeroed, so that a data pointer still null after the call means that nothing was stored.
        rast_rows rows{};
        // Rows 5 to 7 of the ten. Their position has to be reached by seeking, which brings the
        // tell and seek callbacks into play.
        EXPECT_EQ(rast_read_rows_stream(&s, 5, 3, &rows), c.rows_status);
        EXPECT_EQ(rows.data != nullptr, c.rows_status == RAST_OK);
        if (rows.data != nullptr) {
            EXPECT_EQ(Bytes(rows.data, rows.data + rows.data_size), read_rows(pcx, 5, 3).data);
            rast_free(rows.data);
        }
    }
}

// The calls from memory read their input where it lies: they need no
// buffer for it, where the same conversion through a reader does.
TEST(CInterface, MemoryToAWriterIsReadInPlace) {
    const Bytes icn = sample();
    const Bytes pcx = pack(icn);
    // While this is set, a conversion that needs the reader's buffer cannot get it. The calls in
    // between only keep their status; the checks wait until allocation is back to normal, so that
    // they do not run under the fault.
    test::fail_allocations_of(ByteReader::kBufferSize);
    Memory packed;
    rast_writer w = packed.writer();
    const rast_status p = rast_pack_to_writer(icn.data(), icn.size(), nullptr, &w);
    Memory cropped;
    w = cropped.writer(false);
    const rast_status c = rast_crop_to_writer(pcx.data(), pcx.size(), &w);
    Memory streamed;
    streamed.in = icn;
    const rast_reader r = streamed.reader();
    w = streamed.writer();
    // The counterpart that must fail. Without it the two successes would prove nothing, since the
    // fault might not have been working.
    const rast_status through_reader = rast_pack_stream(&r, &w, nullptr);
    test::fail_allocations_of(0);
    EXPECT_EQ(p, RAST_OK);
    EXPECT_EQ(packed.out, pcx);
    EXPECT_EQ(c, RAST_OK);
    EXPECT_EQ(cropped.out, icn);
    EXPECT_EQ(through_reader, RAST_E_OUT_OF_MEMORY);
}

TEST(CInterface, MemoryThatCannotBeHad) {
    // The writer's buffer: the one allocation of operator new that every
    // conversion makes (the result's block comes from malloc, where the
    // sanitizers watch it).
    const Bytes icn = sample();
    const Bytes pcx = pack(icn);
    // Takes away the writer's buffer, where the test above takes away the reader's. The size has
    // to stay the same expression that ByteWriter uses, or nothing fails and the checks below
    // report it.
    test::fail_allocations_of(ByteWriter::kBufferSize + ByteWriter::kDirectRoom);
    Allocated packed;
    const rast_status p = rast_pack(icn.data(), icn.size(), nullptr, &packed.data, &packed.size);
    Allocated cropped;
    const rast_status c = rast_crop(pcx.data(), pcx.size(), &cropped.data, &cropped.size);
    size_t size = 0;
    // Counting a result goes through the same writer, so it fails in the same way although it
    // hands over no bytes.
    const rast_status counted = rast_crop_size(pcx.data(), pcx.size(), &size);
    Bytes buffer(icn.size(), 0xEE);
    const rast_status into =
        rast_crop_into(pcx.data(), pcx.size(), buffer.data(), buffer.size(), &size);
    // Back to normal before the first check, for the checks allocate memory themselves.
    test::fail_allocations_of(0);
    for (const rast_status s : {p, c, counted, into})
        EXPECT_EQ(s, RAST_E_OUT_OF_MEMORY);
    EXPECT_EQ(packed.data, nullptr);
    EXPECT_EQ(cropped.data, nullptr);
    // Both failing calls were given this variable, and neither may store a count in it.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer, Bytes(icn.size(), 0xEE));
}

TEST(CInterface, ResultMemoryThatMallocCannotGive) {
    // What a call hands over comes from malloc and realloc: the block a
    // conversion writes its result into, grown as needed, and the copy of
    // rows or of a report. Without that memory the call fails with
    // RAST_E_OUT_OF_MEMORY and stores nothing.
    const Bytes icn = sample();
    const Bytes pcx = pack(icn);
    // Random bytes from C0 up, each of which takes two: the result, nearly
    // twice the input, outgrows the block it starts in.
    Bytes noise(size_t{1} << 20);
    unsigned x = 7;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        // The shift binds tighter than the or: x >> 26 leaves six bits, so the bytes run from C0
        // to FF.
        b = static_cast<uint8_t>(0xC0 | x >> 26);
    }
    // 8192 dots are 1024 bytes a row, and 1024 such rows are exactly the 1 MiB of noise.
    const Bytes noisy = bitmap(8192, 1024, noise);
    // Makes sure that the result is more than half as large again as the input; otherwise the
    // block might not have to grow and the third case below would test nothing.
    ASSERT_GT(pack(noisy).size(), noisy.size() + noisy.size() / 2);
    // Runs the call with the given number of successful mallocs and then lets them succeed again
    // at once, before a check or a message needs memory. The std::function is built by the caller,
    // so its own memory is not counted.
    const auto with_mallocs = [](size_t succeeding, const std::function<rast_status()>& call) {
        test::fail_mallocs_after(succeeding);
        const rast_status s = call();
        test::let_mallocs_succeed();
        return s;
    };
    // With 0 the first block is refused. With 1 the block is there and the next request fails: for
    // the noise that is growth, which the call cannot do without, and for the sample it is the
    // final fitting, which it can.
    const struct {
        const char* what;
        const Bytes& input;
        bool packing;
        size_t succeeding;  // calls of malloc and realloc before they fail
        rast_status status;
    } conversions[] = {
        {"pack: no block", icn, true, 0, RAST_E_OUT_OF_MEMORY},
        {"crop: no block", pcx, false, 0, RAST_E_OUT_OF_MEMORY},
        {"pack: the block cannot grow", noisy, true, 1, RAST_E_OUT_OF_MEMORY},
        // The block cannot be given back at the result's size: the larger
        // one is handed over, with the same bytes.
        {"pack: the block is not fitted", icn, true, 1, RAST_OK},
        {"crop: the block is not fitted", pcx, false, 1, RAST_OK},
    };
    for (const auto& c : conversions) {
        SCOPED_TRACE(c.what);
        Allocated out;
        // A mark that a failing call must leave in place; data is null from its initializer.
        out.size = 7;
        EXPECT_EQ(with_mallocs(c.succeeding,
                               [&] {
                                   return c.packing ? rast_pack(c.input.data(), c.input.size(),
                                                                nullptr, &out.data, &out.size)
                                                    : rast_crop(c.input.data(), c.input.size(),
                                                                &out.data, &out.size);
                               }),
                  c.status);
        if (c.status == RAST_OK) {
            // The noise has no expected bytes here because its case must fail; the cases that
            // succeed use the sample and its packed form.
            EXPECT_EQ(out.bytes(), c.packing ? pcx : icn);
        } else {
            EXPECT_EQ(out.data, nullptr);
            EXPECT_EQ(out.size, 7u);
        }
    }
    // The copies: the rows as they were, the report's pointer and size too.
    rast_rows rows;
    rast_rows before;
    // Both structs get the same pattern, padding included, so memcmp can compare them whole. A
    // field that the failing call had touched would differ from A5.
    std::memset(&rows, 0xA5, sizeof rows);
    std::memset(&before, 0xA5, sizeof before);
    EXPECT_EQ(
        with_mallocs(0, [&] { return rast_read_rows(pcx.data(), pcx.size(), 0, 200, &rows); }),
        RAST_E_OUT_OF_MEMORY);
    EXPECT_EQ(std::memcmp(&rows, &before, sizeof rows), 0);
    char* text = nullptr;
    size_t text_size = 7;
    EXPECT_EQ(with_mallocs(0,
                           [&] {
                               return rast_report(pcx.data(), pcx.size(), "s.pcx", RAST_REPORT_TEXT,
                                                  &text, &text_size);
                           }),
              RAST_E_OUT_OF_MEMORY);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(text_size, 7u);
}

// ------------------------------------------------------------ reading

void expect_same(const rast_pcx_header& c, const PcxInfo& h) {
    // The C struct is compared field by field with the C++ one, so a field swapped or forgotten in
    // the copying shows under its own name. A field added to the header should be added here too.
    EXPECT_EQ(c.manufacturer, h.manufacturer);
    EXPECT_EQ(c.version, h.version);
    EXPECT_EQ(c.encoding, h.encoding);
    EXPECT_EQ(c.bits_per_pixel, h.bits_per_pixel);
    EXPECT_EQ(c.xmin, h.xmin);
    EXPECT_EQ(c.ymin, h.ymin);
    EXPECT_EQ(c.xmax, h.xmax);
    EXPECT_EQ(c.ymax, h.ymax);
    EXPECT_EQ(c.horizontal_resolution, h.horizontal_resolution);
    EXPECT_EQ(c.vertical_resolution, h.vertical_resolution);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(c.palette[i].red, h.palette[i].red);
        EXPECT_EQ(c.palette[i].green, h.palette[i].green);
        EXPECT_EQ(c.palette[i].blue, h.palette[i].blue);
    }
    EXPECT_EQ(c.reserved, h.reserved);
    EXPECT_EQ(c.planes, h.planes);
    EXPECT_EQ(c.bytes_per_line, h.bytes_per_line);
    EXPECT_EQ(c.palette_info, h.palette_info);
    // The four filler bytes are a plain array on the C side, so both are brought into a Bytes to
    // be compared.
    EXPECT_EQ(Bytes(c.filler, c.filler + 4), Bytes(h.filler.begin(), h.filler.end()));
    EXPECT_EQ(c.has_band_marker != 0, h.has_band_marker);
    for (size_t k = 0; k < RAST_BAND_SLOTS; ++k)
        EXPECT_EQ(c.band_slots[k], h.band_slots[k]);
    // ASSERT leaves the function here, because the loop below would read past the end of the
    // shorter list if the counts differed.
    ASSERT_EQ(c.band_count, h.bands.size());
    for (size_t k = 0; k < c.band_count; ++k) {
        EXPECT_EQ(c.bands[k].index, h.bands[k].index);
        EXPECT_EQ(c.bands[k].first_row, h.bands[k].first_row);
        EXPECT_EQ(c.bands[k].rows, h.bands[k].rows);
        EXPECT_EQ(c.bands[k].offset, h.bands[k].offset);
        EXPECT_EQ(c.bands[k].size, h.bands[k].size);
    }
    // Plain fields in C, where the C++ side has methods; the library has to fill them in.
    EXPECT_EQ(c.width, h.width());
    EXPECT_EQ(c.height, h.height());
    EXPECT_EQ(c.bytes_per_row, h.bytes_per_row());
}

TEST(CInterface, HeadersAsPlainStructs) {
    // 300 dots take 38 bytes a row. 200 rows fill three bands of 64, and the 8 rows left over get
    // no entry, which the count of 3 below confirms.
    Bytes pcx = pack(bitmap(300, 200, mixed_rows(38 * 200, 9)));
    pcx[16] = 0x12;  // a palette entry, to tell the fields apart
    pcx[70] = 0x34;  // filler
    const PcxInfo expected = read_pcx_header(pcx);
    ASSERT_EQ(expected.bands.size(), 3u);
    rast_pcx_header c;
    ASSERT_EQ(rast_read_pcx_header(pcx.data(), pcx.size(), &c), RAST_OK);
    expect_same(c, expected);
    TempFile file(pcx);
    ASSERT_EQ(rast_read_pcx_header_file(file.file, &c), RAST_OK);
    expect_same(c, expected);
    // The library may not leave the FILE further on than the header, so a caller can go on reading
    // the packed data from here.
    EXPECT_EQ(std::ftell(file.file), 128) << "nothing behind the header was read";

    // The first input has a header for 3 rows of 3 bytes and one byte more than they need; the
    // second has no header.
    for (const Bytes& icn : {bitmap(17, 3, mixed_rows(3 * 3 + 1, 10)), mixed_rows(170, 11)}) {
        const BitmapInfo b = inspect_bitmap(icn);
        rast_bitmap_info i;
        TempFile icn_file(icn);
        for (rast_status s : {rast_inspect_bitmap(icn.data(), icn.size(), &i),
                              rast_inspect_bitmap_file(icn_file.file, &i)}) {
            ASSERT_EQ(s, RAST_OK);
            EXPECT_EQ(i.has_header != 0, b.has_header);
            EXPECT_EQ(i.width, b.width);
            EXPECT_EQ(i.height, b.height);
            EXPECT_EQ(i.bytes_per_row, b.bytes_per_row);
            EXPECT_EQ(i.data_bytes, b.data_bytes);
            EXPECT_EQ(i.complete_rows, b.complete_rows);
            EXPECT_EQ(i.cut_row_bytes, b.cut_row_bytes);
        }
    }
}

TEST(CInterface, RowsThroughTheBandTable) {
    // 100 dots take 13 bytes a row, and 300 rows fill four bands with 44 rows over.
    const Bytes pcx = pack(bitmap(100, 300, mixed_rows(13 * 300, 12)));
    // The rows of a band begin at multiples of 64. 63 + 2 crosses from band 0 into band 1, and 130
    // + 64 crosses row 192. 290 + 100 asks for more than the ten rows left, 299 is the last row,
    // 300 and 5000 lie behind it, and the last case asks for no rows.
    struct {
        uint64_t first;
        size_t count;
    } cases[] = {{0, 1}, {63, 2}, {130, 64}, {290, 100}, {299, 1}, {300, 5}, {5000, 1}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.count));
        const Rows expected = read_rows(pcx, c.first, c.count);
        TempFile file(pcx);
        Memory callbacks;
        callbacks.in = pcx;
        const rast_seekable_reader reader = callbacks.seekable_reader();
        rast_rows from_memory{};
        rast_rows from_file{};
        rast_rows from_reader{};
        ASSERT_EQ(rast_read_rows(pcx.data(), pcx.size(), c.first, c.count, &from_memory), RAST_OK);
        ASSERT_EQ(rast_read_rows_file(file.file, c.first, c.count, &from_file), RAST_OK);
        ASSERT_EQ(rast_read_rows_stream(&reader, c.first, c.count, &from_reader), RAST_OK);
        // The loop has copies of the three structs, but their data pointers are the blocks
        // themselves, so each is freed once at the end of its turn and must not be used through
        // the originals afterwards.
        for (const rast_rows& r : {from_memory, from_file, from_reader}) {
            EXPECT_EQ(r.row_bytes, expected.row_bytes);
            EXPECT_EQ(r.count, expected.count);
            // Holds also where no row was found: a successful call gives a pointer that is not
            // null, to be freed like the others.
            ASSERT_NE(r.data, nullptr);
            EXPECT_EQ(Bytes(r.data, r.data + r.data_size), expected.data);
            EXPECT_EQ(r.start_row, expected.start_row);
            EXPECT_EQ(r.start_offset, expected.start_offset);
            rast_free(r.data);
        }
    }
    // The rows are those of the program's output.
    const Bytes icn = program_output(test::rastcrop_path(), pcx);
    rast_rows all{};
    ASSERT_EQ(rast_read_rows(pcx.data(), pcx.size(), 0, 300, &all), RAST_OK);
    // The program's output starts with the 8-byte bitmap header, which rows do not have.
    EXPECT_EQ(Bytes(all.data, all.data + all.data_size), Bytes(icn.begin() + 8, icn.end()));
    rast_free(all.data);

    // A file read from where it stands; one that cannot seek; one that
    // tells its position but cannot seek to the band.
    TempFile shifted(test::concat({hex("00 00 00"), pcx}));
    std::fseek(shifted.file, 3, SEEK_SET);
    rast_rows r{};
    // Row 200 lies in band 3, so the call has to seek. The offset in the table counts from the
    // start of the PCX data, and the three bytes in front must be added.
    ASSERT_EQ(rast_read_rows_file(shifted.file, 200, 3, &r), RAST_OK);
    EXPECT_EQ(Bytes(r.data, r.data + r.data_size), read_rows(pcx, 200, 3).data);
    rast_free(r.data);
    Pipe pipe;
    // Nothing was written to the pipe and its write end is open, so a read would wait forever. The
    // call has to find out that it cannot seek before it reads.
    EXPECT_EQ(rast_read_rows_file(pipe.read, 0, 1, &r), RAST_E_INPUT_NOT_SEEKABLE);
    CookieFile cookie(pcx, 0, "r");
    EXPECT_EQ(rast_read_rows_file(cookie.file, 200, 1, &r), RAST_E_INPUT_NOT_SEEKABLE);
    // The same file with a single seek allowed: one move, to the start of the band, must be
    // enough.
    CookieFile seekable(pcx, 1, "r");
    ASSERT_EQ(rast_read_rows_file(seekable.file, 200, 1, &r), RAST_OK);
    EXPECT_EQ(Bytes(r.data, r.data + r.data_size), read_rows(pcx, 200, 1).data);
    rast_free(r.data);
}

// ------------------------------------------------ rows over every kind of input

// How far an input over bytes lets a reader move besides reading on.
enum class Seeking {
    anywhere,    // a file on disk: also behind its end, where it reads nothing
    within,      // memory: anywhere up to its end, not behind it
    to_its_end,  // tells its position and goes to its end, nowhere else
    tell_only,   // tells its position and goes nowhere
    none,        // cannot even tell its position: a pipe
};

// Where a move to `target` leads when `size` bytes are there; -1: nowhere.
long long move_to(Seeking seeking, long long target, long long size, bool to_end) {
    // The enumerators stand from the most able to the least, so <= means at least as able, and
    // their order must not change. Going to the end is open to the first three, and going to a
    // given position to the first two.
    const bool allowed = to_end ? seeking <= Seeking::to_its_end : seeking <= Seeking::within;
    // With 10 bytes a target of 10 is allowed and 12 leads nowhere, except on a file, which may
    // stand behind its end.
    if (!allowed || target < 0 || (target > size && seeking != Seeking::anywhere))
        return -1;
    return target;
}

// A std::istream's buffer over `bytes`, read from `start` on.
class SeekingBuf : public std::streambuf {
  public:
    // The body runs after both members are set, so go() points into the buffer's own bytes. The
    // start is set directly, without asking what the input may do, so even a pipe can begin past
    // its lead.
    SeekingBuf(Bytes bytes, size_t start, Seeking seeking)
        : bytes_(std::move(bytes)), seeking_(seeking) {
        go(static_cast<long long>(start));
    }

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // The whole vector is the get area, so the position is the distance from its beginning and
        // needs no field of its own.
        const long long here = gptr() - eback();
        // A question for the position and not a move. It is answered first, because an input that
        // goes nowhere may still tell where it stands.
        if (dir == std::ios_base::cur && off == 0)
            return seeking_ == Seeking::none ? pos_type(-1) : pos_type(here);
        const long long size = static_cast<long long>(bytes_.size());
        const long long base = dir == std::ios_base::beg   ? 0
                               : dir == std::ios_base::cur ? here
                                                           : size;
        // base + off is the absolute target. Whether it counts as a move to the end depends on the
        // direction alone.
        const long long target = move_to(seeking_, base + off, size, dir == std::ios_base::end);
        if (target < 0)
            return pos_type(-1);
        // Returns the target even when it lies behind the end, as a file does, while the get area
        // is then empty and the next read finds the end.
        go(target);
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        // istream::seekg with a position arrives here; passing it on keeps the rules in one place.
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

  private:
    // Behind the end there is nothing to read.
    void go(long long target) {
        char* const begin = reinterpret_cast<char*>(bytes_.data());
        char* const end = begin + bytes_.size();
        // With nothing left between the current pointer and the end, the base class reports the
        // end of the input, so no underflow() is needed. The pointers stay valid because bytes_ is
        // not changed after construction.
        setg(begin, std::min(begin + target, end), end);
    }

    Bytes bytes_;
    Seeking seeking_;
};

// A FILE* over `bytes`, read from `start` on.
struct SeekingFile {
    // Does for a FILE what SeekingBuf does for a stream, with the same rules from move_to. Here
    // the position is a number of its own and can really lie behind the end.
    Bytes bytes;
    long long pos;
    Seeking seeking;
    FILE* file = nullptr;

    SeekingFile(Bytes content, size_t start, Seeking how)
        : bytes(std::move(content)), pos(static_cast<long long>(start)), seeking(how) {
        cookie_io_functions_t io{};
        io.read = [](void* c, char* buf, size_t n) -> ssize_t {
            auto* self = static_cast<SeekingFile*>(c);
            const auto size = static_cast<long long>(self->bytes.size());
            // Tests for the end first: behind it the difference would be negative and turn into a
            // huge size_t.
            const size_t k = self->pos >= size ? 0 : std::min(n, size_t(size - self->pos));
            std::copy_n(self->bytes.begin() + self->pos, k, buf);
            self->pos += static_cast<long long>(k);
            return static_cast<ssize_t>(k);
        };
        // Without a seek callback the C library can neither move the stream nor tell its position,
        // which is how a pipe behaves.
        if (seeking != Seeking::none) {
            io.seek = [](void* c, off64_t* offset, int whence) -> int {
                auto* self = static_cast<SeekingFile*>(c);
                if (whence == SEEK_CUR && *offset == 0) {
                    *offset = self->pos;
                    return 0;
                }
                const auto size = static_cast<long long>(self->bytes.size());
                const long long base = whence == SEEK_SET   ? 0
                                       : whence == SEEK_CUR ? self->pos
                                                            : size;
                const long long target =
                    move_to(self->seeking, base + *offset, size, whence == SEEK_END);
                if (target < 0)
                    return -1;
                // fopencookie expects the new absolute position back in *offset, so both are set.
                self->pos = *offset = target;
                return 0;
            };
        }
        file = ::fopencookie(this, "r", io);
    }
    ~SeekingFile() { std::fclose(file); }
    // The cookie is this object's address, so a copy would leave its FILE working on the original.
    SeekingFile(const SeekingFile&) = delete;
    SeekingFile& operator=(const SeekingFile&) = delete;
};

// C callbacks over `bytes`, read from `start` on. With `null_for_missing`,
// a move the input cannot make has no callback at all; otherwise its
// callback returns nonzero.
struct SeekingReader {
    // The third kind of input with the same rules, now through the callbacks of the C interface.
    // As with Memory, the object must outlive the struct it hands out.
    Bytes bytes;
    long long pos;
    Seeking seeking;

    rast_seekable_reader callbacks(bool null_for_missing) {
        rast_seekable_reader r{
            [](void* user, uint8_t* buffer, size_t capacity) -> size_t {
                auto* self = static_cast<SeekingReader*>(user);
                const auto size = static_cast<long long>(self->bytes.size());
                // The same test as in SeekingFile: nothing is left at or behind the end.
                const size_t k =
                    self->pos >= size ? 0 : std::min(capacity, size_t(size - self->pos));
                std::copy_n(self->bytes.begin() + self->pos, k, buffer);
                self->pos += static_cast<long long>(k);
                return k;
            },
            [](void* user, uint64_t* position) -> int {
                auto* self = static_cast<SeekingReader*>(user);
                if (self->seeking == Seeking::none)
                    return 1;
                *position = static_cast<uint64_t>(self->pos);
                return 0;
            },
            [](void* user, uint64_t position) -> int {
                auto* self = static_cast<SeekingReader*>(user);
                // The false marks a move to a given position, which an input that can go only to
                // its end must refuse, even when the position is the end.
                const long long target = move_to(self->seeking, static_cast<long long>(position),
                                                 static_cast<long long>(self->bytes.size()), false);
                if (target < 0)
                    return 1;
                self->pos = target;
                return 0;
            },
            [](void* user, uint64_t* position) -> int {
                auto* self = static_cast<SeekingReader*>(user);
                const auto size = static_cast<long long>(self->bytes.size());
                // The target is the size itself, which is in range, so the answer depends only on
                // whether the input may go to its end.
                if (move_to(self->seeking, size, size, true) < 0)
                    return 1;
                self->pos = size;
                *position = static_cast<uint64_t>(size);
                return 0;
            },
            this};
        // A missing callback and one that fails must mean the same to the library. The comparisons
        // follow the enum's order: seek is missing from to_its_end on, seek_to_end from tell_only
        // on, and tell for none alone.
        if (null_for_missing) {
            if (seeking == Seeking::none)
                r.tell = nullptr;
            if (seeking > Seeking::within)
                r.seek = nullptr;
            if (seeking > Seeking::to_its_end)
                r.seek_to_end = nullptr;
        }
        return r;
    }
};

// A call's result: its failure, or the rows.
struct RowsOutcome {
    // Empty after a success. After a failure it holds the code, and rows keeps its default values.
    std::optional<ErrorCode> failure;
    Rows rows;
};

// Turns the C++ way of failing into a value, so that exceptions and statuses can be compared in
// one loop. An exception that is not an Error passes through and fails the test.
template <typename Read>
RowsOutcome rows_of(Read read) {
    try {
        return {std::nullopt, read()};
    } catch (const Error& e) {
        return {e.code(), {}};
    }
}

// Takes r by reference for a reason: callers write the library call and r as arguments of the same
// call, and r is then read only in the body, after the library has filled it. A copy might be made
// before.
RowsOutcome c_rows_of(rast_status status, const rast_rows& r) {
    // The failures of reading rows have the same numbers in both interfaces, so the cast gives the
    // matching ErrorCode.
    if (status != RAST_OK)
        return {static_cast<ErrorCode>(status), {}};
    // Copies the bytes into a vector first, so the library's block can be freed here and the
    // outcome owns what it holds.
    RowsOutcome o{
        std::nullopt,
        {r.row_bytes, r.count, Bytes(r.data, r.data + r.data_size), r.start_row, r.start_offset}};
    rast_free(r.data);
    return o;
}

TEST(ReadRows, OneBehaviourOverMemoryStreamsAndFiles) {
    // 192 rows of one byte, row r holding r % 64: each packs to that byte,
    // so each band takes 64 bytes and band 2 (rows 128 on) begins at 256.
    Bytes rows(192);
    // The values stay below 40 hex, so none needs a count byte, and no two neighbours are equal,
    // so there are no runs. That is why the offsets in this test can be worked out by hand.
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = static_cast<uint8_t>(r % 64);
    const Bytes pcx = pack(bitmap(8, 192, rows));
    // Proves the layout that the offsets rest on: 128 bytes of header and one byte for each of the
    // 192 rows.
    ASSERT_EQ(pcx.size(), 128u + 192u);
    // Slot 0 made larger: band 2 begins at 128 + slot 0 + 64.
    const auto with_slot0 = [&pcx](uint16_t size) {
        // Works on a copy, so pcx stays good. The table of band sizes starts at byte 78, two bytes
        // to a slot with the low byte first.
        Bytes b = pcx;
        b[78] = static_cast<uint8_t>(size);
        b[79] = static_cast<uint8_t>(size >> 8);
        return b;
    };
    // 128 + 255 + 64 = 447, while the file ends at 320.
    const Bytes behind_end = with_slot0(255);  // band 2 at 447
    const Bytes at_end = with_slot0(128);      // band 2 at 320, the end of the file

    // The fields are row bytes, row count, data, start row and start offset. Row 130 is the third
    // of band 2, so its byte is 130 % 64 = 02. The start is that of the band, row 128 at offset
    // 256, and not that of the row asked for.
    const Rows band_two{1, 5, hex("02 03 04 05 06"), 128, 256};
    const Rows band_zero{1, 2, hex("00 01"), 0, 128};
    // No rows is a success here: the result still names the band's first row and the offset at
    // which it looked.
    const auto none_at = [](uint64_t offset) { return Rows{1, 0, {}, 128, offset}; };
    const std::optional<ErrorCode> not_seekable = ErrorCode::input_not_seekable;
    // Where the seek to the band fails, the end of the input decides. An end at 320 in front of
    // 447 means there are no rows, the same answer a file gives. If the band begins at 320 itself,
    // the end does not explain the failed seek, and the input counts as not seekable.
    const struct {
        const char* what;
        const Bytes& file;
        uint64_t first;
        size_t count;
        Seeking seeking;
        std::optional<ErrorCode> failure;
        Rows rows;
    } cases[] = {
        {"rows of band 2, memory", pcx, 130, 5, Seeking::within, {}, band_two},
        {"rows of band 2, file", pcx, 130, 5, Seeking::anywhere, {}, band_two},
        {"rows of band 2, only to its end", pcx, 130, 5, Seeking::to_its_end, not_seekable, {}},
        {"rows of band 2, only tells", pcx, 130, 5, Seeking::tell_only, not_seekable, {}},
        {"rows of band 2, pipe", pcx, 130, 5, Seeking::none, not_seekable, {}},
        {"rows of band 0, memory", pcx, 0, 2, Seeking::within, {}, band_zero},
        // Band 0 begins where the header ends; the input must still seek.
        {"rows of band 0, only tells", pcx, 0, 2, Seeking::tell_only, not_seekable, {}},
        {"table behind the end, memory", behind_end, 130, 5, Seeking::within, {}, none_at(447)},
        {"table behind the end, file", behind_end, 130, 5, Seeking::anywhere, {}, none_at(447)},
        {"table behind the end, only to its end",
         behind_end,
         130,
         5,
         Seeking::to_its_end,
         {},
         none_at(447)},
        {"table behind the end, only tells",
         behind_end,
         130,
         5,
         Seeking::tell_only,
         not_seekable,
         {}},
        {"table behind the end, pipe", behind_end, 130, 5, Seeking::none, not_seekable, {}},
        {"table at the very end, memory", at_end, 130, 5, Seeking::within, {}, none_at(320)},
        {"table at the very end, file", at_end, 130, 5, Seeking::anywhere, {}, none_at(320)},
        // Not behind the end: the input could not get there.
        {"table at the very end, only to its end",
         at_end,
         130,
         5,
         Seeking::to_its_end,
         not_seekable,
         {}},
    };
    // Streams and files begin 3 bytes into their input.
    const Bytes lead = hex("EE EE EE");
    for (const auto& c : cases) {
        // The offsets in the results must not include the lead, which shows that positions are
        // counted from where reading began.
        const Bytes input = test::concat({lead, c.file});
        std::vector<std::pair<std::string, RowsOutcome>> outcomes;
        // Memory can go anywhere up to its end, so it is compared in the cases with that ability.
        // It has no position to begin from and gets the file without the lead.
        if (c.seeking == Seeking::within) {
            outcomes.emplace_back("memory",
                                  rows_of([&] { return read_rows(c.file, c.first, c.count); }));
            rast_rows r{};
            outcomes.emplace_back(
                "C memory",
                c_rows_of(rast_read_rows(c.file.data(), c.file.size(), c.first, c.count, &r), r));
        }
        // Declared in front of the stream, which keeps a pointer to it and has to go first.
        SeekingBuf buf(input, lead.size(), c.seeking);
        std::istream stream(&buf);
        outcomes.emplace_back("istream",
                              rows_of([&] { return read_rows(stream, c.first, c.count); }));
        SeekingFile file(input, lead.size(), c.seeking);
        rast_rows r{};
        outcomes.emplace_back("FILE*",
                              c_rows_of(rast_read_rows_file(file.file, c.first, c.count, &r), r));
        // Both ways to say that a move is impossible, a callback that returns nonzero and no
        // callback, must give the same outcome.
        for (const bool null_for_missing : {false, true}) {
            SeekingReader reader{input, static_cast<long long>(lead.size()), c.seeking};
            const rast_seekable_reader callbacks = reader.callbacks(null_for_missing);
            outcomes.emplace_back(
                null_for_missing ? "C callbacks, NULL for a move it cannot make" : "C callbacks",
                c_rows_of(rast_read_rows_stream(&callbacks, c.first, c.count, &r), r));
        }
        // The expected outcome is one for all forms of the input; the trace names the form that
        // differs.
        for (const auto& [form, o] : outcomes) {
            SCOPED_TRACE(std::string(c.what) + " (" + form + ")");
            EXPECT_EQ(o.failure, c.failure);
            EXPECT_EQ(o.rows.row_bytes, c.rows.row_bytes);
            EXPECT_EQ(o.rows.count, c.rows.count);
            EXPECT_EQ(o.rows.data, c.rows.data);
            EXPECT_EQ(o.rows.start_row, c.rows.start_row);
            EXPECT_EQ(o.rows.start_offset, c.rows.start_offset);
        }
    }
}

TEST(CInterface, BandCheckAsArrays) {
    // 64 dots are 8 bytes a row, and 200 rows fill three bands, so band 1 exists and has a
    // recorded size.
    const Bytes good = pack(bitmap(64, 200, mixed_rows(8 * 200, 13)));
    Bytes bad = good;
    // Slot 1 begins at byte 78 + 2 = 80. Flipping the lowest bit changes the size by one whatever
    // it was, and the packed data stays good.
    bad[80] ^= 1;  // band 1's recorded size
    Bytes cut = good;
    // Takes bytes from the end, so the data stops early while the header and its table stay as
    // they were.
    cut.resize(cut.size() - 30);
    // The data ends in a count byte whose value byte is missing.
    Bytes lone_count = good;
    lone_count.push_back(0xC5);
    for (const Bytes& file : {good, bad, cut, lone_count}) {
        const BandCheck expected = check_bands(file);
        TempFile f(file);
        rast_band_check from_memory;
        rast_band_check from_file;
        ASSERT_EQ(rast_check_bands(file.data(), file.size(), &from_memory), RAST_OK);
        ASSERT_EQ(rast_check_bands_file(f.file, &from_file), RAST_OK);
        for (const rast_band_check& c : {from_memory, from_file}) {
            EXPECT_EQ(c.has_table != 0, expected.has_table);
            // Must hold before the loop indexes both lists with the same k.
            ASSERT_EQ(c.band_count, expected.bands.size());
            for (size_t k = 0; k < c.band_count; ++k) {
                const BandCheck::Entry& e = expected.bands[k];
                EXPECT_EQ(c.bands[k].band.offset, e.band.offset);
                EXPECT_EQ(c.bands[k].band.size, e.band.size);
                EXPECT_EQ(c.bands[k].found_size, e.found_size);
                EXPECT_EQ(c.bands[k].complete != 0, e.complete);
                EXPECT_EQ(c.bands[k].last_line_cut != 0, e.last_line_cut);
                // matches() is worked out on the C++ side and stored as 0 or 1 on the C side; the
                // same goes for consistent() below.
                EXPECT_EQ(c.bands[k].matches != 0, e.matches());
            }
            EXPECT_EQ(c.first_mismatch, expected.first_mismatch);
            EXPECT_EQ(c.consistent != 0, expected.consistent());
            EXPECT_EQ(c.packed_bytes, expected.packed_bytes);
            EXPECT_EQ(c.decoded_bytes, expected.decoded_bytes);
            EXPECT_EQ(c.scan_lines, expected.scan_lines);
            EXPECT_EQ(c.cut_line_bytes, expected.cut_line_bytes);
            EXPECT_EQ(c.ends_inside_packet != 0, expected.ends_inside_packet);
        }
    }
    // The loop above only compares the two interfaces, which could be wrong together. These checks
    // name the results outright.
    rast_band_check c;
    ASSERT_EQ(rast_check_bands(good.data(), good.size(), &c), RAST_OK);
    EXPECT_EQ(c.consistent, 1);
    ASSERT_EQ(rast_check_bands(bad.data(), bad.size(), &c), RAST_OK);
    EXPECT_EQ(c.consistent, 0);
    // The index of the band whose size was changed, counted from 0.
    EXPECT_EQ(c.first_mismatch, 1u);
    EXPECT_EQ(c.ends_inside_packet, 0);
    ASSERT_EQ(rast_check_bands(lone_count.data(), lone_count.size(), &c), RAST_OK);
    EXPECT_EQ(c.ends_inside_packet, 1);
    // What is counted is the data behind the 128-byte header, and the lone count byte belongs to
    // it even though it stands for no decoded byte.
    EXPECT_EQ(c.packed_bytes, good.size() - 128 + 1);
}

// ------------------------------------------------------------ inspection

// The findings of rast_inspect(), rast_inspect_file() and
// rast_inspect_stream(), freed at the end of the scope.
struct Findings {
    // The three forms are kept side by side so that one object frees them, also when an ASSERT
    // leaves the test early. Those that were not reached are null.
    rast_findings* from_memory = nullptr;
    rast_findings* from_file = nullptr;
    rast_findings* from_reader = nullptr;
    ~Findings() {
        rast_free_findings(from_memory);
        rast_free_findings(from_file);
        rast_free_findings(from_reader);
    }
};

void expect_same(const rast_findings& c, const Inspection& r) {
    // The strings belong to the findings and are read before rast_free_findings; the comparison is
    // by content, not by address.
    EXPECT_STREQ(c.format, r.format.c_str());
    EXPECT_EQ(c.readable != 0, r.readable);
    EXPECT_EQ(c.file_bytes, r.file_bytes);
    EXPECT_EQ(c.problems, r.count(Finding::Kind::problem));
    // Stops here if the counts differ, since the loop would otherwise read past the shorter list.
    ASSERT_EQ(c.count, r.findings.size());
    for (size_t k = 0; k < c.count; ++k) {
        const Finding& f = r.findings[k];
        EXPECT_EQ(c.findings[k].kind,
                  f.kind == Finding::Kind::problem ? RAST_FINDING_PROBLEM : RAST_FINDING_NOTE);
        EXPECT_STREQ(c.findings[k].key, f.key.c_str());
        EXPECT_STREQ(c.findings[k].text, f.text.c_str());
    }
}

TEST(CInterface, FindingsAreThoseOfInspect) {
    // Its last row ends in single bytes, so that the file cut by one byte
    // ends inside the last scan line (not inside a packet).
    Bytes rows = mixed_rows(8 * 100, 21);
    // The last row becomes 01 to 08, eight single bytes that form no run and need no count byte.
    // Dropping the file's last byte therefore removes one whole packet and leaves 7 of the row's 8
    // bytes.
    for (size_t k = 0; k < 8; ++k)
        rows[rows.size() - 8 + k] = static_cast<uint8_t>(k + 1);
    const Bytes good = pack(bitmap(64, 100, rows));
    Bytes cut = good;
    cut.pop_back();
    // The PNG signature and the start of its first chunk, given a .pcx name, so the bytes and the
    // name contradict each other.
    const Bytes png = hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52");
    const Bytes empty;
    struct {
        const char* what;
        const Bytes& file;
        const char* name;
        const char* problem;  // a key among the problems; nullptr: none
    } cases[] = {
        {"packed", good, "sample.pcx", nullptr},
        {"packed, no name", good, nullptr, nullptr},
        {"cut by one byte", cut, "cut.pcx", "cut-scan-line"},
        {"PNG", png, "image.pcx", "format"},
        {"empty", empty, nullptr, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null name in C must give what an empty name gives in C++.
        const Inspection expected = inspect(c.file, c.name == nullptr ? "" : c.name);
        TempFile f(c.file);
        Findings got;
        // An empty file is passed as null with size 0, which the call has to accept and report as
        // a finding, not as a failure.
        ASSERT_EQ(rast_inspect(c.file.empty() ? nullptr : c.file.data(), c.file.size(), c.name,
                               &got.from_memory),
                  RAST_OK);
        ASSERT_EQ(rast_inspect_file(f.file, c.name, &got.from_file), RAST_OK);
        Memory callbacks;
        callbacks.in = c.file;
        const rast_reader reader = callbacks.reader();
        ASSERT_EQ(rast_inspect_stream(&reader, c.name, &got.from_reader), RAST_OK);
        expect_same(*got.from_memory, expected);
        expect_same(*got.from_file, expected);
        expect_same(*got.from_reader, expected);
        std::set<std::string> problems;
        // Collects the keys of the problems and leaves the notes out, since a good file may have
        // notes.
        for (size_t k = 0; k < got.from_memory->count; ++k)
            if (got.from_memory->findings[k].kind == RAST_FINDING_PROBLEM)
                problems.insert(got.from_memory->findings[k].key);
        if (c.problem == nullptr) {
            EXPECT_TRUE(problems.empty());
        } else {
            // The key must be among the problems; others beside it are not counted as an error.
            EXPECT_EQ(problems.count(c.problem), 1u);
        }
    }
}

TEST(CInterface, InspectionFailures) {
    const Bytes in = pack(sample());
    rast_findings* findings = nullptr;
    TempFile file(in);
    // Size 1 makes the null a bad argument; with size 0 it would be an empty file.
    EXPECT_EQ(rast_inspect(nullptr, 1, nullptr, &findings), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_inspect(in.data(), in.size(), nullptr, nullptr), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_inspect_file(nullptr, nullptr, &findings), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_inspect_file(file.file, nullptr, nullptr), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(std::ftell(file.file), 0) << "nothing was read";
    EXPECT_EQ(findings, nullptr);
    rast_free_findings(nullptr);
    // An input opened for writing only cannot be read.
    test::ScratchDir dir;
    test::write_file(dir / "in", in);
    FILE* write_only = std::fopen((dir / "in").c_str(), "ab");
    ASSERT_NE(write_only, nullptr);
    EXPECT_EQ(rast_inspect_file(write_only, "in", &findings), RAST_E_READ_FAILED);
    std::fclose(write_only);
    // Neither the null arguments nor the failed read may have stored a pointer.
    EXPECT_EQ(findings, nullptr);
}

// ------------------------------------------------------------ report

// What rast_report() or rast_report_file() gave, freed at the end of the
// scope.
struct ReportText {
    char* text = nullptr;
    size_t size = 0;
    ~ReportText() { rast_free(text); }
    // The text up to its NUL, which must stand at `size`.
    std::string str() const {
        // ASSERT needs a function that returns nothing, so this checks and then returns an empty
        // string by hand, before strlen could read through null.
        EXPECT_NE(text, nullptr);
        if (text == nullptr)
            return {};
        // Equal lengths also show that no NUL stands inside the text.
        EXPECT_EQ(std::strlen(text), size);
        return std::string(text, size);
    }
};

struct FormCase {
    // One form under its three names: the C constant, the C++ value and the program's option.
    // Plain text is the program's default and has no option.
    rast_report_form form;
    ReportForm cpp;
    const char* option;  // rastinfo's; nullptr: none
};
constexpr FormCase kForms[] = {{RAST_REPORT_TEXT, ReportForm::text, nullptr},
                               {RAST_REPORT_BRIEF, ReportForm::brief, "--brief"},
                               {RAST_REPORT_JSON, ReportForm::json, "--json"}};

// The C calls give rastinfo's bytes for the same file under the same name,
// from memory and from a FILE*, in each form; a name that JSON must escape
// shows escaped.
TEST(CInterface, ReportIsWhatRastinfoPrints) {
    const Bytes icn = sample();
    const Bytes good = pack(icn);
    Bytes cut = good;
    cut.pop_back();
    const Bytes png = hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52");
    const Bytes empty;
    struct {
        const Bytes& file;
        const char* name;
    } cases[] = {
        {good, "sample.pcx"}, {cut, "cut \"one\" \\ byte.pcx"},
        {png, "image.pcx"},   {empty, "empty"},
        {icn, "sample.icn"},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        // The file is stored under the name that the C calls are given, and the program runs in
        // its directory with that bare name, so both reports show the same one.
        test::write_file(dir / c.name, c.file);
        for (const FormCase& f : kForms) {
            SCOPED_TRACE(std::string(c.name) + " " + (f.option == nullptr ? "" : f.option));
            std::vector<std::string> args;
            if (f.option != nullptr)
                args.push_back(f.option);
            args.push_back(c.name);
            const test::RunResult expected =
                test::run_program(test::rastinfo_path(), args, dir.path());
            // Guards the comparison: a program that printed nothing must not count as a match. Its
            // exit status is not looked at.
            ASSERT_FALSE(expected.out.empty());
            // New objects for each form, so each text is freed before the next one is stored.
            ReportText memory;
            ReportText file;
            TempFile temp(c.file);
            ASSERT_EQ(rast_report(c.file.empty() ? nullptr : c.file.data(), c.file.size(), c.name,
                                  f.form, &memory.text, &memory.size),
                      RAST_OK);
            ASSERT_EQ(rast_report_file(temp.file, c.name, f.form, &file.text, &file.size), RAST_OK);
            EXPECT_EQ(memory.str(), expected.out);
            EXPECT_EQ(file.str(), expected.out);
        }
    }
}

// Without a name (NULL) the report shows an empty one, and no extension is
// looked at: bytes that are no PCX file are not "named like" one.
TEST(CInterface, ReportWithoutAName) {
    const Bytes bytes = hex("33 44 55");
    for (const FormCase& f : kForms) {
        SCOPED_TRACE(f.option == nullptr ? "text" : f.option);
        ReportText got;
        ASSERT_EQ(rast_report(bytes.data(), bytes.size(), nullptr, f.form, &got.text, &got.size),
                  RAST_OK);
        EXPECT_EQ(got.str(), report(inspect(bytes), f.cpp, ""));
        // The name given to report() is empty both times, so the difference has to come from
        // inspect(), which looked at the extension in one case only.
        EXPECT_NE(got.str(), report(inspect(bytes, "x.pcx"), f.cpp, ""));
    }
    ReportText brief;
    ASSERT_EQ(rast_report(bytes.data(), bytes.size(), nullptr, RAST_REPORT_BRIEF, &brief.text,
                          &brief.size),
              RAST_OK);
    // The line begins with the colon because the name in front of it is empty.
    EXPECT_EQ(brief.str(), ": plain bitmap, 3 bytes: ok, 1 note (no-header)\n");
}

TEST(CInterface, ReportFailures) {
    const Bytes in = pack(sample());
    TempFile file(in);
    char* text = nullptr;
    // A mark, as above: the failures that follow must leave it at 7, and text at null.
    size_t size = 7;
    EXPECT_EQ(rast_report(nullptr, 1, "x", RAST_REPORT_TEXT, &text, &size), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_report(in.data(), in.size(), "x", RAST_REPORT_TEXT, nullptr, &size),
              RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_report_file(nullptr, "x", RAST_REPORT_TEXT, &text, &size), RAST_E_NULL_ARGUMENT);
    EXPECT_EQ(rast_report_file(file.file, "x", RAST_REPORT_TEXT, nullptr, &size),
              RAST_E_NULL_ARGUMENT);
    // A form that is none of the three.
    for (int unknown : {-1, 3, 100}) {
        // The input is good, so the form is what gets refused; 3 is the first number after the
        // three forms.
        EXPECT_EQ(rast_report(in.data(), in.size(), "x", unknown, &text, &size),
                  RAST_E_UNKNOWN_FORM);
        EXPECT_EQ(rast_report_file(file.file, "x", unknown, &text, &size), RAST_E_UNKNOWN_FORM);
    }
    // The FILE was given to calls with a null result pointer and with unknown forms, and these
    // must be refused before anything is read.
    EXPECT_EQ(std::ftell(file.file), 0) << "nothing was read";
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 7u);
    // An input opened for writing only cannot be read.
    test::ScratchDir dir;
    test::write_file(dir / "in", in);
    FILE* write_only = std::fopen((dir / "in").c_str(), "ab");
    ASSERT_NE(write_only, nullptr);
    EXPECT_EQ(rast_report_file(write_only, "in", RAST_REPORT_JSON, &text, &size),
              RAST_E_READ_FAILED);
    std::fclose(write_only);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 7u);
    // The size is optional: the text ends in its NUL.
    ReportText got;
    ASSERT_EQ(rast_report(in.data(), in.size(), "x", RAST_REPORT_TEXT, &got.text, nullptr),
              RAST_OK);
    // got.size stays 0 because no size was asked for, so str() would not fit here; the text is
    // compared up to its NUL instead.
    EXPECT_STREQ(got.text, report(inspect(in, "x"), ReportForm::text, "x").c_str());
}

}  // namespace
}  // namespace rast
