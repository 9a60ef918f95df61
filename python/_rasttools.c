/* _rasttools: the C part of the Python module rasttools, over the C
 * interface rast/rast.h, and files/output_c.h, the programs' rules for
 * their outputs, for the files it writes. It takes bytes-like objects and
 * file names and gives bytes, tuples and dicts; rasttools/__init__.py
 * makes them the module's objects (paths, file objects, dataclasses, numpy
 * arrays). Packing and cropping run with the GIL released, and so does
 * the picture path (rast_picture_*), a strip of rows at a time.
 *
 * The module is initialised in phases (PEP 489): each module object, in
 * each interpreter, holds its own exception class in its state, and the
 * functions find it through the module they are called on. Every call it
 * makes is in the C API of Python 3.9, the oldest version pyproject.toml
 * admits. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <rast/rast.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/output_c.h"

typedef struct module_state {
    PyObject* error_type; /* rasttools.Error */
} module_state;

/* The class rasttools.Error of `module`, the module a function was called
 * on; NULL with an exception set when it has none. */
static PyObject* error_type(PyObject* module) {
    const module_state* state = (const module_state*)PyModule_GetState(module);
    if (state == NULL)
        return NULL;
    if (state->error_type == NULL)
        PyErr_SetString(PyExc_SystemError, "rasttools._rasttools has no Error class");
    return state->error_type;
}

/* Raises rasttools.Error(text). Its class gives None to `status`,
 * `errno` and `filename`; a status of -1, an error of 0 and a NULL
 * filename leave them so. */
static PyObject* raise_error(PyObject* module, const char* text, long status, int error,
                             PyObject* filename) {
    PyObject* type = error_type(module);
    if (type == NULL)
        return NULL;
    PyObject* e = PyObject_CallFunction(type, "s", text);
    if (e == NULL)
        return NULL;
    PyObject* code = status >= 0 ? PyLong_FromLong(status) : NULL;
    PyObject* number = error != 0 ? PyLong_FromLong(error) : NULL;
    const int set_status =
        status < 0 || (code != NULL && PyObject_SetAttrString(e, "status", code) == 0);
    const int set_errno =
        set_status &&
        (error == 0 || (number != NULL && PyObject_SetAttrString(e, "errno", number) == 0));
    const int set =
        set_errno && (filename == NULL || PyObject_SetAttrString(e, "filename", filename) == 0);
    Py_XDECREF(code);
    Py_XDECREF(number);
    if (set)
        PyErr_SetObject(type, e);
    Py_DECREF(e);
    return NULL;
}

/* Raises rasttools.Error with the library's text and the status as its
 * `status`. */
static PyObject* raise_status(PyObject* module, rast_status status) {
    return raise_error(module, rast_strerror(status), (long)status, 0, NULL);
}

/* bytes taken over from memory the library allocated. */
static PyObject* take_bytes(uint8_t* data, size_t size) {
    /* PyBytes_FromStringAndSize copies, so the library's memory is freed right away, also when no
       bytes object could be made. The caller must not use `data` after this call. */
    PyObject* result = PyBytes_FromStringAndSize((const char*)data, (Py_ssize_t)size);
    rast_free(data);
    return result;
}

/* Opens a file named by a str, bytes or os.PathLike object. */
static FILE* open_path(PyObject* path, const char* mode) {
    PyObject* encoded = NULL;
    if (!PyUnicode_FSConverter(path, &encoded))
        return NULL;
    FILE* file = fopen(PyBytes_AS_STRING(encoded), mode);
    if (file == NULL)
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    Py_DECREF(encoded);
    return file;
}

/* ------------------------------------------------------------ conversion */

/* pack() and crop() from memory: the input is read where it lies (the
 * buffer of the bytes-like object), and the library writes the result
 * straight into the bytes object that is returned, grown as the result
 * outgrows it and cut to its size at the end: no block of the library's to
 * copy from and free. */

/* Blocks of at least this size ask for large pages (see advise_large_pages). */
#define LARGE_RESULT ((size_t)4 << 20)

/* A result of many megabytes is fresh memory that the system maps in as it
 * is first written, a page at a time, and that costs more than the
 * conversion. Where the system gives large pages to those who ask
 * (Linux's transparent huge pages in their "madvise" mode; the module is
 * built for Linux), the pages that hold the bytes object's buffer ask for
 * them, as the library's own result blocks do: a few faults of 2 MiB take
 * the place of thousands. It is advice only: should it fail, the memory is
 * as good, so its result is not looked at. */
static void advise_large_pages(PyObject* bytes, size_t capacity) {
    const long page_size = sysconf(_SC_PAGESIZE);
    if (capacity < LARGE_RESULT || page_size <= 0)
        return;
    const uintptr_t page = (uintptr_t)page_size;
    const uintptr_t start = (uintptr_t)PyBytes_AS_STRING(bytes);
    const uintptr_t begin = start & ~(page - 1);
    const uintptr_t end = (start + capacity + page - 1) & ~(page - 1);
    (void)madvise((void*)begin, end - begin, MADV_HUGEPAGE);
}

/* The library's writer into a bytes object that no one else sees yet. The
 * conversion runs with the GIL released; the writer takes it back only to
 * grow the object (Python's allocator needs it). */
typedef struct bytes_result {
    PyObject* bytes;         /* NULL once growing it failed (an exception is set) */
    size_t capacity;         /* the object's size */
    size_t at;               /* where the next write goes */
    size_t size;             /* the furthest any write has reached */
    PyThreadState* released; /* the thread's state while the GIL is released */
} bytes_result;

/* A bytes object of `capacity` bytes to write the result into. */
static int bytes_result_start(bytes_result* r, size_t capacity) {
    if (capacity > (size_t)PY_SSIZE_T_MAX)
        capacity = (size_t)PY_SSIZE_T_MAX;
    r->bytes = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)capacity);
    if (r->bytes == NULL)
        return 0;
    r->capacity = capacity;
    r->at = 0;
    r->size = 0;
    r->released = NULL;
    advise_large_pages(r->bytes, capacity);
    return 1;
}

/* Room for `size` more bytes where the next write goes: half as much again
 * as there was, or more where that is too little (the system moves a large
 * block by its page tables, without copying it). */
