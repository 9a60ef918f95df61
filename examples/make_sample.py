#!/usr/bin/env python3
"""Writes examples/sample.icn: a 320 x 120 test pattern in the plain bitmap
format (8-byte header 01 00 01 00, width, height; then rows, eight pixels a
byte, leftmost pixel in the top bit, a 1 bit white). Standard library only."""

import math
import pathlib
import struct

WIDTH, HEIGHT = 320, 120

GLYPHS = {  # 5 x 7, one string a row, '#' is ink
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    " ": ["....."] * 7,
}

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def ink_at(text, scale, x0, y0, x, y):
    """True when (x, y) falls on a glyph stroke of `text` drawn at (x0, y0)."""
    gx, gy = (x - x0) // scale, (y - y0) // scale
    if x < x0 or y < y0 or gy >= 7:
        return False
    index, col = divmod(gx, 6)
    if index >= len(text) or col == 5:
        return False
    return GLYPHS[text[index]][gy][col] == "#"


def black(x, y):
    if x < 2 or y < 2 or x >= WIDTH - 2 or y >= HEIGHT - 2:
        return True  # border
    if ink_at("RASTPACK", 4, 12, 10, x, y) or ink_at("PCX 1BPP", 2, 214, 20, x, y):
        return True
    if 48 <= y < 72:  # ordered-dither ramp from black to white
        level = (x - 2) * 16 // (WIDTH - 4)
        return BAYER4[y % 4][x % 4] >= level
    if 80 <= y < 112 and x < 160:  # checkerboard of 8-pixel squares
        return (x // 8 + y // 8) % 2 == 0
    if 80 <= y < 112:  # concentric rings
        r = math.hypot(x - 240, y - 96)
        return int(r) // 3 % 2 == 0
    return False


def main():
    rows = bytearray()
    row_bytes = (WIDTH + 7) // 8
    for y in range(HEIGHT):
        row = bytearray(row_bytes)
        for x in range(WIDTH):
            if not black(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    out = pathlib.Path(__file__).with_name("sample.icn")
    out.write_bytes(struct.pack("<4H", 1, 1, WIDTH, HEIGHT) + rows)


if __name__ == "__main__":
    main()
