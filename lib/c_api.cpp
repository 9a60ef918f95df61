// The C interface (rast/rast.h): each call checks its pointers, builds a
// source and a sink over memory, a FILE* or the caller's callbacks, runs
// the C++ call over them, and turns every failure into a status. Memory is
// read in place; a result is written once, into the block handed over,
// the caller's buffer or the caller's writer, and a size only counted.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "failure.hpp"
#include "format/little_endian.hpp"
#include "format/pcx_format.hpp"
#include "io/memory_io.hpp"
#include "rast/rast.h"
#include "rast/rast.hpp"

// The codec's codes are the C statuses of the same number.
static_assert(RAST_E_WIDTH_OUT_OF_RANGE == static_cast<int>(rast::ErrorCode::width_out_of_range));
static_assert(RAST_E_WIDTH_ZERO == static_cast<int>(rast::ErrorCode::width_zero));
static_assert(RAST_E_HEIGHT_OUT_OF_RANGE == static_cast<int>(rast::ErrorCode::height_out_of_range));
static_assert(RAST_E_HEADER_CUT_SHORT == static_cast<int>(rast::ErrorCode::header_cut_short));
static_assert(RAST_E_NOT_RUN_LENGTH == static_cast<int>(rast::ErrorCode::not_run_length));
static_assert(RAST_E_NO_SCAN_LINES == static_cast<int>(rast::ErrorCode::no_scan_lines));
static_assert(RAST_E_READ_FAILED == static_cast<int>(rast::ErrorCode::read_failed));
static_assert(RAST_E_WRITE_FAILED == static_cast<int>(rast::ErrorCode::write_failed));
static_assert(RAST_E_INPUT_NOT_SEEKABLE == static_cast<int>(rast::ErrorCode::input_not_seekable));
static_assert(RAST_E_OUTPUT_NOT_SEEKABLE == static_cast<int>(rast::ErrorCode::output_not_seekable));
static_assert(RAST_E_SEEK_BACK_FAILED == static_cast<int>(rast::ErrorCode::seek_back_failed));
static_assert(RAST_E_OUT_OF_MEMORY == static_cast<int>(rast::ErrorCode::out_of_memory));
static_assert(RAST_E_THRESHOLD_OUT_OF_RANGE ==
              static_cast<int>(rast::ErrorCode::threshold_out_of_range));
static_assert(RAST_E_UNKNOWN_DITHER == static_cast<int>(rast::ErrorCode::unknown_dither));
static_assert(RAST_E_CHANNELS_OUT_OF_RANGE ==
              static_cast<int>(rast::ErrorCode::channels_out_of_range));
static_assert(RAST_E_PIXELS_SIZE_MISMATCH ==
              static_cast<int>(rast::ErrorCode::pixels_size_mismatch));
static_assert(RAST_E_ROW_SIZE_MISMATCH == static_cast<int>(rast::ErrorCode::row_size_mismatch));
static_assert(RAST_E_TOO_MANY_ROWS == static_cast<int>(rast::ErrorCode::too_many_rows));
static_assert(RAST_DITHER_NONE == static_cast<int>(rast::Dither::none));
static_assert(RAST_DITHER_FLOYD_STEINBERG == static_cast<int>(rast::Dither::floyd_steinberg));
static_assert(RAST_DITHER_BAYER4 == static_cast<int>(rast::Dither::bayer4));
static_assert(RAST_DITHER_BAYER8 == static_cast<int>(rast::Dither::bayer8));
static_assert(RAST_BITMAP_HEADER_SIZE == rast::kBitmapHeaderSize);
static_assert(RAST_VERSION_MAJOR == 1, "the shared library's SOVERSION is the major version");