static int bytes_result_grow(bytes_result* r, size_t size) {
    PyEval_RestoreThread(r->released);
    int grown = 0;
    if (size > (size_t)PY_SSIZE_T_MAX - r->at) {
        PyErr_NoMemory();
        Py_CLEAR(r->bytes);
    } else {
        const size_t needed = r->at + size;
        size_t capacity = r->capacity + r->capacity / 2;
        if (capacity < needed || capacity > (size_t)PY_SSIZE_T_MAX)
            capacity = needed;
        /* A failure sets MemoryError and lets go of the object. */
        if (_PyBytes_Resize(&r->bytes, (Py_ssize_t)capacity) == 0) {
            r->capacity = capacity;
            advise_large_pages(r->bytes, capacity);
            grown = 1;
        }
    }
    r->released = PyEval_SaveThread();
    return grown;
}

static int bytes_result_write(void* user, const uint8_t* data, size_t size) {
    bytes_result* r = (bytes_result*)user;
    if (size > r->capacity - r->at && !bytes_result_grow(r, size))
        return 1;
    memcpy(PyBytes_AS_STRING(r->bytes) + r->at, data, size);
    r->at += size;
    if (r->at > r->size)
        r->size = r->at;
    return 0;
}

/* pack goes back to write the header again, with its band table. */
static int bytes_result_rewind(void* user) {
    ((bytes_result*)user)->at = 0;
    return 0;
}

/* The result of `status`: the bytes object cut to the result's size, or
 * the exception. Takes the object either way. */
static PyObject* bytes_result_finish(PyObject* module, bytes_result* r, rast_status status) {
    if (r->bytes == NULL)
        return NULL;
    if (status != RAST_OK) {
        Py_CLEAR(r->bytes);
        return raise_status(module, status);
    }
    /* Cutting a large block short gives its tail back where it is. */
    if (_PyBytes_Resize(&r->bytes, (Py_ssize_t)r->size) != 0)
        return NULL;
    return r->bytes;
}

/* The room a packed result starts with (`size`, the input's, is a
 * buffer's length, at most PY_SSIZE_T_MAX, so nothing here overflows): the
 * header and the input's size, which most images pack into, within what
 * the input can give at most, each byte a packet of two (and one row for
 * no input). */
static size_t pack_expected(size_t size) {
    return RAST_PCX_HEADER_SIZE + size + (size < 65534 ? size + 2 : 65536);
}

/* That of a cropped result: the bitmap header and the rows the PCX
 * header's size makes, within what the input can give at most, 63 bytes
 * for each packet of two. Without a PCX header crop fails before it
 * writes. */
static size_t crop_expected(const uint8_t* pcx, size_t size) {
    rast_pcx_header header;
    if (rast_read_pcx_header(pcx, size, &header) != RAST_OK)
        return 64;
    const size_t rows = (size_t)header.height * header.bytes_per_row;
    return 8 + (size < rows / 32 ? 32 * size : rows);
}

/* pack_bytes(data, width, height, reverse) -> bytes */
static PyObject* pack_bytes(PyObject* self, PyObject* args) {
    Py_buffer data;
    rast_pack_options options = RAST_PACK_OPTIONS_DEFAULT;
    if (!PyArg_ParseTuple(args, "y*llp", &data, &options.width, &options.height, &options.reverse))
        return NULL;
    const uint8_t* bytes = (const uint8_t*)data.buf;
    const size_t size = (size_t)data.len;
    bytes_result r;
    if (!bytes_result_start(&r, pack_expected(size))) {
        PyBuffer_Release(&data);
        return NULL;
    }
    const rast_writer writer = {bytes_result_write, bytes_result_rewind, &r};
    r.released = PyEval_SaveThread();
    const rast_status status = rast_pack_to_writer(bytes, size, &options, &writer);
    PyEval_RestoreThread(r.released);
    PyBuffer_Release(&data);
    return bytes_result_finish(self, &r, status);
}

/* crop_bytes(data) -> bytes */
static PyObject* crop_bytes(PyObject* self, PyObject* args) {
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "y*", &data))
        return NULL;
    const uint8_t* bytes = (const uint8_t*)data.buf;
    const size_t size = (size_t)data.len;
    bytes_result r;
    if (!bytes_result_start(&r, crop_expected(bytes, size))) {
        PyBuffer_Release(&data);
        return NULL;
    }
    const rast_writer writer = {bytes_result_write, NULL, &r};
    r.released = PyEval_SaveThread();
    const rast_status status = rast_crop_to_writer(bytes, size, &writer);
    PyEval_RestoreThread(r.released);
    PyBuffer_Release(&data);
    return bytes_result_finish(self, &r, status);
}

/* bitmap_header(width, height) -> the plain bitmap file's 8-byte header */
static PyObject* bitmap_header(PyObject* module, PyObject* args) {
    long width;
    long height;
    if (!PyArg_ParseTuple(args, "ll", &width, &height))
        return NULL;
    uint8_t header[RAST_BITMAP_HEADER_SIZE];
    const rast_status status = rast_bitmap_header(width, height, header);
    if (status != RAST_OK)
        return raise_status(module, status);
    return PyBytes_FromStringAndSize((const char*)header, RAST_BITMAP_HEADER_SIZE);
}

/* ----------------------------------------------------------- outputs */

/* Outputs by name go through the programs' own rules for them (see
 * files/output_c.h): what a replaced file keeps, what is written in place,
 * links, an output that is the input, and names the wrong way round. Each
 * output is decided before the work, as the programs decide theirs. */

/* The programs' reasons for a refused output, each without its full stop,
 * as every text of the module: rastpack's for a pack, rastcrop's for a
 * crop. */
static const char* refusal_text(files_status status, files_conversion conversion) {
    const int pack = conversion == FILES_PACK;
    switch (status) {
        case FILES_SAME_FILE:
            return "input and output are the same file";
        case FILES_NAMES_SWAPPED:
            return pack ? "output not replaced: input is a PCX file and output is not, so the "
                          "names look swapped"
                        : "output not replaced: it is a PCX file, so the names look swapped";
        default:
            return pack ? "PCX file can not open" : "ICN file can not open";
    }
}

/* Raises what opening or committing the output `path` met: a failed write,
 * close or rename as the library's RAST_E_WRITE_FAILED; a refusal with the
 * programs' reason, the system's `error` as its errno (none: 0) and `path`
 * as its filename. */
static PyObject* raise_output(PyObject* module, files_status status, files_conversion conversion,
                              int error, PyObject* path) {
    if (status == FILES_WRITE_FAILED)
        return raise_status(module, RAST_E_WRITE_FAILED);
    return raise_error(module, refusal_text(status, conversion), -1, error, path);
}

