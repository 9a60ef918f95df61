/* The C interface's picture call, for the package's and the page's bits to
 * be held against:
 *   picture PIXELS WIDTH HEIGHT CHANNELS OUT_WIDTH OUT_HEIGHT THRESHOLD DITHER INVERT OUT
 * reads the decoded pixels from the file PIXELS and writes the plain bitmap
 * file rast_picture_bitmap() gives to the file OUT. A refusal is printed as
 * "STATUS SENTENCE" on standard output, the sentence the library's own
 * (from rast_dither_from_name() or rast_picture_output()), with status 3;
 * a fault of this program's own (its arguments, its files) gives status 2. */
#include <rast/rast.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long number(const char* text) {
    char* end;
    unsigned long v = strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0') {
        fprintf(stderr, "picture: %s is not a number\n", text);
        exit(2);
    }
    return v;
}

static int refused(rast_status status, const char* message) {
    printf("%d %s\n", (int)status, message);
    return 3;
}

int main(int argc, char** argv) {
    if (argc != 11) {
        fprintf(stderr,
                "usage: picture PIXELS WIDTH HEIGHT CHANNELS OUT_WIDTH OUT_HEIGHT THRESHOLD "
                "DITHER INVERT OUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    size_t capacity = 1 << 16;
    size_t size = 0;
    unsigned char* pixels = malloc(capacity);
    for (size_t got; pixels && (got = fread(pixels + size, 1, capacity - size, in)) > 0;) {
        size += got;
        if (size == capacity) {
            capacity *= 2;
            unsigned char* more = realloc(pixels, capacity);
            if (!more)
                free(pixels);
            pixels = more;
        }
    }
    fclose(in);
    if (!pixels) {
        fprintf(stderr, "picture: out of memory\n");
        return 2;
    }
    char message[256];
    rast_picture_settings settings = RAST_PICTURE_SETTINGS_DEFAULT;
    settings.width = (uint32_t)number(argv[5]);
    settings.height = (uint32_t)number(argv[6]);
    settings.threshold = (int)number(argv[7]);
    settings.invert = (int)number(argv[9]);
    const uint32_t width = (uint32_t)number(argv[2]);
    const uint32_t height = (uint32_t)number(argv[3]);
    const int channels = (int)number(argv[4]);
    int status = rast_picture_output(width, height, channels, &settings, NULL, NULL, NULL, message,
                                     sizeof message);
    if (status == RAST_OK)
        status = rast_dither_from_name(argv[8], &settings.dither, message, sizeof message);
    if (status != RAST_OK) {
        free(pixels);
        return refused(status, message);
    }
    uint8_t* bitmap = NULL;
    size_t bitmap_size = 0;
    status = rast_picture_bitmap(pixels, size, width, height, channels, &settings, &bitmap,
                                 &bitmap_size);
    free(pixels);
    if (status != RAST_OK)
        return refused(status, rast_strerror(status));
    FILE* out = fopen(argv[10], "wb");
    const int written = out && fwrite(bitmap, 1, bitmap_size, out) == bitmap_size;
    rast_free(bitmap);
    if (!out || fclose(out) != 0 || !written) {
        perror(argv[10]);
        return 2;
    }
    return 0;
}
