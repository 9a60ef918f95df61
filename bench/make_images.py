#!/usr/bin/env python3
"""Generates the benchmark images as plain bitmap files with header, and the
same pixels as PBM for the peers: make_images.py OUTDIR

  small.icn     640 x 200,    mixed text and dithering
  mixed.icn     2032 x 32767, mixed text and dithering
  random.icn    2032 x 32767, random bits
  blank.icn     2032 x 32767, all white
  odd.icn       2023 x 32767, mixed (253 bytes per row: an odd row length)
  square.icn    8192 x 8192,  mixed

make_images.py --large OUTDIR writes the images of the whole-process ratios
instead: small.icn as above and three of 33 MB, 4064 x 65535 each (508 bytes
a row):

  big_mixed.icn   mixed text and dithering
  big_text.icn    text only
  big_random.icn  random bits
"""

import os
import random
import struct
import sys

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither_row(rng, bpr, y):
    """An ordered-dither ramp: runs of equal bytes where the level holds."""
    row = bytearray()
    while len(row) < bpr:
        level = rng.randrange(17)
        bits = 0
        for x in range(8):
            if BAYER4[y % 4][x % 4] < level:
                bits |= 0x80 >> x
        row += bytes([bits]) * rng.randrange(4, 40)
    return bytes(row[:bpr])


def text_rows(rng, bpr, lines):
    """Lines of 'text': white with glyph-like strokes, 16 rows a line."""
    out = []
    for _ in range(lines):
        glyphs = [rng.randrange(256) for _ in range(64)]
        words = []
        pos = rng.randrange(8)
        while pos < bpr - 1:
            n = rng.randrange(2, 9)
            words.append((pos, min(n, bpr - pos)))
            pos += n + 1 + rng.randrange(3)
        for y in range(16):
            row = bytearray(b"\xff" * bpr)
            if 3 <= y < 13:
                for start, n in words:
                    for i in range(start, start + n):
                        row[i] = glyphs[(i * 7 + y) % 64] | 0x81
            out.append(bytes(row))
    return out


def mixed(rng, width, height):
    bpr = (width + 7) // 8
    rows = []
    while len(rows) < height:
        if rng.randrange(3) == 0:
            rows += [dither_row(rng, bpr, y) for y in range(rng.randrange(16, 96))]
        else:
            rows += text_rows(rng, bpr, rng.randrange(1, 6))
    return b"".join(rows[:height])


def write(outdir, name, width, height, data):
    with open(os.path.join(outdir, name + ".icn"), "wb") as f:
        f.write(struct.pack("<4H", 1, 1, width, height) + data)
    bpr = (width + 7) // 8
    with open(os.path.join(outdir, name + ".pbm"), "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        f.write(data.translate(bytes(255 - i for i in range(256)))[: bpr * height])


def text(rng, width, height):
    bpr = (width + 7) // 8
    rows = []
    while len(rows) < height:
        rows += text_rows(rng, bpr, rng.randrange(1, 6))
    return b"".join(rows[:height])


def main():
    if sys.argv[1] == "--large":
        outdir = sys.argv[2]
        os.makedirs(outdir, exist_ok=True)
        write(outdir, "small", 640, 200, mixed(random.Random(32767), 640, 200))
        rng = random.Random(65535)
        write(outdir, "big_mixed", 4064, 65535, mixed(rng, 4064, 65535))
        write(outdir, "big_text", 4064, 65535, text(rng, 4064, 65535))
        write(outdir, "big_random", 4064, 65535, rng.randbytes(508 * 65535))
        return
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(32767)
    write(outdir, "small", 640, 200, mixed(rng, 640, 200))
    write(outdir, "mixed", 2032, 32767, mixed(rng, 2032, 32767))
    write(outdir, "random", 2032, 32767, rng.randbytes(254 * 32767))
    write(outdir, "blank", 2032, 32767, b"\xff" * (254 * 32767))
    write(outdir, "odd", 2023, 32767, mixed(rng, 2023, 32767))
    write(outdir, "square", 8192, 8192, mixed(rng, 8192, 8192))


if __name__ == "__main__":
    main()