/* The codec's reader over a FILE*. */
static size_t read_from_file(void* user, uint8_t* buffer, size_t capacity) {
    FILE* file = (FILE*)user;
    const size_t got = fread(buffer, 1, capacity, file);
    /* A count of 0 means the end of the file unless the error flag is set. When an error follows
       some bytes, those are handed over first; the flag stays set, so a later call that gets
       nothing reports it. */
    return got == 0 && ferror(file) ? RAST_READ_ERROR : got;
}

enum { START_UNKNOWN = -2, START_FAILED = -1 };

/* Reads the first bytes of the input `fd` (up to the 128 of a PCX header)
 * into `start`, for the swapped-names rule, and gives their count. Only a
 * plain file is read, through pread, which leaves the run's position at
 * the start: the bytes of a FIFO, a pipe or a device are the run's own, or
 * not there yet (START_UNKNOWN). START_FAILED: the read failed. */
static Py_ssize_t read_start(int fd, uint8_t* start) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return START_UNKNOWN;
    size_t got = 0;
    while (got < RAST_PCX_HEADER_SIZE) {
        const ssize_t n = pread(fd, start + got, RAST_PCX_HEADER_SIZE - got, (off_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return START_FAILED;
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (Py_ssize_t)got;
}

/* Converts between two named files as rastpack or rastcrop does: the input
 * is opened, its first bytes looked at, and the output decided before
 * anything is converted; the output is put in place only when the whole
 * run succeeded. */
static PyObject* convert_paths(PyObject* module, PyObject* source, PyObject* target,
                               files_conversion conversion, const rast_pack_options* options) {
    PyObject* name = NULL;
    if (!PyUnicode_FSConverter(target, &name))
        return NULL;
    FILE* in = open_path(source, "rb");
    if (in == NULL) {
        Py_DECREF(name);
        return NULL;
    }
    files_status result = FILES_OK;
    rast_status status = RAST_OK;
    int error = 0;
    Py_BEGIN_ALLOW_THREADS
    const int fd = fileno(in);
    uint8_t start[RAST_PCX_HEADER_SIZE];
    const Py_ssize_t got = read_start(fd, start);
    files_output* out = NULL;
    if (got == START_FAILED)
        status = RAST_E_READ_FAILED;
    else
        result =
            files_output_open(PyBytes_AS_STRING(name), conversion, (intptr_t)fd,
                              got >= 0 ? start : NULL, got >= 0 ? (size_t)got : 0, &out, &error);
    if (result == FILES_OK && status == RAST_OK) {
        rast_reader reader = {read_from_file, in};
        rast_writer writer = files_output_writer(out);
        status = conversion == FILES_PACK ? rast_pack_stream(&reader, &writer, options)
                                          : rast_crop_stream(&reader, &writer);
        if (status == RAST_OK)
            result = files_output_commit(out);
        else
            files_output_discard(out);
    }
    fclose(in);
    Py_END_ALLOW_THREADS
    Py_DECREF(name);
    if (status != RAST_OK)
        return raise_status(module, status);
    if (result != FILES_OK)
        return raise_output(module, result, conversion, error, target);
    Py_RETURN_NONE;
}

/* Converts bytes into the file `target`, as convert_paths() does: the
 * output is decided first, by the bytes' first 128 (there is no input
 * file to be the output), then the bytes are converted in memory and
 * written in one go. */
static PyObject* convert_bytes_to_path(PyObject* module, PyObject* target, Py_buffer* data,
                                       files_conversion conversion,
                                       const rast_pack_options* options) {
    PyObject* name = NULL;
    if (!PyUnicode_FSConverter(target, &name))
        return NULL;
    const uint8_t* bytes = (const uint8_t*)data->buf;
    const size_t size = (size_t)data->len;
    files_status result;
    rast_status status = RAST_OK;
    int error = 0;
    Py_BEGIN_ALLOW_THREADS
    files_output* out = NULL;
    result =
        files_output_open(PyBytes_AS_STRING(name), conversion, FILES_NO_INPUT, bytes,
                          size < RAST_PCX_HEADER_SIZE ? size : RAST_PCX_HEADER_SIZE, &out, &error);
    if (result == FILES_OK) {
        uint8_t* made = NULL;
        size_t made_size = 0;
        status = conversion == FILES_PACK ? rast_pack(bytes, size, options, &made, &made_size)
                                          : rast_crop(bytes, size, &made, &made_size);
        if (status == RAST_OK) {
            rast_writer writer = files_output_writer(out);
            if (writer.write(writer.user, made, made_size) == 0) {
                result = files_output_commit(out);
            } else {
                files_output_discard(out);
                result = FILES_WRITE_FAILED;
            }
            rast_free(made);
        } else {
            files_output_discard(out);
        }
    }
    Py_END_ALLOW_THREADS
    Py_DECREF(name);
    if (status != RAST_OK)
        return raise_status(module, status);
    if (result != FILES_OK)
        return raise_output(module, result, conversion, error, target);
    Py_RETURN_NONE;
}

/* pack_to_path(target, data, width, height, reverse) */
static PyObject* pack_to_path(PyObject* self, PyObject* args) {
    PyObject* target;
    Py_buffer data;
    rast_pack_options options = RAST_PACK_OPTIONS_DEFAULT;
    if (!PyArg_ParseTuple(args, "Oy*llp", &target, &data, &options.width, &options.height,
                          &options.reverse))
        return NULL;
    PyObject* result = convert_bytes_to_path(self, target, &data, FILES_PACK, &options);
    PyBuffer_Release(&data);
    return result;
}

/* crop_to_path(target, data) */
static PyObject* crop_to_path(PyObject* self, PyObject* args) {
    PyObject* target;
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "Oy*", &target, &data))
        return NULL;
    PyObject* result = convert_bytes_to_path(self, target, &data, FILES_CROP, NULL);
    PyBuffer_Release(&data);
    return result;
}

static PyObject* pack_path(PyObject* self, PyObject* args) {
    PyObject* source;
    PyObject* target;
    rast_pack_options options = RAST_PACK_OPTIONS_DEFAULT;
    if (!PyArg_ParseTuple(args, "OOllp", &source, &target, &options.width, &options.height,
                          &options.reverse))
        return NULL;
    return convert_paths(self, source, target, FILES_PACK, &options);
}

