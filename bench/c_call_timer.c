/* The C calls rast_pack and rast_crop from memory, timed one at a time on
 * request: the native side of bench/node_doors.mjs, which runs each of its
 * own calls in turn with one of these.
 *
 *   c_call_timer      reads requests from standard input, one a line:
 *     time pack|crop FILE     one call on FILE's bytes (read once, before
 *                             any clock runs), its result freed: prints
 *                             "MS SIZE", the milliseconds of the call and
 *                             rast_free() and the size of its result
 *     write pack|crop FILE OUT   the same call, its result written to OUT
 *                             for the caller to compare: prints "SIZE"
 *
 * The process stays up between requests, so a request pays no start-up and
 * each call sees the allocator as the previous one left it, as a program
 * calling the library many times does. A failure prints "error TEXT". */
#define _POSIX_C_SOURCE 200809L
#include <rast/rast.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_FILES 16

struct file {
    char* path;
    uint8_t* data;
    size_t size;
};

static struct file files[MAX_FILES];
static size_t file_count;

/* The bytes of `path`, read at its first request. */
static const struct file* bytes_of(const char* path) {
    for (size_t i = 0; i < file_count; ++i) {
        if (strcmp(files[i].path, path) == 0)
            return &files[i];
    }
    if (file_count == MAX_FILES)
        return NULL;
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    struct file* slot = &files[file_count];
    size_t capacity = 1 << 20;
    slot->data = malloc(capacity);
    slot->size = 0;
    size_t got;
    while (slot->data != NULL &&
           (got = fread(slot->data + slot->size, 1, capacity - slot->size, f)) > 0) {
        slot->size += got;
        if (slot->size == capacity) {
            capacity *= 2;
            uint8_t* grown = realloc(slot->data, capacity);
            if (grown == NULL)
                free(slot->data);
            slot->data = grown;
        }
    }
    fclose(f);
    slot->path = strdup(path);
    if (slot->data == NULL || slot->path == NULL)
        return NULL;
    ++file_count;
    return slot;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static rast_status convert(const char* conversion, const struct file* in, uint8_t** out,
                           size_t* size) {
    if (strcmp(conversion, "pack") == 0)
        return rast_pack(in->data, in->size, NULL, out, size);
    return rast_crop(in->data, in->size, out, size);
}

static int write_file(const char* path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f == NULL)
        return 0;
    const int written = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

int main(void) {
    char line[4096];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char* request = strtok(line, " \n");
        char* conversion = strtok(NULL, " \n");
        char* path = strtok(NULL, " \n");
        char* target = strtok(NULL, " \n");
        const struct file* in = path != NULL ? bytes_of(path) : NULL;
        if (request == NULL || conversion == NULL || in == NULL ||
            (strcmp(conversion, "pack") != 0 && strcmp(conversion, "crop") != 0)) {
            printf("error bad request or unreadable file\n");
        } else if (strcmp(request, "time") == 0) {
            uint8_t* out = NULL;
            size_t size = 0;
            const double start = now_ms();
            const rast_status status = convert(conversion, in, &out, &size);
            rast_free(out);
            const double ms = now_ms() - start;
            if (status != RAST_OK)
                printf("error %s\n", rast_strerror(status));
            else
                printf("%.3f %zu\n", ms, size);
        } else if (strcmp(request, "write") == 0 && target != NULL) {
            uint8_t* out = NULL;
            size_t size = 0;
            const rast_status status = convert(conversion, in, &out, &size);
            if (status != RAST_OK)
                printf("error %s\n", rast_strerror(status));
            else if (!write_file(target, out, size))
                printf("error cannot write %s\n", target);
            else
                printf("%zu\n", size);
            rast_free(out);
        } else {
            printf("error bad request\n");
        }
        fflush(stdout);
    }
    return 0;
}