namespace rast {
namespace {

// A callback that throws: the exception must not cross into C.
struct CallbackThrew {};

// Runs `call(body)`; every failure becomes its status. One function for
// every call, so that each kind of failure is caught in one place.
rast_status run_guarded(void (*call)(void*), void* body) noexcept {
    try {
        call(body);
        return RAST_OK;
    } catch (const Error& e) {
        return static_cast<rast_status>(e.code());
    } catch (const std::bad_alloc&) {
        return RAST_E_OUT_OF_MEMORY;
    } catch (const CallbackThrew&) {
        return RAST_E_CALLBACK_THREW;
    }
}

// Passes any callable to run_guarded() as an address and a plain function pointer. The lambda
// captures nothing, so it converts to that pointer, and it casts the address back to the very type
// it was taken from. `body` lives until the call returns, so the address stays valid. What is
// instantiated per caller is this thin layer, while the try and its handlers exist once.
template <typename Body>
rast_status guarded(Body&& body) noexcept {
    return run_guarded([](void* b) { (*static_cast<std::remove_reference_t<Body>*>(b))(); }, &body);
}

// The input of `size` bytes at `data`: NULL only when empty.
bool valid_input(const uint8_t* data, size_t size) {
    return data != nullptr || size == 0;
}

// With a size of 0 the pointer is dropped, so a NULL that valid_input() let through never reaches
// a span.
std::span<const uint8_t> input(const uint8_t* data, size_t size) {
    return size == 0 ? std::span<const uint8_t>() : std::span<const uint8_t>(data, size);
}

// NULL stands for the defaults of PackOptions. Any nonzero `reverse` counts as true, as is usual
// in C.
PackOptions pack_options(const rast_pack_options* options) {
    PackOptions o;
    if (options != nullptr) {
        o.width = options->width;
        o.height = options->height;
        o.reverse = options->reverse != 0;
    }
    return o;
}

// Memory that rast_free() frees: from std::malloc, at least 1 byte, so
// that an empty result is a valid pointer too (NULL means only "nothing
// allocated").
uint8_t* allocate(size_t size) {
    void* const memory = std::malloc(std::max<size_t>(size, 1));
    if (memory == nullptr)
        throw std::bad_alloc();
    return static_cast<uint8_t*>(memory);
}

// A copy of `bytes` that rast_free() frees.
uint8_t* allocated_copy(std::span<const uint8_t> bytes) {
    uint8_t* const memory = allocate(bytes.size());
    if (!bytes.empty())
        std::memcpy(memory, bytes.data(), bytes.size());
    return memory;
}

// The most bytes that packing `size` bytes can give: the PCX header, then
// rows that pack to at most twice their bytes each (no input still makes
// one row of one byte).
size_t pack_bound(size_t size) {
    constexpr size_t kMost = std::numeric_limits<size_t>::max();
    return size > (kMost - pcx::kHeaderSize - 2) / 2 ? kMost : pcx::kHeaderSize + 2 * size + 2;
}

// The most bytes that cropping `size` bytes can give: the bitmap header,
// then at most 63 decoded bytes for each packet of two bytes.
size_t crop_bound(size_t size) {
    constexpr size_t kMost = std::numeric_limits<size_t>::max();
    return size > (kMost - 8) / 32 ? kMost : 8 + 32 * size;
}

// The room a packed result starts with: the header and a quarter more than
// the input. Pictures pack into less; bytes with no runs take about 1.125
// of it (each byte from C0 up takes two), and a block too small for them
// was grown (and moved) once more on every such image. More is had when
// needed; what is left over is given back at the end.
size_t pack_expected(size_t size) {
    return std::min(pack_bound(size), pcx::kHeaderSize + size + size / 4 + 64 * 1024);
}

// That of a cropped result: what the header's sizes make, when they are
// there, within what the input can give at most.
size_t crop_expected(std::span<const uint8_t> file) {
    size_t expected = 64 * 1024;
    if (file.size() >= pcx::kHeaderSize) {
        const uint8_t* const h = file.data();
        const auto width =
            static_cast<uint16_t>(get_le16(h + pcx::kXmax) - get_le16(h + pcx::kXmin) + 1);
        const auto height =
            static_cast<uint16_t>(get_le16(h + pcx::kYmax) - get_le16(h + pcx::kYmin) + 1);
        expected = 8 + size_t{height} * ((size_t{width} + 7) / 8);
    }
    return std::min(expected, crop_bound(file.size()));
}

// The three forms of a memory-to-memory conversion: `convert` writes the
// result to the sink it is given.
template <typename Convert>
rast_status to_allocated(Convert convert, size_t expected, uint8_t** out, size_t* out_size) {
    if (out == nullptr || out_size == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        io::BlockSink sink(expected);
        convert(sink);
        *out_size = sink.size();
        *out = sink.release();
    });
}

template <typename Convert>
rast_status size_of(Convert convert, size_t* out_size) {
    if (out_size == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        io::CountingSink sink;
        convert(sink);
        *out_size = sink.size();
    });
}

// Written into the caller's buffer as it goes. Unless the buffer holds as
// much as the input can give, what the result goes over is kept first, so
// that a result that does not fit leaves the buffer as it was.
template <typename Convert>
rast_status to_buffer(Convert convert, size_t bound, uint8_t* out, size_t capacity,
                      size_t* out_size) {
    if (out_size == nullptr || (out == nullptr && capacity > 0))
        return RAST_E_NULL_ARGUMENT;
    io::BoundedSink sink(out, capacity, capacity < bound);
    const rast_status run = guarded([&] { convert(sink); });
    if (run != RAST_OK || !sink.fits())
        sink.restore();
    if (run != RAST_OK)
        return run;
    *out_size = sink.size();
    return sink.fits() ? RAST_OK : RAST_E_BUFFER_TOO_SMALL;
}