static PyObject* crop_path(PyObject* self, PyObject* args) {
    PyObject* source;
    PyObject* target;
    if (!PyArg_ParseTuple(args, "OO", &source, &target))
        return NULL;
    return convert_paths(self, source, target, FILES_CROP, NULL);
}

/* ------------------------------------------------------------ pictures */

/* from_picture() hands over a picture's pixels in one of these forms; each
 * row becomes the library's own form (8 bits a channel, unpremultiplied)
 * on its way in, by the rules rasttools/__init__.py states for Pillow's
 * modes. */
enum picture_form {
    FORM_STRAIGHT = 0,      /* the library's own: `channels` bytes a pixel */
    FORM_PREMULTIPLIED = 1, /* 2 or 4 bytes, the colour multiplied by alpha (La, RGBa) */
    FORM_LEVELS16 = 2,      /* a native int32 a pixel, grey levels 0 to 65535 (I) */
    FORM_FLOAT = 3          /* a native float a pixel, grey levels 0.0 to 255.0 (F) */
};

/* A colour channel multiplied by alpha, divided by it again, rounded:
 * (255 v + a div 2) div a, at most 255. Alpha 0 leaves no colour (and the
 * library makes such a pixel white whatever its colour). */
static uint8_t unpremultiplied(unsigned value, unsigned alpha) {
    if (alpha == 0)
        return 0;
    const unsigned v = (255 * value + alpha / 2) / alpha;
    return (uint8_t)(v > 255 ? 255 : v);
}

/* One row of `width` pixels of `form` as the library takes it. */
static void straight_row(int form, int channels, const uint8_t* in, uint8_t* out, size_t width) {
    if (form == FORM_PREMULTIPLIED) {
        const size_t n = (size_t)channels;
        for (size_t x = 0; x < width; ++x, in += n, out += n) {
            const unsigned alpha = in[n - 1];
            for (size_t c = 0; c + 1 < n; ++c)
                out[c] = unpremultiplied(in[c], alpha);
            out[n - 1] = (uint8_t)alpha;
        }
    } else if (form == FORM_LEVELS16) {
        /* 16 bits to 8, rounded: (v + 128) div 257; outside 0 to 65535 clipped. */
        for (size_t x = 0; x < width; ++x, in += 4) {
            int32_t v;
            memcpy(&v, in, sizeof v);
            out[x] = v <= 0 ? 0 : v >= 65535 ? 255 : (uint8_t)((v + 128) / 257);
        }
    } else {
        /* floor(v + 0.5), clipped to 0 to 255; NaN is 0. A float plus 0.5
         * is exact in a double. */
        for (size_t x = 0; x < width; ++x, in += 4) {
            float v;
            memcpy(&v, in, sizeof v);
            const double d = (double)v + 0.5;
            out[x] = !(d >= 1.0) ? 0 : d >= 255.0 ? 255 : (uint8_t)d;
        }
    }
}

/* The library's writer of output rows into the bytes object that is
 * returned, whose size is known before the first row. */
typedef struct rows_result {
    uint8_t* data;
    size_t capacity;
    size_t at;
} rows_result;

static int rows_result_write(void* user, const uint8_t* data, size_t size) {
    rows_result* r = (rows_result*)user;
    if (size > r->capacity - r->at)
        return 1;
    memcpy(r->data + r->at, data, size);
    r->at += size;
    return 0;
}

/* picture_bitmap(source, width, height, channels, form, out_width,
 * threshold, dither, invert, rows_per_call) -> the plain bitmap file.
 *
 * `source` holds the picture's rows top to bottom: a C-contiguous buffer
 * of all of them, or a callable that gives rows (first, count) as one,
 * called for `rows_per_call` rows at a time, so that a picture that is not
 * in this form yet is brought to it a strip at a time. The settings are
 * checked first, in the library's order (the sizes, the threshold), then
 * the dithering's name, each refusal with the library's sentence; the
 * rows then go through the library's row-at-a-time converter with the GIL
 * released, into the bytes object that is returned. */
