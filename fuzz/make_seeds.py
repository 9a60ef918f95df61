#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/: a few small inputs for each
fuzz target that reach its main paths. Standard library only."""

import pathlib
import struct

ROOT = pathlib.Path(__file__).with_name("corpus")


def pcx(xmin, ymin, xmax, ymax, line, data, encoding=1, planes=1):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = 0x0A, 5, encoding, 1
    struct.pack_into("<4H", h, 4, xmin, ymin, xmax, ymax)
    h[65] = planes
    struct.pack_into("<H", h, 66, line)
    return bytes(h) + bytes(data)


SEEDS = {
    "crop": {
        "plain": pcx(0, 0, 16, 1, 4, [1, 2, 3, 4, 0xC3, 0xAA, 9]),
        "cross": pcx(0, 0, 7, 0, 2, [0xC5, 0xAA, 0xC0, 0x55, 0x1A]),
        "line0": pcx(0, 0, 23, 0, 0, [0xFF, 0x00, 0xC1, 0xC5]),
        "modular": pcx(100, 5, 0, 4, 8190, [0xC7]),
        "planes": pcx(0, 0, 31, 1, 4, [0xC8, 0x0F] * 4, planes=4),
        "short": b"\x0a\x05\x01",
        "not_rle": pcx(0, 0, 7, 0, 1, [1], encoding=0),
    },
    # flags (1: header, 2: reverse, 4: narrow), width, height, image bytes
    "round_trip": {
        "header": bytes([1]) + struct.pack("<2H", 17, 5) + bytes(range(15)),
        "reverse": bytes([2]) + struct.pack("<2H", 640, 2) + bytes(160),
        "narrow": bytes([5]) + struct.pack("<2H", 3, 9) + bytes([0xC0, 0xC1] * 20),
        "wide": bytes([0]) + struct.pack("<2H", 4000, 1) + bytes([0xE0] * 700),
    },
    # bytes per row - 1, piece - 1, image bytes
    "row_encoder": {
        "runs": struct.pack("<HB", 79, 6) + bytes([0xAA] * 17 + [0] * 63 + [0x11] * 80),
        "high": struct.pack("<HB", 253, 0) + bytes([0xC0, 0xC1] * 127),
        "long": struct.pack("<HB", 126, 200) + bytes(127) + bytes([0xFF] * 64),
        "rows_of_one": struct.pack("<HB", 0, 1) + bytes([0, 0, 0xC5, 0x3F]),
    },
    # even mode: first row (2), count (1), any file; odd mode: width - 1
    # (2; below 24 unless mode & 2), first row (2), count - 1 (1), image bytes
    "band_table": {
        "packed_tall": struct.pack("<BHHB", 1, 7, 1650, 49)
        + bytes((i * 7 // 5) % 256 for i in range(1800)),
        "packed_wide": struct.pack("<BHHB", 3, 2031, 70, 9)
        + bytes([0xC0 + i % 4 if (i // 254) % 2 else i % 3 for i in range(254 * 130)]),
        "raw_no_marker": struct.pack("<BHB", 0, 2, 5) + pcx(0, 0, 99, 9, 14, [0xCE, 0xFF] * 10),
        "raw_damaged": struct.pack("<BHB", 0, 70, 10)
        + pcx(0, 0, 7, 199, 1, [0x11] * 200)[:74] + b"PCXX" + struct.pack("<3H", 64, 65, 1)
        + bytes(44) + bytes([0x11] * 200),
        "raw_short": struct.pack("<BHB", 0, 0, 1) + b"\x0a\x05\x01",
    },
}

for target, seeds in SEEDS.items():
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