// ------------------------------------------------------------ FILE* streams

class CFileSource final : public SeekableSource {
  public:
    // The file stays the caller's: it is read from where it stands and is not closed here.
    explicit CFileSource(FILE* file) : file_(file) {}
    size_t read(uint8_t* dst, size_t capacity) override {
        // fread() gives a short count both at the end of the file and on an error, and ferror()
        // tells them apart. With 4096 bytes asked for and 100 left, 100 is returned as an ordinary
        // result.
        const size_t got = std::fread(dst, 1, capacity, file_);
        if (got < capacity && std::ferror(file_) != 0)
            detail::fail(ErrorCode::read_failed);
        return got;
    }
    // ftell() gives -1 for a stream without a position, such as a pipe. That becomes an empty
    // optional, not a failure, so the code above decides whether it needs a position.
    std::optional<uint64_t> tell() override {
        const long at = std::ftell(file_);
        if (at < 0)
            return std::nullopt;
        return static_cast<uint64_t>(at);
    }
    // Positions are where the file stood plus at most the header and 25
    // bands of 65535 bytes: they fit a long wherever ftell() gave one.
    bool seek(uint64_t position) override {
        return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
    }
    // Leaves the file standing at its end: whoever wants to read on has to seek() back first.
    std::optional<uint64_t> seek_to_end() override {
        if (std::fseek(file_, 0, SEEK_END) != 0)
            return std::nullopt;
        return tell();
    }

  private:
    FILE* file_;
};

// Writes to `file`; with `must_seek`, rewind() goes back to where it began.
class CFileSink final : public Sink {
  public:
    CFileSink(FILE* file, bool must_seek) : file_(file) {
        // The position is taken before anything is written. An output that cannot tell it, such as
        // a pipe, is thus refused before the first byte of output rather than when rewind() is
        // due.
        if (must_seek && (start_ = std::ftell(file)) < 0)
            detail::fail(ErrorCode::output_not_seekable);
    }
    void write(const uint8_t* data, size_t size) override {
        if (std::fwrite(data, 1, size, file_) != size)
            detail::fail(ErrorCode::write_failed);
    }
    // Goes back to start_ and not to 0: if the caller had already written 100 bytes to the file,
    // start_ is 100 and those bytes stay untouched.
    void rewind() override {
        if (std::fseek(file_, start_, SEEK_SET) != 0)
            detail::fail(ErrorCode::seek_back_failed);
    }

  private:
    FILE* file_;
    // Remains 0 when the sink was built without must_seek; rewind() would then go to the beginning
    // of the file, wherever the output began.
    long start_ = 0;
};

// The C library holds written bytes in a buffer of its own, so a full disk may show up no earlier
// than this. The file conversions call it after out.close(), as their last step, so that RAST_OK
// also covers those bytes.
void flush(FILE* file) {
    if (std::fflush(file) != 0)
        detail::fail(ErrorCode::write_failed);
}

// --------------------------------------------------------- caller's callbacks

// Calls one of the caller's callbacks (which the caller keeps for the whole call).
// An exception thrown by one must not cross into C.
template <typename Callback, typename... Args>
auto call_back(Callback callback, Args... args) {
    try {
        return callback(args...);
    } catch (...) {
        throw CallbackThrew{};
    }
}

// The read() of a rast_reader or rast_seekable_reader, as Source::read()
// promises it.
template <typename Reader>
size_t read_through(const Reader& reader, uint8_t* dst, size_t capacity) {
    const size_t got = call_back(reader.read, reader.user, dst, capacity);
    // More than was asked for is a broken callback: it cannot be trusted.
    if (got == RAST_READ_ERROR || got > capacity)
        detail::fail(ErrorCode::read_failed);
    return got;
}

class CallbackSource final : public Source {
  public:
    explicit CallbackSource(const rast_reader& callbacks) : reader_(callbacks) {}
    size_t read(uint8_t* dst, size_t capacity) override {
        return read_through(reader_, dst, capacity);
    }

  private:
    const rast_reader& reader_;
};

// A callback that is NULL, or returns nonzero, cannot do what was asked.
class CallbackSeekableSource final : public SeekableSource {
  public:
    explicit CallbackSeekableSource(const rast_seekable_reader& callbacks) : reader_(callbacks) {}
    size_t read(uint8_t* dst, size_t capacity) override {
        return read_through(reader_, dst, capacity);
    }
    std::optional<uint64_t> tell() override { return position_from(reader_.tell); }
    bool seek(uint64_t position) override {
        return reader_.seek != nullptr && call_back(reader_.seek, reader_.user, position) == 0;
    }
    std::optional<uint64_t> seek_to_end() override { return position_from(reader_.seek_to_end); }