static PyObject* picture_bitmap(PyObject* module, PyObject* args) {
    PyObject* source;
    Py_ssize_t width;
    Py_ssize_t height;
    int channels;
    int form;
    unsigned long out_width;
    int threshold;
    const char* dither;
    int invert;
    Py_ssize_t rows_per_call;
    if (!PyArg_ParseTuple(args, "Onniikispn", &source, &width, &height, &channels, &form,
                          &out_width, &threshold, &dither, &invert, &rows_per_call))
        return NULL;
    /* A size past 32 bits is held as the largest, which the library
     * refuses as out of range. */
    const uint32_t w = width < 0 || (size_t)width > UINT32_MAX ? UINT32_MAX : (uint32_t)width;
    const uint32_t h = height < 0 || (size_t)height > UINT32_MAX ? UINT32_MAX : (uint32_t)height;
    rast_picture_settings settings = RAST_PICTURE_SETTINGS_DEFAULT;
    settings.width = out_width > UINT32_MAX ? UINT32_MAX : (uint32_t)out_width;
    settings.threshold = threshold;
    settings.invert = invert;
    char message[200];
    uint32_t out_w = 0;
    uint32_t out_h = 0;
    size_t row_bytes = 0;
    rast_status status = rast_picture_output(w, h, channels, &settings, &out_w, &out_h, &row_bytes,
                                             message, sizeof message);
    if (status == RAST_OK)
        status = rast_dither_from_name(dither, &settings.dither, message, sizeof message);
    if (status != RAST_OK)
        return raise_error(module, message, (long)status, 0, NULL);
    const int whole = !PyCallable_Check(source);
    const size_t pixel_bytes = form == FORM_LEVELS16 || form == FORM_FLOAT ? 4 : (size_t)channels;
    const size_t in_row = (size_t)w * pixel_bytes;
    Py_buffer all = {0};
    if (whole) {
        if (PyObject_GetBuffer(source, &all, PyBUF_C_CONTIGUOUS) != 0)
            return NULL;
        if ((size_t)all.len != in_row * h) {
            PyBuffer_Release(&all);
            return raise_status(module, RAST_E_PIXELS_SIZE_MISMATCH);
        }
        rows_per_call = (Py_ssize_t)h;
    } else if (rows_per_call < 1) {
        rows_per_call = 1;
    }
    /* At most 65535 rows of 8192 bytes, behind the header. */
    const size_t rows_size = (size_t)out_h * row_bytes;
    PyObject* result =
        PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(RAST_BITMAP_HEADER_SIZE + rows_size));
    uint8_t* scratch = form == FORM_STRAIGHT ? NULL : (uint8_t*)PyMem_Malloc((size_t)w * channels);
    rast_picture* picture = NULL;
    if (result == NULL || (form != FORM_STRAIGHT && scratch == NULL)) {
        if (result != NULL)
            PyErr_NoMemory();
        goto fail;
    }
    uint8_t* data = (uint8_t*)PyBytes_AS_STRING(result);
    status = rast_bitmap_header(out_w, out_h, data);
    if (status == RAST_OK)
        status = rast_picture_open(w, h, channels, &settings, &picture);
    rows_result rows = {data + RAST_BITMAP_HEADER_SIZE, rows_size, 0};
    const rast_writer writer = {rows_result_write, NULL, &rows};
    for (uint32_t first = 0; first < h && status == RAST_OK;) {
        const uint32_t count =
            (size_t)rows_per_call < h - first ? (uint32_t)rows_per_call : h - first;
        PyObject* got = NULL;
        Py_buffer strip = {0};
        const uint8_t* at = (const uint8_t*)all.buf + (size_t)first * in_row;
        if (!whole) {
            got = PyObject_CallFunction(source, "kk", (unsigned long)first, (unsigned long)count);
            if (got == NULL || PyObject_GetBuffer(got, &strip, PyBUF_C_CONTIGUOUS) != 0) {
                Py_XDECREF(got);
                goto fail;
            }
            if ((size_t)strip.len != in_row * count) {
                PyErr_Format(PyExc_ValueError, "rows %lu to %lu came as %zd bytes, not %zu",
                             (unsigned long)first, (unsigned long)(first + count - 1), strip.len,
                             in_row * count);
                PyBuffer_Release(&strip);
                Py_DECREF(got);
                goto fail;
            }
            at = (const uint8_t*)strip.buf;
        }
        Py_BEGIN_ALLOW_THREADS
        for (uint32_t k = 0; k < count && status == RAST_OK; ++k, at += in_row) {
            const uint8_t* row = at;
            if (scratch != NULL) {
                straight_row(form, channels, at, scratch, w);
                row = scratch;
            }
            status = rast_picture_push_row(picture, row, (size_t)w * channels, &writer);
        }
        Py_END_ALLOW_THREADS
        if (!whole) {
            PyBuffer_Release(&strip);
            Py_DECREF(got);
        }
        first += count;
    }
    if (status != RAST_OK) {
        raise_status(module, status);
        goto fail;
    }
    if (rows.at != rows_size) {
        PyErr_Format(PyExc_SystemError, "the library gave %zu bytes of rows, not %zu", rows.at,
                     rows_size);
        goto fail;
    }
    rast_picture_close(picture);
    PyMem_Free(scratch);
    if (whole)
        PyBuffer_Release(&all);
    return result;
fail:
    rast_picture_close(picture);
    PyMem_Free(scratch);
    if (whole)
        PyBuffer_Release(&all);
    Py_XDECREF(result);
    return NULL;
}

/* The reasons rastpicture gives for a refused output, without a full stop. */
static const char* picture_refusal_text(files_status status) {
    switch (status) {
        case FILES_SAME_FILE:
            return "input and output are the same file";
        case FILES_NAMES_SWAPPED:
            return "output not replaced: input is a PCX file and output is not, so the names "
                   "look swapped";
        default:
            return "can not open";
    }
}

/* picture_to_path(target, bitmap, pcx, input): writes the plain bitmap
 * file `bitmap`, or the PCX file rastpack makes of it (`pcx`), to the file
 * `target` by the programs' rules for an output, as rastpack's: `input`,
 * the descriptor of the picture file read (-1: none), is held against the
 * output (the same file), and its first bytes for the names the wrong way
 * round (a PCX picture and an existing output that is not one). */
static PyObject* picture_to_path(PyObject* module, PyObject* args) {
    PyObject* target;
    Py_buffer data;
    int pcx;
    int fd;
    if (!PyArg_ParseTuple(args, "Oy*pi", &target, &data, &pcx, &fd))
        return NULL;
    PyObject* name = NULL;
    if (!PyUnicode_FSConverter(target, &name)) {
        PyBuffer_Release(&data);
        return NULL;
    }
    const uint8_t* bytes = (const uint8_t*)data.buf;
    const size_t size = (size_t)data.len;
    files_status result = FILES_OK;
    rast_status status = RAST_OK;
    int error = 0;
    Py_BEGIN_ALLOW_THREADS
    uint8_t start[RAST_PCX_HEADER_SIZE];
    const Py_ssize_t got = fd >= 0 ? read_start(fd, start) : START_UNKNOWN;
    files_output* out = NULL;
    if (got == START_FAILED)
        status = RAST_E_READ_FAILED;
    else
        result = files_output_open(PyBytes_AS_STRING(name), FILES_PACK,
                                   fd >= 0 ? (intptr_t)fd : FILES_NO_INPUT, got >= 0 ? start : NULL,
                                   got >= 0 ? (size_t)got : 0, &out, &error);
    if (result == FILES_OK && status == RAST_OK) {
        rast_writer writer = files_output_writer(out);
        const rast_pack_options options = RAST_PACK_OPTIONS_DEFAULT;
        if (pcx)
            status = rast_pack_to_writer(bytes, size, &options, &writer);
        else if (writer.write(writer.user, bytes, size) != 0)
            status = RAST_E_WRITE_FAILED;
        if (status == RAST_OK)
            result = files_output_commit(out);
        else
            files_output_discard(out);
    }
    Py_END_ALLOW_THREADS
    Py_DECREF(name);
    PyBuffer_Release(&data);
    if (status != RAST_OK)
        return raise_status(module, status);
    if (result == FILES_WRITE_FAILED)
        return raise_status(module, RAST_E_WRITE_FAILED);
    if (result != FILES_OK)
        return raise_error(module, picture_refusal_text(result), -1, error, target);
    Py_RETURN_NONE;
}

/* end_on_interrupt(): rastpicture, a command, asks for the programs' way
 * with an interrupt (files/output_c.h): from its output on, SIGINT, SIGTERM
 * and SIGHUP remove the temporary file being written and end the process
 * by the signal. A module imported into another program never calls it. */
static PyObject* end_on_interrupt(PyObject* module, PyObject* args) {
    (void)module;
    (void)args;
    files_output_end_on_interrupt();
    Py_RETURN_NONE;
}

