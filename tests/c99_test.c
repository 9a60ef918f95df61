/* The C interface from C: this file is compiled as C99 with -pedantic, so
 * rast/rast.h must be plain C, and its calls work from a C program. */
#include <rast/rast.h>
#include <stdio.h>
#include <string.h>

/* Counts the checks that did not hold. main turns it into the exit status at the end, so one
   failed check fails the program without stopping the others. */
static int failures = 0;

/* The do/while (0) makes the macro a single statement, so it can stand as the unbraced body of a
   for loop further down. The condition is evaluated once, and a failure does not return, so the
   calls inside later checks still run. */
#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* A writer into a fixed buffer of its own; crop never goes back. */
struct to_buffer {
    uint8_t bytes[64];
    /* Bytes filled so far, from 0 to 64; the subtraction in write_to_buffer relies on that range. */
    size_t size;
};

static int write_to_buffer(void* user, const uint8_t* data, size_t size) {
    struct to_buffer* b = (struct to_buffer*)user;
    /* Compares with the room left, since adding size to b->size could wrap. With 60 bytes filled,
       4 more fit and 5 are refused; the refusal returns nonzero before a byte is copied. */
    if (size > sizeof b->bytes - b->size)
        return 1;
    memcpy(b->bytes + b->size, data, size);
    b->size += size;
    return 0;
}