  private:
    std::optional<uint64_t> position_from(int (*callback)(void*, uint64_t*)) {
        uint64_t position = 0;
        if (callback == nullptr || call_back(callback, reader_.user, &position) != 0)
            return std::nullopt;
        return position;
    }

    const rast_seekable_reader& reader_;
};

class CallbackSink final : public Sink {
  public:
    CallbackSink(const rast_writer& callbacks, bool must_seek) : writer_(callbacks) {
        if (must_seek && callbacks.rewind == nullptr)
            detail::fail(ErrorCode::output_not_seekable);
    }
    void write(const uint8_t* data, size_t size) override {
        if (call_back(writer_.write, writer_.user, data, size) != 0)
            detail::fail(ErrorCode::write_failed);
    }
    void rewind() override {
        if (call_back(writer_.rewind, writer_.user) != 0)
            detail::fail(ErrorCode::seek_back_failed);
    }

  private:
    const rast_writer& writer_;
};

// ------------------------------------------------------------ plain structs

rast_band c_band(const Band& b) {
    // The values go in by position, so their order must follow the declaration of rast_band. Two
    // swapped fields of the same type would compile without a word.
    return rast_band{b.index, b.first_row, b.rows, b.offset, b.size};
}

// A field of PcxInfo into the member of the same name of rast_pcx_header,
// which has the same type, or C's spelling of it.
template <typename T>
requires std::is_arithmetic_v<T>
void c_field(const T& from, T& to) {
    to = from;
}
void c_field(bool from, int& to) {
    to = from ? 1 : 0;
}
template <typename T, size_t N>
void c_field(const std::array<T, N>& from, T (&to)[N]) {
    std::copy(from.begin(), from.end(), to);
}
template <size_t N>
void c_field(const std::array<Rgb, N>& from, rast_rgb (&to)[N]) {
    for (size_t i = 0; i < N; ++i)
        to[i] = rast_rgb{from[i].red, from[i].green, from[i].blue};
}

// rast_pcx_header holds the fields in the order of kPcxFields.
#define RAST_C_FIELD_OFFSET_(name, offset, size, kind) offsetof(rast_pcx_header, name),
static_assert([] {
    const std::array offsets{RAST_PCX_FIELDS(RAST_C_FIELD_OFFSET_)};
    return std::adjacent_find(offsets.begin(), offsets.end(), std::greater_equal<>()) ==
           offsets.end();
}());
#undef RAST_C_FIELD_OFFSET_

void to_c(const PcxInfo& h, rast_pcx_header& c) {
    c = rast_pcx_header{};
    for_each_pcx_field([](const PcxField&, const auto& from, auto& to) { c_field(from, to); }, h,
                       c);
    c.band_count = h.bands.size();
    for (size_t k = 0; k < h.bands.size(); ++k)
        c.bands[k] = c_band(h.bands[k]);
    c.width = h.width();
    c.height = h.height();
    c.bytes_per_row = h.bytes_per_row();
}

void to_c(const BitmapInfo& i, rast_bitmap_info& c) {
    // Filled by position, as in c_band(): the order is that of the fields of rast_bitmap_info.
    c = rast_bitmap_info{static_cast<int>(i.has_header),
                         i.width,
                         i.height,
                         i.bytes_per_row,
                         i.data_bytes,
                         i.complete_rows,
                         i.cut_row_bytes};
}

void to_c(const BandCheck& b, rast_band_check& c) {
    c = rast_band_check{};
    c.has_table = static_cast<int>(b.has_table);
    c.band_count = b.bands.size();
    for (size_t k = 0; k < b.bands.size(); ++k) {
        const BandCheck::Entry& e = b.bands[k];
        // The verdicts of matches() and, below, consistent() are worked out once and stored, so
        // that a C caller need not repeat the comparison.
        c.bands[k] =
            rast_band_entry{c_band(e.band), e.found_size, static_cast<int>(e.complete),
                            static_cast<int>(e.last_line_cut), static_cast<int>(e.matches())};
    }
    c.first_mismatch = b.first_mismatch;
    c.consistent = static_cast<int>(b.consistent());
    c.packed_bytes = b.packed_bytes;
    c.decoded_bytes = b.decoded_bytes;
    c.scan_lines = b.scan_lines;
    c.cut_line_bytes = b.cut_line_bytes;
    c.ends_inside_packet = static_cast<int>(b.ends_inside_packet);
}