/* ------------------------------------------------------------ reading */

static PyObject* band_tuple(const rast_band* b) {
    /* Arguments of a variadic call are not converted to what the format expects, so the casts give
       "k" and "K" the widths they read. */
    return Py_BuildValue("(IkkKH)", b->index, (unsigned long)b->first_row, (unsigned long)b->rows,
                         (unsigned long long)b->offset, b->size);
}

/* Builds three tuples first and then the dict around them. Until the dict is built this function
   owns the tuples, and a failure on the way releases them at `fail`. */
static PyObject* header_dict(const rast_pcx_header* h) {
    PyObject* palette = PyTuple_New(16);
    PyObject* slots = PyTuple_New(RAST_BAND_SLOTS);
    PyObject* bands = PyTuple_New((Py_ssize_t)h->band_count);
    /* Tested together after all three are made: Py_XDECREF at `fail` skips those that are NULL. */
    if (palette == NULL || slots == NULL || bands == NULL)
        goto fail;
    for (Py_ssize_t i = 0; i < 16; ++i) {
        PyObject* rgb =
            Py_BuildValue("(BBB)", h->palette[i].red, h->palette[i].green, h->palette[i].blue);
        if (rgb == NULL)
            goto fail;
        /* PyTuple_SET_ITEM takes over the reference, so `rgb` needs no release. A tuple filled in
           part can still be freed, as its empty places are NULL. */
        PyTuple_SET_ITEM(palette, i, rgb);
    }
    /* `slots` has a fixed length of RAST_BAND_SLOTS, while `bands` has as many items as band_count
       says. */
    for (Py_ssize_t k = 0; k < RAST_BAND_SLOTS; ++k) {
        PyObject* slot = PyLong_FromLong(h->band_slots[k]);
        if (slot == NULL)
            goto fail;
        PyTuple_SET_ITEM(slots, k, slot);
    }
    for (Py_ssize_t k = 0; k < (Py_ssize_t)h->band_count; ++k) {
        PyObject* band = band_tuple(&h->bands[k]);
        if (band == NULL)
            goto fail;
        PyTuple_SET_ITEM(bands, k, band);
    }
    /* The format and the list must change together, pair by pair. "N" hands a tuple over to the
       dict, while "O" adds a reference, as the shared Py_True and Py_False need. "y#" reads a
       pointer and a Py_ssize_t length, here 4 bytes of filler, because PY_SSIZE_T_CLEAN is
       defined. */
    return Py_BuildValue(
        "{sBsBsBsBsHsHsHsHsHsHsNsBsBsHsHsy#sOsNsNsHsHsn}", "manufacturer", h->manufacturer,
        "version", h->version, "encoding", h->encoding, "bits_per_pixel", h->bits_per_pixel,
        "xmin", h->xmin, "ymin", h->ymin, "xmax", h->xmax, "ymax", h->ymax,
        "horizontal_resolution", h->horizontal_resolution, "vertical_resolution",
        h->vertical_resolution, "palette", palette, "reserved", h->reserved, "planes", h->planes,
        "bytes_per_line", h->bytes_per_line, "palette_info", h->palette_info, "filler",
        (const char*)h->filler, (Py_ssize_t)4, "has_band_marker",
        h->has_band_marker ? Py_True : Py_False, "band_slots", slots, "bands", bands, "width",
        h->width, "height", h->height, "bytes_per_row", (Py_ssize_t)h->bytes_per_row);
fail:
    Py_XDECREF(palette);
    Py_XDECREF(slots);
    Py_XDECREF(bands);
    return NULL;
}

static PyObject* check_dict(const rast_band_check* c) {
    PyObject* bands = PyTuple_New((Py_ssize_t)c->band_count);
    if (bands == NULL)
        return NULL;
    for (Py_ssize_t k = 0; k < (Py_ssize_t)c->band_count; ++k) {
        const rast_band_entry* e = &c->bands[k];
        /* "N" takes over the new tuple from band_tuple. If that is NULL, Py_BuildValue fails too
           and the error already set is passed on. */
        PyObject* entry = Py_BuildValue("(NKOOO)", band_tuple(&e->band),
                                        (unsigned long long)e->found_size,
                                        e->complete ? Py_True : Py_False,
                                        e->last_line_cut ? Py_True : Py_False,
                                        e->matches ? Py_True : Py_False);
        if (entry == NULL) {
            /* Releasing the outer tuple also releases the entries put into it so far. */
            Py_DECREF(bands);
            return NULL;
        }
        PyTuple_SET_ITEM(bands, k, entry);
    }
    /* "N" gives `bands` away, so it is not released after this call. The casts match the counts to
       "K" and "n", which read 64-bit and Py_ssize_t values. */
    return Py_BuildValue("{sOsNsnsOsKsKsKsnsO}", "has_table", c->has_table ? Py_True : Py_False,
                         "bands", bands, "first_mismatch", (Py_ssize_t)c->first_mismatch,
                         "consistent", c->consistent ? Py_True : Py_False, "packed_bytes",
                         (unsigned long long)c->packed_bytes, "decoded_bytes",
                         (unsigned long long)c->decoded_bytes, "scan_lines",
                         (unsigned long long)c->scan_lines, "cut_line_bytes",
                         (Py_ssize_t)c->cut_line_bytes, "ends_inside_packet",
                         c->ends_inside_packet ? Py_True : Py_False);
}

static PyObject* rows_tuple(rast_rows* r) {
    PyObject* data = take_bytes(r->data, r->data_size);
    if (data == NULL)
        return NULL;
    return Py_BuildValue("(NnnkK)", data, (Py_ssize_t)r->row_bytes, (Py_ssize_t)r->count,
                         (unsigned long)r->start_row, (unsigned long long)r->start_offset);
}

/* The reading calls take bytes or a file name; `op` chooses which. */
enum { READ_HEADER, CHECK_BANDS, READ_ROWS };

/* The row number `number` as an unsigned 64-bit value. The format "K"
 * would take it modulo 2**64 (2**64 + 2 would be row 2); here a number
 * below 0 or above 2**64 - 1 raises OverflowError. */
