/* rast: the codec of rastpack and rastcrop as a C library (C99; usable from
 * C++). The same code as the C++ interface (rast/rast.hpp), behind calls
 * whose types, sizes and names do not change within major version 1.
 *
 *   rast_pack, rast_crop         convert in memory, between FILE*s, through
 *                                read and write callbacks, or from memory
 *                                to write callbacks
 *   rast_read_pcx_header         the 128-byte PCX header as a plain struct
 *   rast_inspect_bitmap          the plain bitmap file's header and size
 *   rast_bitmap_header           the plain bitmap file's header for a size
 *   rast_read_rows               rows of a PCX file, found through its band table
 *   rast_check_bands             the band table held against the data
 *   rast_inspect                 what rastinfo finds in a file
 *   rast_report                  what rastinfo prints for it: text, brief or JSON
 *   rast_picture_bitmap          a picture's 8-bit pixels to a plain bitmap file;
 *   rast_picture_open ...        the same a row at a time (rast/picture.hpp
 *                                states the steps)
 *
 * Every call returns a rast_status: RAST_OK (0), or the failure, which
 * rast_strerror() puts in words. A call never throws, never writes to
 * standard error and never ends the process; a NULL pointer where one is
 * needed is a status too, and so is a size out of its range (the width
 * and height are the only sizes that have one) or a report form that is
 * none of the three. A call that fails leaves its outputs as they were,
 * except the FILE* or callback output, which may hold part of the result.
 *
 * The formats are described in rast/rast.hpp. pack and crop give exactly
 * the bytes that the programs write. Every call may be made from several
 * threads at once (on different outputs). */
#ifndef RAST_RAST_H
#define RAST_RAST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#define RAST_C_API /* Windows builds link the library statically */
#else
#define RAST_C_API __attribute__((visibility("default")))
#endif