void to_c(const Rows& r, rast_rows& c) {
    // Allocated before anything is stored: a failure leaves `c` as it was.
    uint8_t* data = allocated_copy(r.data);
    // From here on the caller owns `data` and gives it back with rast_free(). A pointer left in
    // `c` by an earlier call is overwritten, not freed.
    c = rast_rows{r.row_bytes, r.count, data, r.data.size(), r.start_row, r.start_offset};
}

// rast_inspect()'s result as one block, so that one call frees it: the
// struct, then its array of findings, then every string they point to.
// A byte array from new[] is aligned for any object that fits in it.
static_assert(sizeof(rast_findings) % alignof(rast_finding) == 0);

rast_findings* findings_copy(const Inspection& r) {
    const size_t strings_at = sizeof(rast_findings) + r.findings.size() * sizeof(rast_finding);
    // Each string counts with its NUL. A format "PCX" takes 4 bytes, and a finding with the key
    // "width" and the text "is zero" takes 6 + 8 = 14, so 18 bytes follow strings_at.
    size_t size = strings_at + r.format.size() + 1;
    for (const Finding& f : r.findings)
        size += f.key.size() + 1 + f.text.size() + 1;
    auto memory = std::make_unique<uint8_t[]>(size);
    char* next = reinterpret_cast<char*>(memory.get() + strings_at);
    // Copies a string with its NUL to `next`, moves `next` behind it and returns where the copy
    // begins. It does not check for room: the sum above must count exactly the strings that are
    // put here, so a new string field needs a change in both places.
    const auto put = [&next](const std::string& text) {
        const char* at = next;
        std::memcpy(next, text.c_str(), text.size() + 1);
        next += text.size() + 1;
        return at;
    };
    auto* items = reinterpret_cast<rast_finding*>(memory.get() + sizeof(rast_findings));
    for (size_t k = 0; k < r.findings.size(); ++k) {
        const Finding& f = r.findings[k];
        const rast_finding_kind kind =
            f.kind == Finding::Kind::problem ? RAST_FINDING_PROBLEM : RAST_FINDING_NOTE;
        const char* key = put(f.key);
        // Placement new creates the struct inside the block without allocating. Its pointers lead
        // into the same block, so they stay valid until the block is freed.
        new (items + k) rast_finding{kind, key, put(f.text)};
    }
    const char* format = put(r.format);
    // The struct goes at the very start, so its address is also that of the block, which
    // rast_free_findings() relies on. Nothing after the allocation can throw, so releasing the
    // block this late or earlier leaks nothing.
    auto* c = new (memory.release()) rast_findings{format,
                                                   static_cast<int>(r.readable),
                                                   r.file_bytes,
                                                   r.count(Finding::Kind::problem),
                                                   r.findings.size(),
                                                   items};
    return c;
}

// A string_view must not be built from a null pointer, so a missing name becomes an empty one. The
// view copies nothing: the caller's string has to last through the call.
std::string_view file_name(const char* name) {
    return name == nullptr ? std::string_view() : std::string_view(name);
}

}  // namespace
}  // namespace rast

using namespace rast;