static int row_number(PyObject* number, unsigned long long* value) {
    /* Takes any object with __index__, so numpy integers work, and raises TypeError for a float
       such as 2.0. */
    PyObject* index = PyNumber_Index(number);
    if (index == NULL)
        return 0;
    *value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    /* The value 2**64 - 1 looks the same as the error result, so a pending exception decides.
       Returns 1 for a good number and 0 with the exception set. */
    return !(*value == (unsigned long long)-1 && PyErr_Occurred());
}

static PyObject* read_any(PyObject* module, PyObject* args, int op, int from_path) {
    PyObject* path = NULL;
    Py_buffer data = {0};
    PyObject* first_number = NULL;
    unsigned long long first = 0;
    Py_ssize_t count = 0;
    int parsed = op == READ_ROWS
                     ? (from_path ? PyArg_ParseTuple(args, "OOn", &path, &first_number, &count)
                                  : PyArg_ParseTuple(args, "y*On", &data, &first_number, &count))
                     : (from_path ? PyArg_ParseTuple(args, "O", &path)
                                  : PyArg_ParseTuple(args, "y*", &data));
    if (!parsed)
        return NULL;
    if (first_number != NULL && !row_number(first_number, &first)) {
        if (!from_path)
            PyBuffer_Release(&data);
        return NULL;
    }
    if (count < 0) {
        if (!from_path)
            PyBuffer_Release(&data);
        PyErr_SetString(PyExc_ValueError, "count must not be negative");
        return NULL;
    }
    FILE* file = NULL;
    if (from_path && (file = open_path(path, "rb")) == NULL)
        return NULL;
    const uint8_t* bytes = (const uint8_t*)data.buf;
    const size_t size = (size_t)data.len;
    rast_pcx_header header;
    rast_band_check check;
    rast_rows rows;
    rast_status status;
    Py_BEGIN_ALLOW_THREADS
    if (op == READ_HEADER)
        status = file ? rast_read_pcx_header_file(file, &header)
                      : rast_read_pcx_header(bytes, size, &header);
    else if (op == CHECK_BANDS)
        status = file ? rast_check_bands_file(file, &check) : rast_check_bands(bytes, size, &check);
    else
        status = file ? rast_read_rows_file(file, first, (size_t)count, &rows)
                      : rast_read_rows(bytes, size, first, (size_t)count, &rows);
    if (file)
        fclose(file);
    Py_END_ALLOW_THREADS
    if (!from_path)
        PyBuffer_Release(&data);
    if (status != RAST_OK)
        return raise_status(module, status);
    return op == READ_HEADER ? header_dict(&header)
           : op == CHECK_BANDS ? check_dict(&check)
                               : rows_tuple(&rows);
}

static PyObject* read_header_bytes(PyObject* self, PyObject* args) {
    return read_any(self, args, READ_HEADER, 0);
}
static PyObject* read_header_path(PyObject* self, PyObject* args) {
    return read_any(self, args, READ_HEADER, 1);
}
static PyObject* check_bytes(PyObject* self, PyObject* args) {
    return read_any(self, args, CHECK_BANDS, 0);
}
static PyObject* check_path(PyObject* self, PyObject* args) {
    return read_any(self, args, CHECK_BANDS, 1);
}
static PyObject* read_rows_bytes(PyObject* self, PyObject* args) {
    return read_any(self, args, READ_ROWS, 0);
}
static PyObject* read_rows_path(PyObject* self, PyObject* args) {
    return read_any(self, args, READ_ROWS, 1);
}

/* ------------------------------------------------------------ inspection */

/* {"format", "readable", "file_bytes", "findings": ((kind, key, text), ...)}
 * with kind "problem" or "note"; frees `f`. */
static PyObject* findings_dict(rast_findings* f) {
    /* Stays NULL until the dict is built, so a jump to `done` returns failure with the exception
       already set. */
    PyObject* result = NULL;
    PyObject* items = PyTuple_New((Py_ssize_t)f->count);
    if (items == NULL)
        goto done;
    for (Py_ssize_t k = 0; k < (Py_ssize_t)f->count; ++k) {
        const rast_finding* x = &f->findings[k];
        /* "s" copies the strings into Python objects, which is why the findings can be freed at
           the end. */
        PyObject* item = Py_BuildValue(
            "(sss)", x->kind == RAST_FINDING_PROBLEM ? "problem" : "note", x->key, x->text);
        if (item == NULL) {
            Py_DECREF(items);
            goto done;
        }
        PyTuple_SET_ITEM(items, k, item);
    }
    result = Py_BuildValue("{sssOsKsN}", "format", f->format, "readable",
                           f->readable ? Py_True : Py_False, "file_bytes",
                           (unsigned long long)f->file_bytes, "findings", items);
done:
    /* Reached on success and failure alike, so the caller must not use `f` afterwards. */
    rast_free_findings(f);
    return result;
}

/* inspect_bytes(data, name) and inspect_path(path, name); name may be None. */
static PyObject* inspect_any(PyObject* module, PyObject* args, int from_path) {
    PyObject* path = NULL;
    Py_buffer data = {0};
    const char* name = NULL;
    if (!(from_path ? PyArg_ParseTuple(args, "Oz", &path, &name)
                    : PyArg_ParseTuple(args, "y*z", &data, &name)))
        return NULL;
    FILE* file = NULL;
    if (from_path && (file = open_path(path, "rb")) == NULL)
        return NULL;
    rast_findings* findings = NULL;
    rast_status status;
    Py_BEGIN_ALLOW_THREADS
    status = file ? rast_inspect_file(file, name, &findings)
                  : rast_inspect((const uint8_t*)data.buf, (size_t)data.len, name, &findings);
    if (file)
        fclose(file);
    Py_END_ALLOW_THREADS
    if (!from_path)
        PyBuffer_Release(&data);
    if (status != RAST_OK)
        return raise_status(module, status);
    return findings_dict(findings);
}

static PyObject* inspect_bytes(PyObject* self, PyObject* args) {
    return inspect_any(self, args, 0);
}
static PyObject* inspect_path(PyObject* self, PyObject* args) {
    return inspect_any(self, args, 1);
}

/* ---------------------------------------------------------------- report */

/* report_bytes(data, form, name) and report_path(path, form, name): what
 * rastinfo prints, as str; form is a rast_report_form, name may be None. */