#define RAST_VERSION_MAJOR 1
#define RAST_VERSION_MINOR 0
#define RAST_VERSION_PATCH 0
/* 10000 * major + 100 * minor + patch, as rast_version() gives it. */
#define RAST_VERSION_NUMBER \
    (RAST_VERSION_MAJOR * 10000 + RAST_VERSION_MINOR * 100 + RAST_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* 1 to 18 are the failures of the library, the numbers of rast::ErrorCode
 * (13 on: the picture path); from 100 on, what only the C calls meet: their
 * pointers, the caller's buffer, the caller's callbacks and the report's
 * form. */
typedef enum rast_status {
    RAST_OK = 0,
    RAST_E_WIDTH_OUT_OF_RANGE = 1,      /* width below 0 or above 65535 */
    RAST_E_WIDTH_ZERO = 2,              /* width 0 */
    RAST_E_HEIGHT_OUT_OF_RANGE = 3,     /* height below 1 or above 65535 */
    RAST_E_HEADER_CUT_SHORT = 4,        /* the input ends inside the 128-byte PCX header */
    RAST_E_NOT_RUN_LENGTH = 5,          /* the PCX encoding byte is not 1 */
    RAST_E_NO_SCAN_LINES = 6,           /* reading rows of a PCX header with 0 bytes per line */
    RAST_E_READ_FAILED = 7,             /* reading the input failed */
    RAST_E_WRITE_FAILED = 8,            /* writing or flushing the output failed */
    RAST_E_INPUT_NOT_SEEKABLE = 9,      /* reading rows from an input that cannot seek */
    RAST_E_OUTPUT_NOT_SEEKABLE = 10,    /* packing to an output that cannot seek */
    RAST_E_SEEK_BACK_FAILED = 11,       /* pack's output cannot go back to its start */
    RAST_E_OUT_OF_MEMORY = 12,          /* memory cannot be had */
    RAST_E_THRESHOLD_OUT_OF_RANGE = 13, /* a picture's threshold below 0 or above 256 */
    RAST_E_UNKNOWN_DITHER = 14,         /* a dithering of no known name or value */
    RAST_E_CHANNELS_OUT_OF_RANGE = 15,  /* a picture's channels below 1 or above 4 */
    RAST_E_PIXELS_SIZE_MISMATCH = 16,   /* pixels not width x height x channels bytes */
    RAST_E_ROW_SIZE_MISMATCH = 17,      /* a picture row not width x channels bytes */
    RAST_E_TOO_MANY_ROWS = 18,          /* a row pushed past the picture's height */
    RAST_E_NULL_ARGUMENT = 100,         /* a NULL pointer where one is needed */
    RAST_E_BUFFER_TOO_SMALL = 101,      /* the caller's buffer cannot hold the result */
    RAST_E_CALLBACK_THREW = 102,        /* a callback (written in C++) threw an exception */
    RAST_E_UNKNOWN_FORM = 103           /* a report form that is none of RAST_REPORT_* */
} rast_status;

/* The text of a status, one English sentence without a full stop; a
 * number that is no status gives "unknown status". Never NULL; the text is
 * static. */
RAST_C_API const char* rast_strerror(int status);

/* RAST_VERSION_NUMBER of the library that runs (not of the header). */
RAST_C_API unsigned rast_version(void);

/* Frees what a call allocated (rast_pack(), rast_crop(), rast_rows.data,
 * rast_report(), rast_picture_bitmap()); NULL is allowed. */
RAST_C_API void rast_free(void* memory);

/* ------------------------------------------------------------ conversion */

/* What rastpack's -X, -Y and -R say. Width and height count only when the
 * input has no bitmap header; a header's size replaces them. */
typedef struct rast_pack_options {
    long width;  /* pixels, 1 to 65535; 640 by default */
    long height; /* rows, 1 to 65535; 200 by default */
    int reverse; /* nonzero: every bit inverted */
} rast_pack_options;
#define RAST_PACK_OPTIONS_DEFAULT \
    { 640, 200, 0 }

/* In every call below, `options` may be NULL for RAST_PACK_OPTIONS_DEFAULT,
 * and an input of `size` 0 may be NULL. */

/* Packs `size` bytes at `bitmap` into a buffer the library allocates:
 * *pcx (free it with rast_free()) of *pcx_size bytes. */
RAST_C_API rast_status rast_pack(const uint8_t* bitmap, size_t size,
                                 const rast_pack_options* options, uint8_t** pcx, size_t* pcx_size);
/* The size of the PCX file rast_pack() would give (the work is done). */
RAST_C_API rast_status rast_pack_size(const uint8_t* bitmap, size_t size,
                                      const rast_pack_options* options, size_t* pcx_size);
/* Packs into the caller's buffer of `capacity` bytes (NULL when capacity
 * is 0); *pcx_size is the size of the result, also when it does not fit
 * (RAST_E_BUFFER_TOO_SMALL, the buffer left as it was). */
RAST_C_API rast_status rast_pack_into(const uint8_t* bitmap, size_t size,
                                      const rast_pack_options* options, uint8_t* pcx,
                                      size_t capacity, size_t* pcx_size);

/* The same three for crop: a run-length PCX file in, a plain bitmap file
 * with its header out. */
RAST_C_API rast_status rast_crop(const uint8_t* pcx, size_t size, uint8_t** bitmap,
                                 size_t* bitmap_size);
RAST_C_API rast_status rast_crop_size(const uint8_t* pcx, size_t size, size_t* bitmap_size);
RAST_C_API rast_status rast_crop_into(const uint8_t* pcx, size_t size, uint8_t* bitmap,
                                      size_t capacity, size_t* bitmap_size);

/* Between open files, from their current positions, which count as the
 * start of the file. The files are left open; the output is flushed.
 * pack writes the PCX header twice, the second time with the band table,
 * so its output must be able to seek (a file, not a pipe). */
RAST_C_API rast_status rast_pack_file(FILE* bitmap, FILE* pcx, const rast_pack_options* options);
RAST_C_API rast_status rast_crop_file(FILE* pcx, FILE* bitmap);

/* Callbacks. read() stores up to `capacity` bytes at `buffer` and returns
 * how many, 0 at the end of the input, or RAST_READ_ERROR. write() takes
 * all `size` bytes and returns 0, or nonzero for a failure. rewind() puts
 * the output back to where the first write() began and returns 0, or
 * nonzero for a failure; pack needs it, crop never calls it (it may be
 * NULL there). `user` is handed to every callback as it is. */
#define RAST_READ_ERROR ((size_t)-1)
typedef struct rast_reader {
    size_t (*read)(void* user, uint8_t* buffer, size_t capacity);
    void* user;
} rast_reader;
typedef struct rast_writer {
    int (*write)(void* user, const uint8_t* data, size_t size);
    int (*rewind)(void* user);
    void* user;
} rast_writer;

RAST_C_API rast_status rast_pack_stream(const rast_reader* bitmap, const rast_writer* pcx,
                                        const rast_pack_options* options);
RAST_C_API rast_status rast_crop_stream(const rast_reader* pcx, const rast_writer* bitmap);

/* From memory, read in place, to write callbacks: the result goes to the
 * writer a piece at a time as it is made, so that the caller keeps it
 * where it wants it (a buffer of its own that it grows, a file) and
 * nothing holds the whole result in between. The writer's rules are those
 * of the stream calls: pack needs rewind(), crop never calls it. */
RAST_C_API rast_status rast_pack_to_writer(const uint8_t* bitmap, size_t size,
                                           const rast_pack_options* options,
                                           const rast_writer* pcx);
RAST_C_API rast_status rast_crop_to_writer(const uint8_t* pcx, size_t size,
                                           const rast_writer* bitmap);

/* ------------------------------------------------------------ PCX header */

#define RAST_PCX_HEADER_SIZE 128
#define RAST_BAND_SLOTS 25
#define RAST_ROWS_PER_BAND 64

typedef struct rast_rgb {
    uint8_t red, green, blue;
} rast_rgb;

/* One band recorded in the band table. */
typedef struct rast_band {
    unsigned index;     /* 0 to 24 */
    uint32_t first_row; /* counted from 0: 64 * index */
    uint32_t rows;      /* 64 */
    uint64_t offset;    /* where its packets begin, from the start of the file */
    uint16_t size;      /* packed bytes, as recorded */
} rast_band;

/* Every field of the 128-byte header (16-bit fields are little-endian in
 * the file), and what follows from them. */
typedef struct rast_pcx_header {
    uint8_t manufacturer;                 /* byte 0; 0x0A for PCX */
    uint8_t version;                      /* byte 1 */
    uint8_t encoding;                     /* byte 2; 1: run-length packets */
    uint8_t bits_per_pixel;               /* byte 3 */
    uint16_t xmin, ymin, xmax, ymax;      /* bytes 4 to 11 */
    uint16_t horizontal_resolution;       /* bytes 12, 13 */
    uint16_t vertical_resolution;         /* bytes 14, 15 */
    rast_rgb palette[16];                 /* bytes 16 to 63 */
    uint8_t reserved;                     /* byte 64 */
    uint8_t planes;                       /* byte 65 */
    uint16_t bytes_per_line;              /* bytes 66, 67 */
    uint16_t palette_info;                /* bytes 68, 69 */
    uint8_t filler[4];                    /* bytes 70 to 73 */
    int has_band_marker;                  /* "PCXX" at byte 74 */
    uint16_t band_slots[RAST_BAND_SLOTS]; /* bytes 78 to 127, as stored */
    /* The recorded bands: with the marker, the slots up to the first 0. */
    size_t band_count;
    rast_band bands[RAST_BAND_SLOTS];
    /* As rastcrop works them out: modulo 65536, and (width + 7) / 8. */
    uint16_t width;
    uint16_t height;
    size_t bytes_per_row;
} rast_pcx_header;

/* Parses the first 128 bytes of `file` (more may be given). */
RAST_C_API rast_status rast_read_pcx_header(const uint8_t* file, size_t size,
                                            rast_pcx_header* header);
/* Reads 128 bytes from the current position and nothing behind them. */
RAST_C_API rast_status rast_read_pcx_header_file(FILE* file, rast_pcx_header* header);

/* ------------------------------------------------------- plain bitmap file */

typedef struct rast_bitmap_info {
    int has_header;
    /* From the header; without one, the sizes rastpack takes by default. */
    uint16_t width;
    uint16_t height;
    size_t bytes_per_row;
    uint64_t data_bytes;    /* behind the header, to the end of the file */
    uint64_t complete_rows; /* data_bytes / bytes_per_row */
    size_t cut_row_bytes;   /* bytes of a last, incomplete row; 0 when none */
} rast_bitmap_info;

RAST_C_API rast_status rast_inspect_bitmap(const uint8_t* file, size_t size,
                                           rast_bitmap_info* info);
/* Reads from the current position to the end of the file. */
RAST_C_API rast_status rast_inspect_bitmap_file(FILE* file, rast_bitmap_info* info);

/* The 8-byte header of a plain bitmap file of `width` x `height` pixels
 * (16-bit little-endian 1, 1, width, height), into `header`. The sizes are
 * those rast_pack() takes, 1 to 65535 each: another is refused with
 * RAST_E_WIDTH_OUT_OF_RANGE, RAST_E_WIDTH_ZERO or RAST_E_HEIGHT_OUT_OF_RANGE
 * as rast_pack() refuses it, and `header` is left as it was. */
#define RAST_BITMAP_HEADER_SIZE 8
RAST_C_API rast_status rast_bitmap_header(long width, long height,
                                          uint8_t header[RAST_BITMAP_HEADER_SIZE]);

/* ------------------------------------------------------------ random access */

/* Rows first to first + count - 1 of a PCX file, as rastcrop writes them. */
typedef struct rast_rows {
    size_t row_bytes; /* min(bytes per row, bytes per line) */
    size_t count;     /* rows in `data`, the last one possibly cut short */
    uint8_t* data;    /* the rows, one after the other; free with rast_free() */
    size_t data_size; /* bytes at `data` */
    /* Where decoding began: the start of the band that holds the first row
     * when the band table reaches it, otherwise of the last band it gives. */
    uint32_t start_row;
    uint64_t start_offset;
} rast_rows;

/* Fewer rows come back when the data ends first, none when it ends before
 * `first`. The band table is trusted; rast_check_bands() tells whether it
 * can be. */
RAST_C_API rast_status rast_read_rows(const uint8_t* file, size_t size, uint64_t first,
                                      size_t count, rast_rows* rows);
/* The file must be able to seek; its current position is the start. */
RAST_C_API rast_status rast_read_rows_file(FILE* file, uint64_t first, size_t count,
                                           rast_rows* rows);

/* ---------------------------------------------------------- band-table check */

typedef struct rast_band_entry {
    rast_band band;      /* as recorded */
    uint64_t found_size; /* packed bytes its 64 scan lines took in the data */
    int complete;        /* 0: the data ended before its 64th scan line */
    int last_line_cut;   /* the data ends inside its 64th scan line */
    int matches;         /* (complete or last_line_cut) and found_size == band.size */
} rast_band_entry;

typedef struct rast_band_check {
    int has_table; /* the band marker is there */
    size_t band_count;
    rast_band_entry bands[RAST_BAND_SLOTS]; /* every recorded band, in order */
    size_t first_mismatch; /* index of the first band that does not match; band_count if none */
    int consistent;        /* every band matches */
    /* The data behind the header, decoded to its end. */
    uint64_t packed_bytes;
    uint64_t decoded_bytes;
    uint64_t scan_lines;    /* complete ones; 0 when bytes per line is 0 */
    size_t cut_line_bytes;  /* bytes of a last, incomplete scan line */
    int ends_inside_packet; /* the last byte is a count byte without its value */
} rast_band_check;

/* Decodes the data once, in constant memory (see check_bands() in
 * rast/rast.hpp). A file without the band marker has no table and is
 * consistent. */
RAST_C_API rast_status rast_check_bands(const uint8_t* file, size_t size, rast_band_check* check);
RAST_C_API rast_status rast_check_bands_file(FILE* file, rast_band_check* check);

/* ------------------------------------------------------------ inspection */

/* What rastinfo reports: every way a file departs from a complete file of
 * its format. A problem means the tools will not give what the file seems
 * to hold; a note is worth knowing but changes nothing. */
typedef enum rast_finding_kind {
    RAST_FINDING_PROBLEM = 0,
    RAST_FINDING_NOTE = 1
} rast_finding_kind;

typedef struct rast_finding {
    rast_finding_kind kind;
    const char* key;  /* stable, lower case with hyphens: a program matches on it */
    const char* text; /* one English sentence, without a full stop */
} rast_finding;

/* One allocation that holds everything it points to: every string is
 * NUL-terminated and lives until rast_free_findings(). */
typedef struct rast_findings {
    const char* format; /* what the content says the file is: "PCX", "plain
                           bitmap", "empty", "PNG", ... */
    int readable;       /* a file these tools read (PCX or plain bitmap) */
    uint64_t file_bytes;
    size_t problems;              /* findings of kind RAST_FINDING_PROBLEM */
    size_t count;                 /* entries at `findings` */
    const rast_finding* findings; /* problems and notes, in the order found */
} rast_findings;

/* Reads the whole file once, in constant memory besides the result; no
 * content makes it fail. `name` (may be NULL) is only looked at for its
 * extension. On success *findings is the result, to be freed with
 * rast_free_findings(). */
RAST_C_API rast_status rast_inspect(const uint8_t* file, size_t size, const char* name,
                                    rast_findings** findings);
/* Reads from the current position to the end of the file. */
RAST_C_API rast_status rast_inspect_file(FILE* file, const char* name, rast_findings** findings);
/* Frees what rast_inspect() gave; NULL is allowed. */
RAST_C_API void rast_free_findings(rast_findings* findings);

/* ---------------------------------------------------------------- report */

/* The forms of rastinfo's report (rast::ReportForm in rast/rast.hpp). */
typedef enum rast_report_form {
    RAST_REPORT_TEXT = 0,  /* the block: "file: NAME", then a "key: value" line
                              for each fact, each finding and the verdict */
    RAST_REPORT_BRIEF = 1, /* one line: name, format, size, verdict */
    RAST_REPORT_JSON = 2   /* one JSON object on one line */
} rast_report_form;

/* What rastinfo prints for the file, byte for byte, in `form` (a
 * rast_report_form; an int, like rast_strerror()'s status, so that any
 * number is a value it can be given): the file is inspected as
 * rast_inspect() does, and `name` (may be NULL for none) is both the name
 * shown and the one looked at for its extension. On success *text is the
 * report, ending in a newline and NUL-terminated, to be freed with
 * rast_free(), and *text_size (when text_size is not NULL) its length
 * without the NUL. */
RAST_C_API rast_status rast_report(const uint8_t* file, size_t size, const char* name, int form,
                                   char** text, size_t* text_size);
/* Reads from the current position to the end of the file. */
RAST_C_API rast_status rast_report_file(FILE* file, const char* name, int form, char** text,
                                        size_t* text_size);

/* ---------------------------------------------------------------- picture */

/* From a picture's decoded 8-bit pixels to a plain bitmap: the grey of
 * each pixel (alpha over white), an optional resampling by an integer area
 * average, the threshold, the dithering and invert, exactly as
 * rast/picture.hpp states them. Pixels are as a file holds them,
 * unpremultiplied, rows top to bottom, `channels` bytes a pixel: 1 grey,
 * 2 grey and alpha, 3 RGB, 4 RGBA. */

/* The ditherings, by the numbers of rast::Dither. */
typedef enum rast_dither {
    RAST_DITHER_NONE = 0,
    RAST_DITHER_FLOYD_STEINBERG = 1,
    RAST_DITHER_BAYER4 = 2,
    RAST_DITHER_BAYER8 = 3
} rast_dither;

typedef struct rast_picture_settings {
    uint32_t width;  /* output pixels across; 0: the picture's width */
    uint32_t height; /* output rows; 0: from the width by the picture's aspect */
    int threshold;   /* 0 to 256; 128 by default */
    int dither;      /* a rast_dither (an int, so that any number can be given) */
    int invert;      /* nonzero: white and black swapped */
} rast_picture_settings;
#define RAST_PICTURE_SETTINGS_DEFAULT \
    { 0, 0, 128, RAST_DITHER_NONE, 0 }

/* In every call below, `settings` may be NULL for
 * RAST_PICTURE_SETTINGS_DEFAULT. A call that refuses a size, the channels,
 * the threshold or the dithering returns its status (in the order that
 * rast/picture.hpp gives) before it reads a pixel. Where a call takes
 * `message` and `capacity`, a refusal also writes the library's sentence
 * for it there, with the number or name it is about ("threshold 257 is out
 * of range (0 to 256)", "no dithering called blue"), NUL-terminated and
 * cut to fit; `message` may be NULL (capacity 0) for none; on success it
 * is left as it was. */

/* The dithering of `name` ("none", "floyd-steinberg", "bayer4", "bayer8",
 * exactly) into *dither; another is RAST_E_UNKNOWN_DITHER, *dither left as
 * it was. */
RAST_C_API rast_status rast_dither_from_name(const char* name, int* dither, char* message,
                                             size_t capacity);
/* The name of a rast_dither; NULL for a number that is none. Static. */
RAST_C_API const char* rast_dither_name(int dither);

/* The output size of a picture of `width` x `height` pixels of `channels`
 * bytes with `settings`: *out_width, *out_height and *row_bytes
 * ((width + 7) / 8); each may be NULL when not wanted. */
RAST_C_API rast_status rast_picture_output(uint32_t width, uint32_t height, int channels,
                                           const rast_picture_settings* settings,
                                           uint32_t* out_width, uint32_t* out_height,
                                           size_t* row_bytes, char* message, size_t capacity);

/* The whole picture: `size` must be width x height x channels
 * (RAST_E_PIXELS_SIZE_MISMATCH otherwise). *bitmap is the plain bitmap
 * file, header and rows, of *bitmap_size bytes, allocated by the library:
 * free it with rast_free(). */
RAST_C_API rast_status rast_picture_bitmap(const uint8_t* pixels, size_t size, uint32_t width,
                                           uint32_t height, int channels,
                                           const rast_picture_settings* settings, uint8_t** bitmap,
                                           size_t* bitmap_size);

/* A picture a row at a time, in memory that grows with the widths only:
 * open it, push its rows top to bottom, close it. Each output row goes to
 * the writer's write() as soon as the picture rows it covers are in: one
 * call of exactly row_bytes bytes per output row, in order; rewind() is
 * never called (it may be NULL). The rows come without the header; write
 * it first with rast_bitmap_header(out_width, out_height). */
typedef struct rast_picture rast_picture;

/* On success *picture is the converter, to be closed with
 * rast_picture_close(). */
RAST_C_API rast_status rast_picture_open(uint32_t width, uint32_t height, int channels,
                                         const rast_picture_settings* settings,
                                         rast_picture** picture);
/* Its output size and the rows pushed so far; each pointer may be NULL. */
RAST_C_API rast_status rast_picture_size(const rast_picture* picture, uint32_t* out_width,
                                         uint32_t* out_height, size_t* row_bytes,
                                         uint32_t* rows_pushed);
/* The next picture row, width x channels bytes (RAST_E_ROW_SIZE_MISMATCH
 * otherwise; RAST_E_TOO_MANY_ROWS past the height; neither changes
 * anything). After a writer that fails (RAST_E_WRITE_FAILED) or throws
 * (RAST_E_CALLBACK_THREW), every later row is refused with
 * RAST_E_WRITE_FAILED: close it. */
RAST_C_API rast_status rast_picture_push_row(rast_picture* picture, const uint8_t* row, size_t size,
                                             const rast_writer* rows);
/* Frees the converter; NULL is allowed. */
RAST_C_API void rast_picture_close(rast_picture* picture);

#ifdef __cplusplus
}
#endif

#endif /* RAST_RAST_H */