extern "C" {

const char* rast_strerror(int status) {
    switch (status) {
        case RAST_OK:
            return "no failure";
        case RAST_E_NULL_ARGUMENT:
            return "a NULL pointer was given where one is needed";
        case RAST_E_BUFFER_TOO_SMALL:
            return "the buffer is too small for the result";
        case RAST_E_CALLBACK_THREW:
            return "a callback threw an exception";
        case RAST_E_UNKNOWN_FORM:
            return "the report form is none of RAST_REPORT_TEXT, RAST_REPORT_BRIEF and "
                   "RAST_REPORT_JSON";
        default:
            if (status >= RAST_E_WIDTH_OUT_OF_RANGE && status <= RAST_E_TOO_MANY_ROWS)
                return detail::code_text(static_cast<ErrorCode>(status));
            return "unknown status";
    }
}

unsigned rast_version(void) {
    return RAST_VERSION_NUMBER;
}

void rast_free(void* memory) {
    // What allocate() or a BlockSink gave.
    std::free(memory);
}

rast_status rast_pack(const uint8_t* bitmap, size_t size, const rast_pack_options* options,
                      uint8_t** pcx, size_t* pcx_size) {
    if (!valid_input(bitmap, size))
        return RAST_E_NULL_ARGUMENT;
    return to_allocated(
        [&](Sink& out) {
            MemorySource in(input(bitmap, size));
            pack(in, out, pack_options(options));
        },
        pack_expected(size), pcx, pcx_size);
}

rast_status rast_pack_size(const uint8_t* bitmap, size_t size, const rast_pack_options* options,
                           size_t* pcx_size) {
    if (!valid_input(bitmap, size))
        return RAST_E_NULL_ARGUMENT;
    return size_of(
        [&](Sink& out) {
            MemorySource in(input(bitmap, size));
            pack(in, out, pack_options(options));
        },
        pcx_size);
}

rast_status rast_pack_into(const uint8_t* bitmap, size_t size, const rast_pack_options* options,
                           uint8_t* pcx, size_t capacity, size_t* pcx_size) {
    if (!valid_input(bitmap, size))
        return RAST_E_NULL_ARGUMENT;
    return to_buffer(
        [&](Sink& out) {
            MemorySource in(input(bitmap, size));
            pack(in, out, pack_options(options));
        },
        pack_bound(size), pcx, capacity, pcx_size);
}

rast_status rast_crop(const uint8_t* pcx, size_t size, uint8_t** bitmap, size_t* bitmap_size) {
    if (!valid_input(pcx, size))
        return RAST_E_NULL_ARGUMENT;
    return to_allocated(
        [&](Sink& out) {
            MemorySource in(input(pcx, size));
            crop(in, out);
        },
        crop_expected(input(pcx, size)), bitmap, bitmap_size);
}

rast_status rast_crop_size(const uint8_t* pcx, size_t size, size_t* bitmap_size) {
    if (!valid_input(pcx, size))
        return RAST_E_NULL_ARGUMENT;
    return size_of(
        [&](Sink& out) {
            MemorySource in(input(pcx, size));
            crop(in, out);
        },
        bitmap_size);
}

rast_status rast_crop_into(const uint8_t* pcx, size_t size, uint8_t* bitmap, size_t capacity,
                           size_t* bitmap_size) {
    if (!valid_input(pcx, size))
        return RAST_E_NULL_ARGUMENT;
    return to_buffer(
        [&](Sink& out) {
            MemorySource in(input(pcx, size));
            crop(in, out);
        },
        crop_bound(size), bitmap, capacity, bitmap_size);
}

rast_status rast_pack_file(FILE* bitmap, FILE* pcx, const rast_pack_options* options) {
    if (bitmap == nullptr || pcx == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource in(bitmap);
        CFileSink out(pcx, true);
        pack(in, out, pack_options(options));
        flush(pcx);
    });
}

rast_status rast_crop_file(FILE* pcx, FILE* bitmap) {
    if (pcx == nullptr || bitmap == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource in(pcx);
        CFileSink out(bitmap, false);
        crop(in, out);
        flush(bitmap);
    });
}

rast_status rast_pack_stream(const rast_reader* bitmap, const rast_writer* pcx,
                             const rast_pack_options* options) {
    if (bitmap == nullptr || bitmap->read == nullptr || pcx == nullptr || pcx->write == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CallbackSource in(*bitmap);
        CallbackSink out(*pcx, true);
        pack(in, out, pack_options(options));
    });
}

rast_status rast_crop_stream(const rast_reader* pcx, const rast_writer* bitmap) {
    if (pcx == nullptr || pcx->read == nullptr || bitmap == nullptr || bitmap->write == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CallbackSource in(*pcx);
        CallbackSink out(*bitmap, false);
        crop(in, out);
    });
}

rast_status rast_pack_to_writer(const uint8_t* bitmap, size_t size,
                                const rast_pack_options* options, const rast_writer* pcx) {
    if (!valid_input(bitmap, size) || pcx == nullptr || pcx->write == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        MemorySource in(input(bitmap, size));
        CallbackSink out(*pcx, true);
        pack(in, out, pack_options(options));
    });
}

rast_status rast_crop_to_writer(const uint8_t* pcx, size_t size, const rast_writer* bitmap) {
    if (!valid_input(pcx, size) || bitmap == nullptr || bitmap->write == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        MemorySource in(input(pcx, size));
        CallbackSink out(*bitmap, false);
        crop(in, out);
    });
}

rast_status rast_read_pcx_header(const uint8_t* file, size_t size, rast_pcx_header* header) {
    if (!valid_input(file, size) || header == nullptr)
        return RAST_E_NULL_ARGUMENT;
    // The header is read completely before to_c() touches *header, so a failed read leaves the
    // caller's struct as it was.
    return guarded([&] { to_c(read_pcx_header(input(file, size)), *header); });
}

rast_status rast_read_pcx_header_file(FILE* file, rast_pcx_header* header) {
    if (file == nullptr || header == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource in(file);
        to_c(read_pcx_header(in), *header);
    });
}

rast_status rast_inspect_bitmap(const uint8_t* file, size_t size, rast_bitmap_info* info) {
    if (!valid_input(file, size) || info == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] { to_c(inspect_bitmap(input(file, size)), *info); });
}

