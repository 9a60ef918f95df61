#!/usr/bin/env python3
"""Checks rastpack and rastcrop against a real PCX reader and writer.

    interop_test.py PEER RASTPACK RASTCROP      PEER: netpbm, imagemagick, pillow

Reader check: images of many widths and heights go through rastpack, the peer
decodes the PCX file, and every pixel inside the width must have the colour
of its source bit (1 white, 0 black; leftmost pixel in the top bit).

Writer check: the peer writes a 1-bit PCX file from a bilevel image, rastcrop
turns it into a plain bitmap file, and the bitmap header must give the width
and height and the rows exactly the source's pixels, the peer's padding cut.

ImageMagick 6 shows a 1 bit of any 1-bit PCX file as black, whatever the
header's palette says, and writes black as 1 under a palette whose entry 1 is
white; netpbm and Pillow follow the palette. Its check therefore expects the
inverse, and fails should ImageMagick ever change. Its files also carry a
256-colour palette behind the data, which rastcrop decodes as further rows.

A missing peer skips the check (exit 77), or fails it when CI=true.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
IMAGEMAGICK = "/usr/bin/convert-im6.q16"

# (width, height): every padding case, narrow to above 2032 pixels.
SIZES = [(1, 1), (7, 5), (8, 200), (9, 1), (15, 5), (16, 200), (17, 5), (100, 1),
         (639, 5), (640, 200), (2032, 5), (2100, 200), (33, 64), (17, 131)]


def row_bytes(width):
    return (width + 7) // 8


def make_rows(rng, width, height, style):
    """Plain bitmap rows: runs, noise, bytes from C0 up, mixed per row."""
    bpr = row_bytes(width)
    rows = []
    for y in range(height):
        kind = (style + y) % 4
        if kind == 0:
            row = bytes(rng.choice([0x00, 0xFF, 0xC3, 0x55]) for _ in range(1)) * bpr
        elif kind == 1:
            row = bytes(rng.randrange(256) for _ in range(bpr))
        elif kind == 2:
            row = bytes(0xC0 + rng.randrange(64) for _ in range(bpr))
        else:
            row, value = bytearray(), 0
            for _ in range(bpr):
                if rng.randrange(5) == 0:
                    value = rng.randrange(256)
                row.append(value)
            row = bytes(row)
        rows.append(row)
    return rows


def white(rows, width, x, y):
    return bool(rows[y][x // 8] & (0x80 >> (x % 8)))


def compare(what, rows, width, height, is_white_at):
    """Every pixel inside the width; returns a message for the first mismatch."""
    for y in range(height):
        for x in range(width):
            if is_white_at(x, y) != white(rows, width, x, y):
                return f"{what}: pixel ({x},{y}) differs"
    return None


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def write_icn(path, width, height, rows):
    with open(path, "wb") as f:
        f.write(struct.pack("<4H", 1, 1, width, height) + b"".join(rows))


def write_pbm(path, width, height, rows):
    # PBM's 1 is black: the inverse of the plain bitmap rows.
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        f.write(bytes(b ^ 0xFF for row in rows for b in row))


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM (P6) or PGM (P5)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert maxval == 255, "one byte a sample expected"
    pixels = data[pos + 1:]
    channels = 3 if magic == b"P6" else 1
    return width, height, pixels, channels


# ------------------------------------------------------------------ readers

def decode_netpbm(pcx):
    ppm = run(["pcxtoppm", pcx]).stdout
    return read_ppm(ppm)


def decode_imagemagick(pcx):
    ppm = run([IMAGEMAGICK, pcx, "-depth", "8", "ppm:-"]).stdout
    return read_ppm(ppm)


def decode_pillow(pcx):
    from PIL import Image
    with Image.open(pcx) as im:
        im = im.convert("L")
        return im.size[0], im.size[1], im.tobytes(), 1


# ------------------------------------------------------------------ writers

def encode_netpbm(pbm, pcx):
    with open(pcx, "wb") as out:
        subprocess.run(["ppmtopcx", pbm], check=True, stdout=out, stderr=subprocess.DEVNULL)


def encode_imagemagick(pbm, pcx):
    # ImageMagick writes a 1-bit PCX only from an image held as a palette of
    # two colours, which a GIF is; read as PBM it writes 24-bit colour.
    gif = pcx + ".gif"
    run([IMAGEMAGICK, pbm, gif])
    run([IMAGEMAGICK, gif, pcx])


def encode_pillow(pbm, pcx):
    from PIL import Image
    with Image.open(pbm) as im:
        assert im.mode == "1"
        im.save(pcx)


PEERS = {
    "netpbm": (["pcxtoppm", "ppmtopcx"], decode_netpbm, encode_netpbm, False),
    "imagemagick": ([IMAGEMAGICK], decode_imagemagick, encode_imagemagick, True),
    "pillow": ([], decode_pillow, encode_pillow, False),
}


def available(peer, tools):
    for tool in tools:
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    if peer == "pillow":
        try:
            import PIL  # noqa: F401
        except ImportError:
            return f"PIL is not importable by {sys.executable} (install python3-pil)"
    return None


def main():
    peer, rastpack, rastcrop = sys.argv[1], sys.argv[2], sys.argv[3]
    tools, decode, encode, inverted = PEERS[peer]
    missing = available(peer, tools)
    if missing:
        if os.environ.get("CI") == "true":
            print(f"FAIL: {missing} (required under CI)")
            return 1
        print(f"SKIP: {missing}")
        return SKIP

    rng = random.Random(1990)
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        for index, (width, height) in enumerate(SIZES):
            rows = make_rows(rng, width, height, index)
            tag = f"{peer} {width}x{height}"

            # Reader: rastpack's file, decoded by the peer.
            icn, pcx = os.path.join(tmp, "src.icn"), os.path.join(tmp, "packed.pcx")
            write_icn(icn, width, height, rows)
            run([rastpack, icn, pcx])
            w, h, pixels, channels = decode(pcx)
            if (w, h) != (width, height):
                failures.append(f"{tag} reader: size {w}x{h}")
            else:
                def peer_white(x, y):
                    is_white = pixels[(y * w + x) * channels] >= 128
                    return is_white != inverted
                msg = compare(f"{tag} reader", rows, width, height, peer_white)
                if msg:
                    failures.append(msg)

            # Writer: the peer's file, cropped by rastcrop.
            pbm, made = os.path.join(tmp, "src.pbm"), os.path.join(tmp, "made.pcx")
            out = os.path.join(tmp, "back.icn")
            write_pbm(pbm, width, height, rows)
            encode(pbm, made)
            with open(made, "rb") as f:
                header = f.read(128)
            if header[3] != 1 or header[65] != 1:
                failures.append(f"{tag} writer: not 1 bit, 1 plane")
                continue
            run([rastcrop, made, out])
            with open(out, "rb") as f:
                data = f.read()
            marker, ow, oh = struct.unpack("<I2H", data[:8])
            bpr = row_bytes(width)
            body = data[8:]
            if (marker, ow, oh) != (0x00010001, width, height) or len(body) < height * bpr:
                failures.append(f"{tag} writer: header {ow}x{oh}, {len(body)} bytes")
                continue
            got = [body[y * bpr:(y + 1) * bpr] for y in range(height)]
            msg = compare(f"{tag} writer", rows, width, height,
                          lambda x, y: white(got, width, x, y) != inverted)
            if msg:
                failures.append(msg)
            extra = len(body) - height * bpr
            if inverted and extra == 0:
                failures.append(f"{tag} writer: no palette rows behind the image")
            if not inverted and extra != 0:
                failures.append(f"{tag} writer: {extra} bytes behind the image")
            checked += 1

    for f in failures:
        print("FAIL:", f)
    print(f"{peer}: {len(SIZES)} images read, {checked} written and cropped")
    print(f"{len(SIZES) * 2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