int main(void) {
    /* 16 x 3 with a header: runs, a single byte and bytes from C0 up. */
    static const uint8_t icn[] = {1, 0, 1, 0, 16, 0, 3, 0, 0xFF, 0xFF, 0xC1, 0x00, 0x12, 0xC0};
    const rast_pack_options options = RAST_PACK_OPTIONS_DEFAULT;
    uint8_t* pcx = NULL;
    size_t pcx_size = 0;
    uint8_t* back = NULL;
    size_t back_size = 0;
    rast_pcx_header header;
    rast_rows rows;
    rast_band_check check;
    size_t size = 0;
    uint8_t small[8];
    uint8_t bitmap_header[RAST_BITMAP_HEADER_SIZE];
    char* text = NULL;
    size_t text_size = 0;

    CHECK(rast_version() == RAST_VERSION_NUMBER);
    CHECK(rast_bitmap_header(16, 3, bitmap_header) == RAST_OK);
    /* The made header equals the first 8 bytes of icn: width 16 as 10 00 and height 3 as 03 00,
       low byte first. */
    CHECK(memcmp(bitmap_header, icn, RAST_BITMAP_HEADER_SIZE) == 0);
    CHECK(rast_bitmap_header(0, 3, bitmap_header) == RAST_E_WIDTH_ZERO);
    CHECK(strcmp(rast_strerror(RAST_E_WIDTH_ZERO), "the width is 0, out of range (1 to 65535)") ==
          0);
    CHECK(rast_pack(icn, sizeof icn, &options, &pcx, &pcx_size) == RAST_OK);
    CHECK(pcx_size > RAST_PCX_HEADER_SIZE);
    CHECK(rast_crop(pcx, pcx_size, &back, &back_size) == RAST_OK);
    CHECK(back_size == sizeof icn && memcmp(back, icn, sizeof icn) == 0);
    CHECK(rast_read_pcx_header(pcx, pcx_size, &header) == RAST_OK);
    CHECK(header.width == 16 && header.height == 3 && header.bytes_per_line == 2);
    /* A band is 64 rows, so 3 rows leave the table empty although its marker is there. */
    CHECK(header.has_band_marker && header.band_count == 0);
    CHECK(rast_read_rows(pcx, pcx_size, 1, 2, &rows) == RAST_OK);
    CHECK(rows.count == 2 && rows.row_bytes == 2 && rows.data_size == 4);
    /* Row 1 begins 8 header bytes and one 2-byte row into icn, at 10. */
    CHECK(memcmp(rows.data, icn + 10, 4) == 0);
    CHECK(rast_check_bands(pcx, pcx_size, &check) == RAST_OK);
    CHECK(check.consistent && check.scan_lines == 3);
    /* The result takes 14 bytes and 8 are offered. The call still stores 14 in size, which is
       checked after the next block; that block does not touch size. */
    CHECK(rast_crop_into(pcx, pcx_size, small, sizeof small, &size) == RAST_E_BUFFER_TOO_SMALL);
    {
        /* From memory to a writer that fills a buffer of its own. */
        struct to_buffer written = {{0}, 0};
        /* The NULL stands for the rewind callback. crop writes straight on and needs none; pack
           has to return to its header and is refused. */
        const rast_writer writer = {write_to_buffer, NULL, &written};
        CHECK(rast_crop_to_writer(pcx, pcx_size, &writer) == RAST_OK);
        CHECK(written.size == sizeof icn && memcmp(written.bytes, icn, sizeof icn) == 0);
        CHECK(rast_pack_to_writer(icn, sizeof icn, NULL, &writer) == RAST_E_OUTPUT_NOT_SEEKABLE);
    }
    CHECK(size == sizeof icn);
    /* back still owns the block of the first crop, which is freed at the end, so the failing calls
       from here on must leave the pointer alone. */
    CHECK(rast_crop(NULL, 5, &back, &back_size) == RAST_E_NULL_ARGUMENT);
    CHECK(rast_crop(icn, sizeof icn, &back, NULL) == RAST_E_NULL_ARGUMENT);
    /* sizeof icn is 14, so the conditional passes 14, fewer bytes than a PCX header has. */
    CHECK(rast_crop(icn, 100 > sizeof icn ? sizeof icn : 100, &back, &back_size) ==
          RAST_E_HEADER_CUT_SHORT);
    CHECK(strcmp(rast_strerror(RAST_E_HEADER_CUT_SHORT),
                 "the PCX header is cut short: the input holds fewer than its 128 bytes") == 0);
    CHECK(strcmp(rast_strerror(12345), "unknown status") == 0);
    CHECK(rast_report(icn, sizeof icn, "x.icn", RAST_REPORT_BRIEF, &text, &text_size) == RAST_OK);
    CHECK(text != NULL && strcmp(text, "x.icn: plain bitmap 16 x 3, 14 bytes: ok\n") == 0);
    CHECK(text != NULL && text_size == strlen(text));
    /* A NULL size is allowed, so the refusal comes from the form; text keeps the report that is
       freed below. */
    CHECK(rast_report(icn, sizeof icn, NULL, -1, &text, NULL) == RAST_E_UNKNOWN_FORM);
    {
        /* A picture: 3 x 2 RGBA (red, transparent, grey 128 half covered;
         * white, black, blue), grey 76 255 191 / 255 0 29, to one bit at 100:
         * 0 1 1 / 1 0 0, the rows 60 and 80 behind the header. */
        static const uint8_t rgba[] = {255, 0,   0,   255, 0, 0, 0, 0,   128, 128, 128, 128,
                                       255, 255, 255, 255, 0, 0, 0, 255, 0,   0,   255, 255};
        /* The first dot takes the top bit and the unused low bits stay 0: 0 1 1 gives 0110 0000,
           or 60. Transparency is laid over white, so the half covered grey is about 128 x 128/255
           + 127 = 191. */
        static const uint8_t bitmap[] = {1, 0, 1, 0, 3, 0, 2, 0, 0x60, 0x80};
        rast_picture_settings settings = RAST_PICTURE_SETTINGS_DEFAULT;
        uint8_t* file = NULL;
        size_t file_size = 0;
        char message[64] = "";
        int dither = -1;
        uint32_t width = 0, height = 0, pushed = 0;
        size_t row_bytes = 0;
        rast_picture* picture = NULL;
        struct to_buffer written = {{0}, 0};
        const rast_writer writer = {write_to_buffer, NULL, &written};
        int y;

        settings.threshold = 100;
        CHECK(rast_picture_bitmap(rgba, sizeof rgba, 3, 2, 4, &settings, &file, &file_size) ==
              RAST_OK);
        /* The order matters: the pointer and the size must hold before memcmp may read file_size
           bytes of both. */
        CHECK(file != NULL && file_size == sizeof bitmap && memcmp(file, bitmap, file_size) == 0);
        rast_free(file);

        /* The same a row at a time: the rows without the header. */
        CHECK(rast_picture_open(3, 2, 4, &settings, &picture) == RAST_OK);
        /* A row is 3 dots of 4 channels, 12 bytes. */
        for (y = 0; y < 2; ++y)
            CHECK(rast_picture_push_row(picture, rgba + 12 * y, 12, &writer) == RAST_OK);
        /* The picture has 2 rows, so a third is refused; the checks below show that it was neither
           counted nor written. */
        CHECK(rast_picture_push_row(picture, rgba, 12, &writer) == RAST_E_TOO_MANY_ROWS);
        CHECK(rast_picture_size(picture, &width, &height, &row_bytes, &pushed) == RAST_OK);
        CHECK(width == 3 && height == 2 && row_bytes == 1 && pushed == 2);
        CHECK(written.size == 2 && memcmp(written.bytes, bitmap + 8, 2) == 0);
        rast_picture_close(picture);

        /* Names, refusals and their sentences. */
        CHECK(rast_dither_from_name("floyd-steinberg", &dither, message, sizeof message) ==
              RAST_OK);
        CHECK(dither == RAST_DITHER_FLOYD_STEINBERG);
        CHECK(strcmp(rast_dither_name(RAST_DITHER_BAYER8), "bayer8") == 0);
        CHECK(rast_dither_from_name("blue", &dither, message, sizeof message) ==
              RAST_E_UNKNOWN_DITHER);
        CHECK(strcmp(message, "no dithering called blue") == 0);
        settings.threshold = 257;
        CHECK(rast_picture_output(3, 2, 4, &settings, &width, &height, &row_bytes, message,
                                  sizeof message) == RAST_E_THRESHOLD_OUT_OF_RANGE);
        CHECK(strcmp(message, "threshold 257 is out of range (0 to 256)") == 0);
        CHECK(strcmp(rast_strerror(RAST_E_THRESHOLD_OUT_OF_RANGE),
                     "the threshold is out of range (0 to 256)") == 0);
        /* One byte less than 3 x 2 x 4 = 24. NULL settings are accepted, so the size is what is
           refused. */
        CHECK(rast_picture_bitmap(rgba, sizeof rgba - 1, 3, 2, 4, NULL, &file, &file_size) ==
              RAST_E_PIXELS_SIZE_MISMATCH);
        CHECK(rast_picture_open(3, 2, 5, NULL, &picture) == RAST_E_CHANNELS_OUT_OF_RANGE);
        /* 384 dots across, the height by the aspect: (2 x 384 + 1) div 3 = 256. */
        settings.threshold = 128;
        settings.width = 384;
        /* No message is wanted here: NULL with size 0 is allowed. */
        CHECK(rast_picture_output(3, 2, 4, &settings, &width, &height, &row_bytes, NULL, 0) ==
              RAST_OK);
        /* 384 dots at 8 to a byte make 48 bytes a row. */
        CHECK(width == 384 && height == 256 && row_bytes == 48);
    }
    /* Blocks handed over by the library go back through rast_free, once each. */
    rast_free(text);
    rast_free(rows.data);
    rast_free(back);
    rast_free(pcx);
    if (failures == 0)
        printf("c99_test: every check passed\n");
    return failures == 0 ? 0 : 1;
}