static PyObject* report_any(PyObject* module, PyObject* args, int from_path) {
    PyObject* path = NULL;
    Py_buffer data = {0};
    int form = 0;
    const char* name = NULL;
    if (!(from_path ? PyArg_ParseTuple(args, "Oiz", &path, &form, &name)
                    : PyArg_ParseTuple(args, "y*iz", &data, &form, &name)))
        return NULL;
    FILE* file = NULL;
    if (from_path && (file = open_path(path, "rb")) == NULL)
        return NULL;
    char* text = NULL;
    size_t size = 0;
    rast_status status;
    Py_BEGIN_ALLOW_THREADS
    status = file ? rast_report_file(file, name, form, &text, &size)
                  : rast_report((const uint8_t*)data.buf, (size_t)data.len, name, form, &text,
                                &size);
    if (file)
        fclose(file);
    Py_END_ALLOW_THREADS
    if (!from_path)
        PyBuffer_Release(&data);
    if (status != RAST_OK)
        return raise_status(module, status);
    PyObject* result = PyUnicode_DecodeUTF8(text, (Py_ssize_t)size, "surrogateescape");
    rast_free(text);
    return result;
}

static PyObject* report_bytes(PyObject* self, PyObject* args) {
    return report_any(self, args, 0);
}
static PyObject* report_path(PyObject* self, PyObject* args) {
    return report_any(self, args, 1);
}

static PyObject* version(PyObject* self, PyObject* args) {
    (void)self;
    (void)args;
    const unsigned v = rast_version();
    /* The number holds two decimal digits each for minor and patch: 10203 gives (1, 2, 3). */
    return Py_BuildValue("(III)", v / 10000, v / 100 % 100, v % 100);
}

static PyMethodDef methods[] = {
    {"pack_bytes", pack_bytes, METH_VARARGS, "pack_bytes(data, width, height, reverse) -> bytes"},
    {"pack_path", pack_path, METH_VARARGS, "pack_path(source, target, width, height, reverse)"},
    {"crop_bytes", crop_bytes, METH_VARARGS, "crop_bytes(data) -> bytes"},
    {"crop_path", crop_path, METH_VARARGS, "crop_path(source, target)"},
    {"pack_to_path", pack_to_path, METH_VARARGS,
     "pack_to_path(target, data, width, height, reverse)"},
    {"crop_to_path", crop_to_path, METH_VARARGS, "crop_to_path(target, data)"},
    {"bitmap_header", bitmap_header, METH_VARARGS, "bitmap_header(width, height) -> bytes"},
    {"picture_bitmap", picture_bitmap, METH_VARARGS,
     "picture_bitmap(source, width, height, channels, form, out_width, threshold, dither, invert, "
     "rows_per_call) -> bytes"},
    {"picture_to_path", picture_to_path, METH_VARARGS,
     "picture_to_path(target, bitmap, pcx, input)"},
    {"end_on_interrupt", end_on_interrupt, METH_NOARGS, "end_on_interrupt()"},
    {"read_header_bytes", read_header_bytes, METH_VARARGS, "read_header_bytes(data) -> dict"},
    {"read_header_path", read_header_path, METH_VARARGS, "read_header_path(path) -> dict"},
    {"check_bytes", check_bytes, METH_VARARGS, "check_bytes(data) -> dict"},
    {"check_path", check_path, METH_VARARGS, "check_path(path) -> dict"},
    {"read_rows_bytes", read_rows_bytes, METH_VARARGS,
     "read_rows_bytes(data, first, count) -> (rows, row_bytes, count, start_row, start_offset)"},
    {"read_rows_path", read_rows_path, METH_VARARGS,
     "read_rows_path(path, first, count) -> (rows, row_bytes, count, start_row, start_offset)"},
    {"inspect_bytes", inspect_bytes, METH_VARARGS, "inspect_bytes(data, name) -> dict"},
    {"inspect_path", inspect_path, METH_VARARGS, "inspect_path(path, name) -> dict"},
    {"report_bytes", report_bytes, METH_VARARGS, "report_bytes(data, form, name) -> str"},
    {"report_path", report_path, METH_VARARGS, "report_path(path, form, name) -> str"},
    {"version", version, METH_NOARGS, "version() -> (major, minor, patch) of the library"},
    {NULL, NULL, 0, NULL}};

/* rasttools.Error, a ValueError. Its class gives None to `status`,
 * `errno` and `filename`, which a failure sets where it has them. */
static PyObject* make_error_type(void) {
    PyObject* defaults = PyDict_New();
    if (defaults == NULL)
        return NULL;
    PyObject* type = NULL;
    if (PyDict_SetItemString(defaults, "status", Py_None) == 0 &&
        PyDict_SetItemString(defaults, "errno", Py_None) == 0 &&
        PyDict_SetItemString(defaults, "filename", Py_None) == 0)
        type = PyErr_NewExceptionWithDoc(
            "rasttools.Error",
            "A failure of the rast library, or an output refused as the programs refuse it: its "
            "text is theirs, its `status` the C status code (rast/rast.h) or None, `errno` the "
            "system's reason for a refused output where it gave one, `filename` the refused "
            "output.",
            PyExc_ValueError, defaults);
    Py_DECREF(defaults);
    return type;
}

/* Runs once for each module object made from the definition: the
 * module's own Error class, in its state and as its attribute. */
static int exec_module(PyObject* m) {
    module_state* state = (module_state*)PyModule_GetState(m);
    if (state == NULL)
        return -1;
    state->error_type = make_error_type();
    if (state->error_type == NULL)
        return -1;
    /* A reference of the module's own; the state keeps the first. */
    return PyModule_AddType(m, (PyTypeObject*)state->error_type);
}

static int traverse_module(PyObject* m, visitproc visit, void* arg) {
    module_state* state = (module_state*)PyModule_GetState(m);
    if (state != NULL)
        Py_VISIT(state->error_type);
    return 0;
}

static int clear_module(PyObject* m) {
    module_state* state = (module_state*)PyModule_GetState(m);
    if (state != NULL)
        Py_CLEAR(state->error_type);
    return 0;
}

static void free_module(void* m) {
    (void)clear_module((PyObject*)m);
}

/* A slot holds a void*: POSIX converts a function pointer to one and back
 * (dlsym depends on it), ISO C does not promise it, hence __extension__. */
static PyModuleDef_Slot slots[] = {{Py_mod_exec, __extension__(void*) exec_module}, {0, NULL}};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_rasttools", "The C part of rasttools (over rast/rast.h).",
    sizeof(module_state),  methods,      slots,
    traverse_module,       clear_module, free_module};

PyMODINIT_FUNC PyInit__rasttools(void) {
    return PyModuleDef_Init(&module);
}
