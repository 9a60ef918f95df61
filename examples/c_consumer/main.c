/* Uses the installed rast library from C: packs a plain bitmap file between
 * two FILE*s and in memory, compares the two, shows the band table, reads
 * the rows of band 1, checks the table, crops back and refuses a bad width.
 *
 *   rast_c_consumer BITMAP-FILE
 *
 * Exits 0 when everything agrees, 1 otherwise. */
#include <rast/rast.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns 1, the exit status, so that main can report a failure and leave in one statement. */
static int fail(const char* what, rast_status status) {
    fprintf(stderr, "%s: %s\n", what, rast_strerror(status));
    return 1;
}

/* The whole file, or NULL. */
static uint8_t* read_all(FILE* file, size_t* size) {
    /* Starting from NULL makes the first realloc() act as malloc(). Even an empty file gets a
       buffer, so a NULL result means only that memory ran out. */
    uint8_t* data = NULL;
    size_t used = 0, room = 0, got;
    do {
        if (used == room) {
            /* The room grows to 4096, 12288, 28672 and so on, so fread() below is never asked for
               0 bytes, which would look like the end of the file. The result goes to `more` first
               because a failed realloc() leaves the old block to be freed. */
            uint8_t* more = realloc(data, room = room * 2 + 4096);
            if (more == NULL) {
                free(data);
                return NULL;
            }
            data = more;
        }
        got = fread(data + used, 1, room - used, file);
        used += got;
    } while (got > 0);
    *size = used;
    return data;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: rast_c_consumer BITMAP-FILE\n");
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    /* pack goes back to write the header a second time, so its output must be able to seek, as a
       temporary file can. */
    FILE* pcx_file = tmpfile();
    if (in == NULL || pcx_file == NULL) {
        fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    rast_status s = rast_pack_file(in, pcx_file, NULL);
    if (s != RAST_OK)
        return fail("rast_pack_file", s);
    /* Packing has moved both positions, and read_all() reads from wherever a file stands. */
    rewind(in);
    rewind(pcx_file);
    size_t icn_size = 0, pcx_size = 0;
    uint8_t* icn = read_all(in, &icn_size);
    uint8_t* from_file = read_all(pcx_file, &pcx_size);
    fclose(in);
    fclose(pcx_file);
    if (icn == NULL || from_file == NULL)
        return 1;

    uint8_t* pcx = NULL;
    size_t size = 0;
    if ((s = rast_pack(icn, icn_size, NULL, &pcx, &size)) != RAST_OK)
        return fail("rast_pack", s);
    printf("packed %zu bytes into %zu (FILE* and memory %s)\n", icn_size, size,
           size == pcx_size && memcmp(pcx, from_file, size) == 0 ? "agree" : "DIFFER");
    /* The sizes are compared first, so that memcmp() never reads past the shorter buffer. */
    int good = size == pcx_size && memcmp(pcx, from_file, size) == 0;

    rast_pcx_header header;
    if ((s = rast_read_pcx_header(pcx, size, &header)) != RAST_OK)
        return fail("rast_read_pcx_header", s);
    printf("%u x %u, %zu band(s) recorded\n", (unsigned)header.width, (unsigned)header.height,
           header.band_count);
    for (size_t k = 0; k < header.band_count; ++k)
        printf("  band %u: rows %lu-%lu at offset %llu, %u bytes\n", header.bands[k].index,
               (unsigned long)header.bands[k].first_row,
               (unsigned long)(header.bands[k].first_row + header.bands[k].rows - 1),
               (unsigned long long)header.bands[k].offset, (unsigned)header.bands[k].size);

    rast_rows rows;
    if ((s = rast_read_rows(pcx, size, 64, 64, &rows)) != RAST_OK)
        return fail("rast_read_rows", s);
    /* For a width of 640 a row takes 80 bytes, so row 64 begins at 8 + 64 * 80 = 5128 in the
       bitmap, behind its 8-byte header. */
    const size_t row_bytes = (header.width + 7u) / 8u;
    const int rows_agree = rows.data_size <= icn_size - 8 &&
                           memcmp(rows.data, icn + 8 + 64 * row_bytes, rows.data_size) == 0;
    printf("rows 64-%zu read from offset %llu: %s\n", 63 + rows.count,
           (unsigned long long)rows.start_offset, rows_agree ? "as in the bitmap" : "DIFFER");
    good = good && rows_agree;
    rast_free(rows.data);

    rast_band_check check;
    if ((s = rast_check_bands(pcx, size, &check)) != RAST_OK)
        return fail("rast_check_bands", s);
    printf("band table: %s\n", check.consistent ? "consistent" : "INCONSISTENT");
    good = good && check.consistent;

    size_t back_size = 0;
    if ((s = rast_crop_size(pcx, size, &back_size)) != RAST_OK)
        return fail("rast_crop_size", s);
    uint8_t* back = malloc(back_size);
    if (back == NULL || (s = rast_crop_into(pcx, size, back, back_size, &back_size)) != RAST_OK)
        return fail("rast_crop_into", s);
    /* This holds only for input that begins with a bitmap header: crop writes one in any case, so
       a file without it would come back 8 bytes longer. */
    const int round_trip = back_size == icn_size && memcmp(back, icn, icn_size) == 0;
    printf("cropped back: %s\n", round_trip ? "the same bytes" : "DIFFERENT");
    good = good && round_trip;

    /* The single byte "x" is no bitmap header, so the width given here counts and is refused. The
       failed call leaves `pcx` as it was, so rast_free() below still frees the first result. */
    const rast_pack_options too_wide = {70000, 10, 0};
    s = rast_pack((const uint8_t*)"x", 1, &too_wide, &pcx, &size);
    printf("width 70000: %s\n", rast_strerror(s));
    good = good && s == RAST_E_WIDTH_OUT_OF_RANGE;

    free(back);
    rast_free(pcx);
    free(from_file);
    free(icn);
    return good ? 0 : 1;
}
