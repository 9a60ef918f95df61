#!/usr/bin/python3
"""The semi-transparent picture that the page, Node and the C library are
held to giving the same bits for:

  alpha_picture.py STEM     writes STEM.png, STEM.rgba (its pixels, raw)
                            and STEM.json (its size and the settings tried)

90 x 60 pixels of strong colours (each channel 0, 30, 200 or 255, mixed
by place) under alpha steps: the top half 0 to 63, where a 2D canvas's
premultiplied colour rounds most, the bottom half from 0 to 255, with
columns of 0, 1, 254 and 255. Pillow writes the PNG with the pixels as
given (straight alpha), which is what a decoder must give back.
"""

import json
import sys

WIDTH, HEIGHT = 90, 60
LEVELS = (0, 30, 200, 255)
# Each dithering at the picture's size and at a width that does not divide
# it, inverted.
SETTINGS = [dict(width=w, height=0, threshold=t, dither=d, invert=i)
            for d in ("none", "floyd-steinberg", "bayer4", "bayer8")
            for w, t, i in ((0, 140, False), (37, 100, True))]


def pixel(x, y):
    r = LEVELS[(x // 3 + y) % 4]
    g = LEVELS[(x // 5 + 2 * y) % 4]
    b = LEVELS[(x + y // 4) % 4]
    if y < HEIGHT // 2:
        a = (x // 2 + 3 * y) % 64
    elif x % 15 in (0, 1, 2, 3):
        a = (0, 1, 254, 255)[x % 15]
    else:
        a = (x * 7 + y * 11) % 256
    return r, g, b, a


def pixels():
    return bytes(c for y in range(HEIGHT) for x in range(WIDTH) for c in pixel(x, y))


def write(stem):
    from PIL import Image
    raw = pixels()
    Image.frombytes("RGBA", (WIDTH, HEIGHT), raw).save(f"{stem}.png")
    with open(f"{stem}.rgba", "wb") as out:
        out.write(raw)
    with open(f"{stem}.json", "w", encoding="utf-8") as out:
        json.dump({"width": WIDTH, "height": HEIGHT, "channels": 4, "settings": SETTINGS}, out)


if __name__ == "__main__":
    write(sys.argv[1])