rast_status rast_inspect_bitmap_file(FILE* file, rast_bitmap_info* info) {
    if (file == nullptr || info == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource in(file);
        to_c(inspect_bitmap(in), *info);
    });
}

rast_status rast_bitmap_header(long width, long height, uint8_t header[RAST_BITMAP_HEADER_SIZE]) {
    if (header == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        const BitmapHeaderBytes bytes = bitmap_header(width, height);
        std::copy(bytes.begin(), bytes.end(), header);
    });
}

rast_status rast_read_rows(const uint8_t* file, size_t size, uint64_t first, size_t count,
                           rast_rows* rows) {
    if (!valid_input(file, size) || rows == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] { to_c(read_rows(input(file, size), first, count), *rows); });
}

rast_status rast_read_rows_file(FILE* file, uint64_t first, size_t count, rast_rows* rows) {
    if (file == nullptr || rows == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource source(file);
        to_c(read_rows(source, first, count), *rows);
    });
}

rast_status rast_read_rows_stream(const rast_seekable_reader* file, uint64_t first, size_t count,
                                  rast_rows* rows) {
    if (file == nullptr || file->read == nullptr || rows == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CallbackSeekableSource source(*file);
        to_c(read_rows(source, first, count), *rows);
    });
}

// A band table that disagrees with the data is a result and not a failed call: the caller has to
// look at `consistent` and `first_mismatch`, not just at the status.
rast_status rast_check_bands(const uint8_t* file, size_t size, rast_band_check* check) {
    if (!valid_input(file, size) || check == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] { to_c(check_bands(input(file, size)), *check); });
}

rast_status rast_check_bands_file(FILE* file, rast_band_check* check) {
    if (file == nullptr || check == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource in(file);
        to_c(check_bands(in), *check);
    });
}

// The name may be NULL. *findings is stored once the whole block is built, so it keeps its old
// value on failure; on success it goes back through rast_free_findings().
rast_status rast_inspect(const uint8_t* file, size_t size, const char* name,
                         rast_findings** findings) {
    if (!valid_input(file, size) || findings == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded(
        [&] { *findings = findings_copy(inspect(input(file, size), rast::file_name(name))); });
}

rast_status rast_inspect_file(FILE* file, const char* name, rast_findings** findings) {
    if (file == nullptr || findings == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CFileSource in(file);
        *findings = findings_copy(inspect(in, rast::file_name(name)));
    });
}

rast_status rast_inspect_stream(const rast_reader* file, const char* name,
                                rast_findings** findings) {
    if (file == nullptr || file->read == nullptr || findings == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CallbackSource in(*file);
        *findings = findings_copy(inspect(in, rast::file_name(name)));
    });
}

void rast_free_findings(rast_findings* findings) {
    // What findings_copy() released; everything in it is trivially destroyed.
    std::unique_ptr<uint8_t[]>(reinterpret_cast<uint8_t*>(findings));
}

}  // extern "C"

// ---------------------------------------------------------------- report

namespace rast {
namespace {

// Has to be asked before report_form(), which turns a number it does not know into the text form.
bool known_form(int form) {
    return form == RAST_REPORT_TEXT || form == RAST_REPORT_BRIEF || form == RAST_REPORT_JSON;
}

ReportForm report_form(int form) {
    return form == RAST_REPORT_BRIEF  ? ReportForm::brief
           : form == RAST_REPORT_JSON ? ReportForm::json
                                      : ReportForm::text;
}

// The report of `r` as rast_free() frees it, with its NUL; nothing is
// stored before everything is allocated.
void give_report(const Inspection& r, const char* name, int form, char** text, size_t* text_size) {
    const std::string report_text = report(r, report_form(form), file_name(name));
    uint8_t* const memory = allocated_copy(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(report_text.c_str()), report_text.size() + 1));
    *text = reinterpret_cast<char*>(memory);
    if (text_size != nullptr)
        *text_size = report_text.size();
}

}  // namespace
}  // namespace rast

extern "C" {

rast_status rast_report(const uint8_t* file, size_t size, const char* name, int form, char** text,
                        size_t* text_size) {
    if (!valid_input(file, size) || text == nullptr)
        return RAST_E_NULL_ARGUMENT;
    if (!known_form(form))
        return RAST_E_UNKNOWN_FORM;
    return guarded([&] {
        give_report(inspect(input(file, size), rast::file_name(name)), name, form, text, text_size);
    });
}

rast_status rast_report_file(FILE* file, const char* name, int form, char** text,
                             size_t* text_size) {
    if (file == nullptr || text == nullptr)
        return RAST_E_NULL_ARGUMENT;
    if (!known_form(form))
        return RAST_E_UNKNOWN_FORM;
    return guarded([&] {
        CFileSource in(file);
        give_report(inspect(in, rast::file_name(name)), name, form, text, text_size);
    });
}

}  // extern "C"

