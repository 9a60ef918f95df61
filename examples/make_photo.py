#!/usr/bin/env python3
"""Writes docs/photo.png: a 480 x 288 colour picture made to look like a
photo (a sky, the sun, hills, a house and a tree, with soft edges and
shading), with the shape of a 1600 x 960 camera picture; the walk in
docs/pictures.md brings it to a 384-dot label. A PNG, so that every decoder
gives the same pixels, and without grain, which would make it seven times
the size. Needs Pillow."""

import math
import pathlib

from PIL import Image

WIDTH, HEIGHT = 480, 288


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def pixel(x, y):
    # The sky: deep blue at the top, pale at the horizon.
    colour = mix((70, 120, 200), (205, 222, 240), y / 170)
    # The sun, with a soft edge.
    d = math.hypot(x - 370, y - 62)
    colour = mix(colour, (255, 236, 170), (40 - d) / 6)
    # The far hills, then the near ones, each darker towards its foot.
    far = 150 + 16 * math.sin(x / 47) + 7 * math.sin(x / 13 + 2)
    if y >= far:
        colour = mix((120, 150, 125), (80, 110, 90), (y - far) / 60)
    near = 196 + 22 * math.sin(x / 61 + 1) + 5 * math.sin(x / 17)
    if y >= near:
        colour = mix((95, 150, 60), (35, 75, 30), (y - near) / 70)
    # A house: walls lit from the left, a roof, a door and a window.
    if 110 <= x < 200 and 170 <= y < 236:
        colour = mix((235, 215, 180), (170, 150, 125), (x - 110) / 90)
        if 128 <= x < 148 and 186 <= y < 204 or 165 <= x < 183 and 205 <= y < 236:
            colour = (50, 45, 55)
    if 100 <= x < 210 and 128 <= y < 170 and abs(x - 155) <= (y - 128) * 55 / 42:
        colour = mix((170, 60, 45), (110, 35, 30), (y - 128) / 42)
    # A tree: a trunk and a round crown, lit from the top left.
    if 283 <= x < 293 and 180 <= y < 238:
        colour = (90, 60, 40)
    crown = math.hypot(x - 288, y - 160)
    if crown < 34:
        colour = mix((80, 140, 60), (25, 60, 25), (x - 262 + y - 134) / 90)
    return colour


def main():
    image = Image.new("RGB", (WIDTH, HEIGHT))
    image.putdata([tuple(round(c) for c in pixel(x, y)) for y in range(HEIGHT)
                   for x in range(WIDTH)])
    out = pathlib.Path(__file__).resolve().parent.parent / "docs" / "photo.png"
    image.save(out, optimize=True)
    print(out, out.stat().st_size, "bytes")


if __name__ == "__main__":
    main()