// ---------------------------------------------------------------- picture

struct rast_picture {
    rast::PictureConverter converter;
};

namespace rast {
namespace {

PictureSettings picture_settings(const rast_picture_settings* settings) {
    PictureSettings s;
    if (settings != nullptr) {
        s.width = settings->width;
        s.height = settings->height;
        s.threshold = settings->threshold;
        s.dither = static_cast<Dither>(settings->dither);
        s.invert = settings->invert != 0;
    }
    return s;
}

// `text` into the caller's `message` of `capacity` bytes, cut to fit, with
// its NUL; nothing when there is no room at all.
void put_message(const char* text, char* message, size_t capacity) {
    if (message == nullptr || capacity == 0)
        return;
    const size_t size = std::min(std::strlen(text), capacity - 1);
    std::memcpy(message, text, size);
    message[size] = '\0';
}

// guarded(body), and the sentence of an Error it throws into `message`.
template <typename Body>
rast_status guarded_with_message(Body&& body, char* message, size_t capacity) noexcept {
    return guarded([&] {
        try {
            body();
        } catch (const Error& e) {
            put_message(e.what(), message, capacity);
            throw;
        }
    });
}

}  // namespace
}  // namespace rast

extern "C" {

rast_status rast_dither_from_name(const char* name, int* dither, char* message, size_t capacity) {
    if (name == nullptr || dither == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded_with_message([&] { *dither = static_cast<int>(dither_from_name(name)); },
                                message, capacity);
}

const char* rast_dither_name(int dither) {
    // The names are string literals, each with its NUL.
    if (dither < 0 || dither >= static_cast<int>(kDitherNames.size()))
        return nullptr;
    return kDitherNames[static_cast<size_t>(dither)].data();
}

rast_status rast_picture_output(uint32_t width, uint32_t height, int channels,
                                const rast_picture_settings* settings, uint32_t* out_width,
                                uint32_t* out_height, size_t* row_bytes, char* message,
                                size_t capacity) {
    return guarded_with_message(
        [&] {
            const PictureOutput o =
                picture_output(width, height, channels, picture_settings(settings));
            if (out_width != nullptr)
                *out_width = o.width;
            if (out_height != nullptr)
                *out_height = o.height;
            if (row_bytes != nullptr)
                *row_bytes = o.row_bytes;
        },
        message, capacity);
}

rast_status rast_picture_bitmap(const uint8_t* pixels, size_t size, uint32_t width, uint32_t height,
                                int channels, const rast_picture_settings* settings,
                                uint8_t** bitmap, size_t* bitmap_size) {
    if (!valid_input(pixels, size) || bitmap == nullptr || bitmap_size == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        const PictureSettings s = picture_settings(settings);
        const PictureOutput o = picture_output(width, height, channels, s);
        io::BlockSink sink(kBitmapHeaderSize + o.row_bytes * o.height);
        picture_bitmap(input(pixels, size), width, height, channels, s, sink);
        *bitmap_size = sink.size();
        *bitmap = sink.release();
    });
}

rast_status rast_picture_open(uint32_t width, uint32_t height, int channels,
                              const rast_picture_settings* settings, rast_picture** picture) {
    if (picture == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        auto made = std::make_unique<rast_picture>(
            rast_picture{PictureConverter(width, height, channels, picture_settings(settings))});
        *picture = made.release();
    });
}

rast_status rast_picture_size(const rast_picture* picture, uint32_t* out_width,
                              uint32_t* out_height, size_t* row_bytes, uint32_t* rows_pushed) {
    if (picture == nullptr)
        return RAST_E_NULL_ARGUMENT;
    const PictureOutput& o = picture->converter.output();
    if (out_width != nullptr)
        *out_width = o.width;
    if (out_height != nullptr)
        *out_height = o.height;
    if (row_bytes != nullptr)
        *row_bytes = o.row_bytes;
    if (rows_pushed != nullptr)
        *rows_pushed = picture->converter.rows_pushed();
    return RAST_OK;
}

rast_status rast_picture_push_row(rast_picture* picture, const uint8_t* row, size_t size,
                                  const rast_writer* rows) {
    if (picture == nullptr || !valid_input(row, size) || rows == nullptr || rows->write == nullptr)
        return RAST_E_NULL_ARGUMENT;
    return guarded([&] {
        CallbackSink out(*rows, false);
        picture->converter.push_row(input(row, size), out);
    });
}

void rast_picture_close(rast_picture* picture) {
    // What rast_picture_open() released.
    std::unique_ptr<rast_picture>{picture};
}

}  // extern "C"
