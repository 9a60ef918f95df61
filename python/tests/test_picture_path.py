"""Tests of the picture path from Python: rasttools.from_picture() and the
command rastpicture against the shared table of small pictures with
hand-worked bits (tests/pictures/cases.txt), Pillow's modes by the rules
from_picture() states, numpy arrays, rastpicture against rastpack, a
semi-transparent PNG under every dithering against the library's C call,
and every refusal.

rastpicture is $RASTPICTURE (the build's or an installed one), else the
module run by this interpreter; rastpack is $RASTPACK, else from PATH. The
C call is made through $RAST_LIBRARY (librast.so.1) with ctypes, and the
PNG decoded for it by ImageMagick; either missing skips that test, and
fails it when CI=true."""

import ctypes
import os
import pathlib
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

import numpy
import pytest
from PIL import Image, ImageOps

import rasttools

HERE = pathlib.Path(__file__).resolve().parent
CASES = HERE.parent.parent / "tests" / "pictures" / "cases.txt"
IMAGEMAGICK = "/usr/bin/convert-im6.q16"
CI = os.environ.get("CI") == "true"
DITHERS = ["none", "floyd-steinberg", "bayer4", "bayer8"]


def missing(what):
    if CI:
        pytest.fail(what + " is missing (required under CI)")
    pytest.skip(what + " is missing")


def rastpicture_command():
    path = os.environ.get("RASTPICTURE")
    return [path] if path else [sys.executable, "-m", "rasttools.rastpicture"]


def rastpicture(*args, cwd=None):
    return subprocess.run(rastpicture_command() + [str(a) for a in args], capture_output=True,
                          cwd=cwd)


def rastpack_program():
    path = os.environ.get("RASTPACK") or shutil.which("rastpack")
    assert path, "rastpack is needed: set $RASTPACK or put it on PATH"
    return path


def header(width, height):
    return b"\x01\x00\x01\x00" + width.to_bytes(2, "little") + height.to_bytes(2, "little")


# ------------------------------------------------------- the shared table


class Case:
    def __init__(self, name):
        self.name = name
        self.rows = []
        self.bits = []
        self.error = None

    def array(self):
        """The pixels as a uint8 array (height, width, channels)."""
        return numpy.array(self.rows, dtype=numpy.uint8).reshape(
            self.height, self.width, self.channels)

    def expected(self):
        """The plain bitmap file the case's bits make."""
        row_bytes = (self.out_width + 7) // 8
        rows = b"".join(
            int(bits.ljust(row_bytes * 8, "0"), 2).to_bytes(row_bytes, "big") if row_bytes else b""
            for bits in self.bits)
        return header(self.out_width, self.out_height) + rows

    def options(self):
        """from_picture()'s keywords for the settings."""
        s = self.settings
        return dict(width=s["width"] or None, threshold=s["threshold"], dither=s["dither"],
                    invert=bool(s["invert"]))

    def arguments(self):
        """rastpicture's options for the settings."""
        s = self.settings
        args = ["--threshold", str(s["threshold"]), "--dither", s["dither"]]
        if s["width"]:
            args += ["--width", str(s["width"])]
        return args + (["--invert"] if s["invert"] else [])


def read_cases():
    cases = []
    case = None
    for number, line in enumerate(CASES.read_text(encoding="ascii").split("\n"), 1):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        key = words[0]
        if key == "case":
            case = Case(words[1])
        elif key == "picture":
            case.width, case.height, case.channels = map(int, words[1:4])
        elif key == "settings":
            case.settings = {k: (v if k == "dither" else int(v))
                             for k, v in (w.split("=", 1) for w in words[1:])}
        elif key == "pixels":
            case.rows.append([int(w) for w in words[1:]])
        elif key == "output":
            case.out_width, case.out_height = map(int, words[1:3])
        elif key == "bits":
            case.bits.append(words[1] if len(words) > 1 else "")
        elif key == "error":
            case.error = line.split(None, 1)[1]
        elif key == "end":
            cases.append(case)
            case = None
        else:
            raise AssertionError("%s:%d: no such line: %s" % (CASES, number, line))
    return cases


ALL_CASES = read_cases()


def door_cases(png=False):
    """The cases a door can give: Python and rastpicture have no height
    setting (the aspect gives it), and pass only pictures of 1 to 4
    channels, with as many pixels as their size; a PNG holds no empty
    picture."""
    chosen = []
    for c in ALL_CASES:
        if c.settings["height"] != 0 or not 1 <= c.channels <= 4:
            continue
        if any(len(row) != c.width * c.channels for row in c.rows) or len(c.rows) != c.height:
            continue
        if png and (c.width == 0 or c.height == 0 or c.width > 65535 or c.height > 65535):
            continue
        chosen.append(c)
    return chosen


def test_the_table_is_there_and_the_doors_take_most_of_it():
    assert len(ALL_CASES) >= 20
    assert {c.settings["dither"] for c in ALL_CASES} >= set(DITHERS)
    assert len(door_cases(png=True)) >= len(ALL_CASES) * 2 // 3


# The Pillow modes of 1 to 4 channels, and the PNG that holds each.
MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}


@pytest.mark.parametrize("case", door_cases(), ids=lambda c: c.name)
def test_the_table_through_from_picture(case):
    pictures = [case.array(), case.array()[:, :, 0] if case.channels == 1 else None]
    if case.width and case.height:
        pictures.append(Image.frombytes(MODES[case.channels], (case.width, case.height),
                                        case.array().tobytes()))
    for picture in (p for p in pictures if p is not None):
        if case.error is not None:
            with pytest.raises(rasttools.Error) as refused:
                rasttools.from_picture(picture, **case.options())
            assert str(refused.value) == case.error
            assert refused.value.status is not None
        else:
            assert rasttools.from_picture(picture, **case.options()) == case.expected()


@pytest.mark.parametrize("case", door_cases(png=True), ids=lambda c: c.name)
def test_the_table_through_rastpicture(case, tmp_path):
    png = tmp_path / "case.png"
    Image.frombytes(MODES[case.channels], (case.width, case.height),
                    case.array().tobytes()).save(png)
    out = tmp_path / "case.icn"
    run = rastpicture(*case.arguments(), png, out)
    if case.error is not None:
        assert (run.returncode, run.stdout) == (1, b"")
        # A setting refused by itself is told before the picture is read;
        # what the picture's size brings about comes with its name.
        alone = re.match(r"threshold |no dithering |width \d+ is out", case.error)
        told = "rastpicture: %s%s.\n" % ("" if alone else str(png) + ": ", case.error)
        assert run.stderr.decode() == told
        assert not out.exists()
    else:
        assert (run.returncode, run.stdout, run.stderr) == (0, b"", b"")
        assert out.read_bytes() == case.expected()


# ---------------------------------------------------------- Pillow's modes


def modes_picture():
    """A 7 x 3 RGBA picture of strong colours, greys and alpha steps."""
    rng = numpy.random.default_rng(40)
    rgba = rng.integers(0, 256, (3, 7, 4), dtype=numpy.uint8)
    rgba[0, :, 3] = [0, 1, 2, 127, 128, 254, 255]
    rgba[1, :, 3] = 255
    return rgba


def premultiplied(straight):
    colour, alpha = straight[..., :-1].astype(int), straight[..., -1:].astype(int)
    return numpy.concatenate([(colour * alpha + 127) // 255, alpha], axis=-1).astype(numpy.uint8)


def unpremultiplied(pre):
    colour, alpha = pre[..., :-1].astype(int), pre[..., -1:].astype(int)
    safe = numpy.maximum(alpha, 1)
    colour = numpy.where(alpha == 0, 0, numpy.minimum(255, (255 * colour + alpha // 2) // safe))
    return numpy.concatenate([colour, alpha], axis=-1).astype(numpy.uint8)


def levels_image(mode, values):
    image = Image.new(mode, (len(values), 1))
    image.putdata(values)
    return image


def palette_image(transparency):
    image = Image.new("P", (6, 2))
    image.putpalette([0, 0, 0, 255, 255, 255, 200, 30, 30, 10, 200, 90, 60, 60, 250, 128, 128,
                      128])
    image.putdata([0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0])
    if transparency is not None:
        image.info["transparency"] = transparency
    return image


def palette_rgba(image, alpha):
    """The straight RGBA of a P image, its entries' alpha as given."""
    colours = numpy.array(image.getpalette()[:18], dtype=numpy.uint8).reshape(6, 3)
    index = numpy.array(image.getdata()).reshape(image.size[1], image.size[0])
    alphas = numpy.array(alpha, dtype=numpy.uint8)[index][..., None]
    return numpy.concatenate([colours[index], alphas], axis=-1)


LEVELS16 = [0, 128, 129, 385, 32767, 32896, 65278, 65535, 70000, -5]
GREY_OF_LEVELS16 = [0, 0, 1, 1, 127, 128, 254, 255, 255, 0]
FLOATS = [0.0, 0.49, 0.5, 1.49999, 127.5, 254.49, 254.5, 300.0, -1.0, float("nan")]
GREY_OF_FLOATS = [0, 0, 1, 1, 128, 254, 255, 255, 0, 0]


def mode_cases():
    """(name, image, the array it must equal, by from_picture()'s rules)."""
    rgba = modes_picture()
    grey_alpha = rgba[:, :, 2:]
    cases = [
        ("L", Image.fromarray(rgba[:, :, 0], "L"), rgba[:, :, 0]),
        ("LA", Image.fromarray(grey_alpha, "LA"), grey_alpha),
        ("RGB", Image.fromarray(rgba[:, :, :3], "RGB"), rgba[:, :, :3]),
        ("RGBA", Image.fromarray(rgba, "RGBA"), rgba),
        ("La", Image.frombytes("La", (7, 3), premultiplied(grey_alpha).tobytes()),
         unpremultiplied(premultiplied(grey_alpha))),
        ("RGBa", Image.frombytes("RGBa", (7, 3), premultiplied(rgba).tobytes()),
         unpremultiplied(premultiplied(rgba))),
        ("1", Image.fromarray(rgba[:, :, 0] > 100), numpy.where(rgba[:, :, 0] > 100, 255, 0)
         .astype(numpy.uint8)),
        ("P", palette_image(None), palette_rgba(palette_image(None), [255] * 6)[:, :, :3]),
        ("P-transparency-index", palette_image(2),
         palette_rgba(palette_image(2), [255, 255, 0, 255, 255, 255])),
        ("P-transparency-bytes", palette_image(bytes([255, 0, 9, 128, 254, 255])),
         palette_rgba(palette_image(None), [255, 0, 9, 128, 254, 255])),
        ("PA", Image.fromarray(rgba, "RGBA").convert("PA"),
         numpy.asarray(Image.fromarray(rgba, "RGBA").convert("PA").convert("RGBA"))),
        ("I", levels_image("I", LEVELS16), numpy.array([GREY_OF_LEVELS16], dtype=numpy.uint8)),
        ("F", levels_image("F", FLOATS), numpy.array([GREY_OF_FLOATS], dtype=numpy.uint8)),
    ]
    for mode in ("I;16", "I;16L", "I;16B"):
        values = [v for v in LEVELS16 if 0 <= v <= 65535]
        cases.append((mode, levels_image(mode, values), numpy.array(
            [[g for v, g in zip(LEVELS16, GREY_OF_LEVELS16) if 0 <= v <= 65535]],
            dtype=numpy.uint8)))
    for mode in ("L", "RGB"):
        keyed = Image.fromarray(rgba[:, :, 0] if mode == "L" else rgba[:, :, :3], mode)
        key = int(rgba[1, 3, 0]) if mode == "L" else tuple(int(v) for v in rgba[1, 3, :3])
        keyed.info["transparency"] = key
        straight = numpy.asarray(keyed)
        colour = straight if mode == "RGB" else straight[:, :, None]
        match = (colour == numpy.array(key, dtype=numpy.uint8).reshape(-1)).all(axis=-1)
        alpha = numpy.where(match, 0, 255).astype(numpy.uint8)[:, :, None]
        cases.append((mode + "-transparency", keyed, numpy.concatenate([colour, alpha], axis=-1)))
    for mode in ("CMYK", "YCbCr", "RGBX", "HSV"):
        image = Image.fromarray(rgba, "RGBA").convert(mode)
        cases.append((mode, image, numpy.asarray(image.convert("RGB"))))
    return cases


@pytest.mark.parametrize("name,image,pixels", mode_cases(), ids=[c[0] for c in mode_cases()])
def test_each_pillow_mode_is_taken_by_its_rule(name, image, pixels):
    # Without dithering, the bits at every threshold tell each pixel's grey:
    # a rule off by one level shows at one of them.
    assert image.mode == name.split("-")[0]
    for threshold in range(257):
        assert rasttools.from_picture(image, threshold=threshold) == rasttools.from_picture(
            numpy.ascontiguousarray(pixels), threshold=threshold), (name, threshold)


def test_a_large_picture_goes_through_in_strips_with_the_same_bits():
    # 3000 x 400 RGBA: about five strips; a palette picture converts strip
    # by strip.
    rng = numpy.random.default_rng(7)
    rgba = rng.integers(0, 256, (400, 3000, 4), dtype=numpy.uint8)
    image = Image.fromarray(rgba, "RGBA")
    for dither in DITHERS:
        assert rasttools.from_picture(image, dither=dither, width=777) == rasttools.from_picture(
            rgba, dither=dither, width=777)
    palette = image.convert("RGB").quantize(64)
    assert rasttools.from_picture(palette, dither="floyd-steinberg") == rasttools.from_picture(
        numpy.asarray(palette.convert("RGB")), dither="floyd-steinberg")


# ------------------------------------------------------ EXIF orientation

# How a camera stores an upright picture under each EXIF orientation: the
# turn (Pillow's Image.Transpose) whose undoing shows it upright.
STORED_AS = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}


def upright_picture(kind):
    """(upright pixels, their settings): for PNG 7 x 5 RGB of random colours
    under Floyd-Steinberg at a width that does not divide, so that any
    other turn, a mirror or the rows in another order give other bits; for
    JPEG 24 x 16 grey of 8 x 8 blocks of black and white, which JPEG keeps
    far from the threshold."""
    if kind == "PNG":
        rng = numpy.random.default_rng(6)
        pixels = rng.integers(0, 256, (5, 7, 3), dtype=numpy.uint8)
        return pixels, dict(width=4, dither="floyd-steinberg", threshold=120)
    blocks = numpy.array([[0, 255, 255], [0, 0, 255]], dtype=numpy.uint8)
    return numpy.kron(blocks, numpy.ones((8, 8), dtype=numpy.uint8)), dict(threshold=128)


def stored_with_orientation(path, kind, orientation):
    pixels, _ = upright_picture(kind)
    image = Image.fromarray(pixels)
    if STORED_AS[orientation] is not None:
        image = image.transpose(STORED_AS[orientation])
    exif = Image.Exif()
    exif[0x0112] = orientation
    image.save(path, kind, exif=exif.tobytes(), **({"quality": 95} if kind == "JPEG" else {}))
    return path


def test_the_stored_pictures_differ_under_every_orientation(tmp_path):
    for kind in ("PNG", "JPEG"):
        stored = set()
        for orientation in STORED_AS:
            with Image.open(stored_with_orientation(tmp_path / "p", kind, orientation)) as image:
                assert image.getexif()[0x0112] == orientation
                stored.add((image.size, image.tobytes()))
        assert len(stored) == 8, kind


@pytest.mark.parametrize("kind", ["PNG", "JPEG"])
@pytest.mark.parametrize("orientation", sorted(STORED_AS))
def test_an_exif_orientation_is_applied_as_the_page_applies_it(tmp_path, monkeypatch, kind,
                                                              orientation):
    # The page's browser turns such a picture upright as it decodes it;
    # from_picture() and rastpicture give the upright picture's bits too,
    # in strips of any size, and an image that exif_transpose() has turned
    # already (no tag left) is not turned again.
    upright, settings = upright_picture(kind)
    expected = rasttools.from_picture(upright, **settings)
    path = stored_with_orientation(tmp_path / ("picture." + kind.lower()), kind, orientation)
    with Image.open(path) as image:
        if kind == "PNG":
            assert (numpy.asarray(ImageOps.exif_transpose(image)) == upright).all()
        assert rasttools.from_picture(ImageOps.exif_transpose(image), **settings) == expected
        for strip_bytes in (1, 50, 1 << 20):
            # One row a strip, two (the last one alone), all in one.
            monkeypatch.setattr(rasttools, "_STRIP_BYTES", strip_bytes)
            assert rasttools.from_picture(image, **settings) == expected, strip_bytes
    options = ["--%s=%s" % (name, value) for name, value in settings.items()]
    run = rastpicture(*options, path, tmp_path / "out.icn")
    assert (run.returncode, run.stderr) == (0, b"")
    assert (tmp_path / "out.icn").read_bytes() == expected


def test_an_exif_block_pillow_cannot_read_leaves_the_picture_as_stored(tmp_path):
    pixels, settings = upright_picture("PNG")
    Image.fromarray(pixels).save(tmp_path / "damaged.png", exif=b"not a TIFF block")
    with Image.open(tmp_path / "damaged.png") as image:
        with pytest.raises(SyntaxError):
            image.getexif()
        assert rasttools.from_picture(image, **settings) == rasttools.from_picture(pixels,
                                                                                   **settings)
    run = rastpicture("--width=4", tmp_path / "damaged.png", tmp_path / "out.icn")
    assert (run.returncode, run.stderr) == (0, b"")
    assert (tmp_path / "out.icn").read_bytes() == rasttools.from_picture(pixels, width=4)


# ----------------------------------------------------------- numpy arrays


def test_arrays_of_each_shape_and_layout():
    rgba = modes_picture()
    grey = numpy.ascontiguousarray(rgba[:, :, 0])
    assert rasttools.from_picture(grey) == rasttools.from_picture(grey[:, :, None])
    for channels in (1, 2, 3, 4):
        pixels = numpy.ascontiguousarray(rgba[:, :, :channels])
        image = Image.fromarray(pixels[:, :, 0] if channels == 1 else pixels, MODES[channels])
        for dither in DITHERS:
            assert rasttools.from_picture(pixels, dither=dither, threshold=100) == \
                rasttools.from_picture(image, dither=dither, threshold=100)
    # Not C-contiguous: every other column, and the picture turned round.
    wide = numpy.repeat(rgba, 2, axis=1)
    assert rasttools.from_picture(wide[:, ::2]) == rasttools.from_picture(rgba)
    assert rasttools.from_picture(rgba.transpose(1, 0, 2)) == rasttools.from_picture(
        numpy.ascontiguousarray(rgba.transpose(1, 0, 2)))


@pytest.mark.parametrize("picture,error", [
    (numpy.zeros((3, 4), dtype=numpy.uint16), TypeError),
    (numpy.zeros((3, 4, 3), dtype=numpy.float32), TypeError),
    (numpy.zeros((3, 4), dtype=bool), TypeError),
    (numpy.zeros((3, 4, 5), dtype=numpy.uint8), rasttools.Error),
    (numpy.zeros((3, 4, 0), dtype=numpy.uint8), rasttools.Error),
    (numpy.zeros(12, dtype=numpy.uint8), rasttools.Error),
    (numpy.zeros((3, 4, 3, 1), dtype=numpy.uint8), rasttools.Error),
    (b"\x00" * 12, TypeError),
    ([[0, 255]], TypeError),
], ids=["uint16", "float32", "bool", "5-channels", "0-channels", "1-d", "4-d", "bytes", "list"])
def test_anything_but_a_picture_is_refused(picture, error):
    with pytest.raises(error) as refused:
        rasttools.from_picture(picture)
    if error is rasttools.Error:
        assert refused.value.status is None
        assert "shape" in str(refused.value)


@pytest.mark.parametrize("options,text,status", [
    (dict(width=0), "width 0 is out of range (1 to 65535)", 2),
    (dict(width=-1), "width -1 is out of range (1 to 65535)", 1),
    (dict(width=65536), "width 65536 is out of range (1 to 65535)", 1),
    (dict(width=1 << 40), "width 1099511627776 is out of range (1 to 65535)", 1),
    (dict(threshold=257), "threshold 257 is out of range (0 to 256)", 13),
    (dict(threshold=-1), "threshold -1 is out of range (0 to 256)", 13),
    (dict(threshold=1 << 40), "threshold 1099511627776 is out of range (0 to 256)", 13),
    (dict(dither="blue"), "no dithering called blue", 14),
    (dict(dither="Bayer4"), "no dithering called Bayer4", 14),
    (dict(threshold=300, dither="blue"), "threshold 300 is out of range (0 to 256)", 13),
], ids=lambda v: str(v))
def test_settings_out_of_range_are_refused_with_the_librarys_sentence(options, text, status):
    for picture in (numpy.zeros((2, 3), dtype=numpy.uint8), Image.new("RGB", (3, 2))):
        with pytest.raises(rasttools.Error) as refused:
            rasttools.from_picture(picture, **options)
        assert (str(refused.value), refused.value.status) == (text, status)
    # The edges of the ranges go through.
    assert rasttools.from_picture(numpy.zeros((1, 65535), dtype=numpy.uint8), threshold=256,
                                  width=65535)[:8] == header(65535, 1)
    assert rasttools.from_picture(numpy.zeros((1, 3), dtype=numpy.uint8), threshold=0,
                                  width=1) == header(1, 1) + b"\x80"


def test_settings_of_another_type_are_a_type_error():
    picture = numpy.zeros((2, 3), dtype=numpy.uint8)
    for options in (dict(dither=2), dict(threshold=1.5), dict(width="384"), dict(width=3.0)):
        with pytest.raises(TypeError):
            rasttools.from_picture(picture, **options)


def test_a_picture_too_large_is_the_librarys_refusal():
    with pytest.raises(rasttools.Error) as refused:
        rasttools.from_picture(numpy.zeros((1, 65536), dtype=numpy.uint8))
    assert str(refused.value) == "width 65536 of the picture is out of range (1 to 65535)"
    assert refused.value.status == 1


# ------------------------------------------------- rastpicture and rastpack


def photo(path, size=(150, 90)):
    """A PNG of gradients, colour and alpha, for the comparisons."""
    w, h = size
    y, x = numpy.mgrid[0:h, 0:w]
    rgba = numpy.stack([x * 255 // (w - 1), y * 255 // (h - 1), (x + y) % 256,
                        255 - (x * y) % 64], axis=-1).astype(numpy.uint8)
    Image.fromarray(rgba, "RGBA").save(path)
    return path


@pytest.mark.parametrize("name,pcx", [("out.pcx", True), ("OUT.PCX", True), ("out.Pcx", True),
                                      ("out.icn", False), ("out", False), ("out.pcx.bak", False)])
def test_rastpicture_writes_what_rastpack_and_from_picture_make(tmp_path, name, pcx):
    picture = photo(tmp_path / "photo.png")
    options = ["--width", "61", "--dither", "floyd-steinberg", "--threshold", "140"]
    expected = rasttools.from_picture(Image.open(picture), width=61, dither="floyd-steinberg",
                                      threshold=140)
    plain = rastpicture(*options, picture, tmp_path / "plain.icn")
    assert (plain.returncode, plain.stderr) == (0, b"")
    assert (tmp_path / "plain.icn").read_bytes() == expected
    run = rastpicture(picture, tmp_path / name, *options)
    assert (run.returncode, run.stdout, run.stderr) == (0, b"", b"")
    written = (tmp_path / name).read_bytes()
    if pcx:
        subprocess.run([rastpack_program(), str(tmp_path / "plain.icn"),
                        str(tmp_path / "again.pcx")], check=True)
        assert written == (tmp_path / "again.pcx").read_bytes() == rasttools.pack(expected)
    else:
        assert written == expected
    # An existing output is replaced.
    (tmp_path / name).write_bytes(b"old")
    assert rastpicture(picture, tmp_path / name, *options).returncode == 0
    assert (tmp_path / name).read_bytes() == written


# --------------------------------------- a semi-transparent PNG, every dither


class CPicture:
    """rast_picture_bitmap() of the library, through ctypes."""

    class Settings(ctypes.Structure):
        _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                    ("threshold", ctypes.c_int), ("dither", ctypes.c_int),
                    ("invert", ctypes.c_int)]

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.rast_picture_bitmap.argtypes = [
            ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int,
            ctypes.POINTER(self.Settings), ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8)),
            ctypes.POINTER(ctypes.c_size_t)]
        self.lib.rast_picture_bitmap.restype = ctypes.c_int
        self.lib.rast_free.argtypes = [ctypes.c_void_p]

    def bitmap(self, pixels, width, height, channels, out_width, threshold, dither, invert):
        settings = self.Settings(out_width, 0, threshold, DITHERS.index(dither), int(invert))
        data = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_size_t()
        status = self.lib.rast_picture_bitmap(pixels, len(pixels), width, height, channels,
                                              ctypes.byref(settings), ctypes.byref(data),
                                              ctypes.byref(size))
        assert status == 0, status
        try:
            return ctypes.string_at(data, size.value)
        finally:
            self.lib.rast_free(data)


def semi_transparent_png(path):
    """90 x 60, strong colours, alpha in steps of 0 to 63 and a few
    opaque and clear rows (the picture the page's premultiplied canvas got
    wrong)."""
    y, x = numpy.mgrid[0:60, 0:90]
    rgba = numpy.zeros((60, 90, 4), dtype=numpy.uint8)
    rgba[..., 0] = numpy.where((x // 10) % 2 == 0, 200, 30)
    rgba[..., 1] = numpy.where((y // 6) % 3 == 0, 30, 220)
    rgba[..., 2] = (x * 3 + y * 2) % 256
    rgba[..., 3] = (x + y) % 64
    rgba[:5, :, 3] = 255
    rgba[-5:, :, 3] = 0
    Image.fromarray(rgba, "RGBA").save(path)
    return path


def test_a_semi_transparent_png_under_every_dither_gives_the_c_calls_bits(tmp_path):
    library = os.environ.get("RAST_LIBRARY")
    if not library or not os.path.exists(library):
        missing("the shared library ($RAST_LIBRARY)")
    if not os.access(IMAGEMAGICK, os.X_OK):
        missing("ImageMagick (" + IMAGEMAGICK + ")")
    c = CPicture(library)
    png = semi_transparent_png(tmp_path / "badge.png")
    # ImageMagick's decoding: the PNG's own straight RGBA bytes.
    raw = subprocess.run([IMAGEMAGICK, str(png), "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    assert len(raw) == 90 * 60 * 4
    image = Image.open(png)
    for dither in DITHERS:
        for width, threshold, invert in ((None, 140, False), (61, 128, True), (200, 1, False)):
            expected = c.bitmap(raw, 90, 60, 4, width or 0, threshold, dither, invert)
            got = rasttools.from_picture(image, width=width, threshold=threshold, dither=dither,
                                         invert=invert)
            assert got == expected, (dither, width, threshold, invert)
    out = tmp_path / "badge.icn"
    run = rastpicture("--dither", "floyd-steinberg", "--threshold", "140", png, out)
    assert run.returncode == 0, run.stderr
    assert out.read_bytes() == c.bitmap(raw, 90, 60, 4, 0, 140, "floyd-steinberg", False)


# ------------------------------------------------------ rastpicture's refusals


def refusals(folder):
    """(name, arguments, expected message: text or a pattern) for every
    refusal; the output named is an existing file unless said."""
    picture = str(photo(folder / "photo.png", (20, 10)))
    (folder / "notes.txt").write_text("not a picture\n")
    whole = (folder / "photo.png").read_bytes()
    (folder / "cut.png").write_bytes(whole[:len(whole) // 2])
    os.symlink("photo.png", folder / "link.png")
    os.link(folder / "photo.png", folder / "twin.png")
    pcx_picture = folder / "picture.pcx"
    Image.open(picture).convert("RGB").save(pcx_picture)
    # A PNG whose header claims 20000 x 20000 pixels: past the size that
    # Pillow refuses to decode (its decompression-bomb limit).
    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data
                + zlib.crc32(kind + data).to_bytes(4, "big"))
    (folder / "huge.png").write_bytes(
        b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 0, 0, 0, 0))
        + chunk(b"IEND", b""))
    usage = (" usage: rastpicture [--width N] [--threshold T] [--dither NAME] [--invert]"
             " PICTURE OUTPUT\n")
    out = "out.pcx"
    return [
        ("not-a-picture", ["notes.txt", out],
         "rastpicture: notes.txt: not a picture that Pillow reads.\n"),
        ("no-such-picture", ["missing.png", out], "rastpicture: missing.png: can not open.\n"),
        ("cut-picture", ["cut.png", out],
         re.compile(r"rastpicture: cut\.png: the picture cannot be decoded \(.+\)\.\n")),
        ("picture-past-pillows-limit", ["huge.png", out],
         re.compile(r"rastpicture: huge\.png: the picture cannot be decoded \(.+\)\.\n")),
        ("width-0", ["--width", "0", picture, out],
         "rastpicture: width 0 is out of range (1 to 65535).\n"),
        ("width-65536", ["--width=65536", picture, out],
         "rastpicture: width 65536 is out of range (1 to 65535).\n"),
        ("width-not-a-number", ["--width", "wide", picture, out],
         "rastpicture: --width takes a number, not 'wide'.\n"),
        ("unknown-dither", ["--dither", "blue", picture, out],
         "rastpicture: no dithering called blue.\n"),
        ("threshold-257", ["--threshold", "257", picture, out],
         "rastpicture: threshold 257 is out of range (0 to 256).\n"),
        ("threshold--1", ["--threshold=-1", picture, out],
         "rastpicture: threshold -1 is out of range (0 to 256).\n"),
        ("one-name", [picture], usage),
        ("no-names", [], usage),
        ("three-names", [picture, out, "more.pcx"], usage),
        ("value-missing", [picture, out, "--width"], usage),
        ("unknown-option", ["--colour", picture, out], usage),
        ("same-file", [picture, picture],
         "rastpicture: %s: input and output are the same file.\n" % picture),
        ("same-file-by-link", ["photo.png", "link.png"],
         "rastpicture: link.png: input and output are the same file.\n"),
        ("same-file-by-hard-link", ["twin.png", "./photo.png"],
         "rastpicture: ./photo.png: input and output are the same file.\n"),
        ("names-swapped", ["picture.pcx", "photo.png"],
         "rastpicture: photo.png: output not replaced: input is a PCX file and output is not,"
         " so the names look swapped.\n"),
        ("output-folder-missing", [picture, "nowhere/out.pcx"],
         "rastpicture: nowhere/out.pcx: can not open.\n"),
    ]


def test_each_refusal_has_one_message_status_1_and_leaves_the_output(tmp_path):
    cases = refusals(tmp_path)
    (tmp_path / "out.pcx").write_bytes(b"keep these bytes")
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()}
    assert (tmp_path / "link.png").is_symlink()
    seen = set()
    for name, args, message in cases:
        run = rastpicture(*args, cwd=tmp_path)
        text = run.stderr.decode()
        assert (run.returncode, run.stdout) == (1, b""), (name, run)
        if isinstance(message, str):
            assert text == message, name
        else:
            assert message.fullmatch(text), (name, text)
        assert text.count("\n") == 1, name
        after = {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()}
        assert after == before, name
        assert not (tmp_path / "nowhere").exists()
        seen.add(name)
    assert len(seen) == len(cases)


def test_a_failed_write_is_one_message_too(tmp_path):
    if not os.path.exists("/dev/full"):
        missing("/dev/full")
    picture = photo(tmp_path / "photo.png", (20, 10))
    run = rastpicture(picture, "/dev/full")
    assert (run.returncode, run.stdout) == (1, b"")
    assert run.stderr.decode() == "rastpicture: /dev/full: writing the output stream failed.\n"


def test_help_goes_to_standard_output(tmp_path):
    run = rastpicture("--help")
    assert (run.returncode, run.stderr) == (0, b"")
    text = run.stdout.decode()
    assert text.startswith("rastpicture: ") and "usage: rastpicture [--width N]" in text
    for option in ("--width N", "--threshold T", "--dither NAME", "--invert", "--help"):
        assert option in text, option
    if os.path.exists("/dev/full"):
        with open("/dev/full", "w") as full:
            run = subprocess.run(rastpicture_command() + ["--help"], stdout=full,
                                 stderr=subprocess.PIPE)
        assert run.returncode == 1
        assert run.stderr == b"rastpicture: standard output: write error.\n"
    # Started with standard output closed.
    run = subprocess.run(rastpicture_command() + ["--help"], stderr=subprocess.PIPE,
                         preexec_fn=lambda: os.close(1))
    assert run.returncode == 1
    assert run.stderr == b"rastpicture: standard output: write error.\n"
    # A name that begins with "-" behind "--".
    picture = photo(tmp_path / "-photo.png", (20, 10))
    run = rastpicture("--", picture.name, "-out.icn", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "-out.icn").read_bytes() == rasttools.from_picture(Image.open(picture))


# ------------------------------------------------------------ interrupts

# A run that works for a while: a 16 x 16 picture brought to 14000 dots
# across under Floyd-Steinberg, 14000 x 14000 bits; its PCX file (some
# 25 MB, the dither leaving few runs) takes a while to write, so that its
# temporary file is there to be seen.
LONG_RUN = ["--width", "14000", "--dither", "floyd-steinberg", "small.png", "out.pcx"]
INTERRUPTS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


def start_rastpicture(folder, ignored=()):
    """rastpicture started as a shell starts a command: the interrupts at
    their default action (this process's own may be pytest's), those in
    `ignored` ignored, as nohup and a script's background job have them."""
    def as_a_shell_starts_it():
        for number in INTERRUPTS:
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)

    return subprocess.Popen(rastpicture_command() + LONG_RUN, cwd=folder,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=as_a_shell_starts_it)


def converting(run, folder):
    """Waits until the run has its picture open (True), which it holds open
    while it converts and writes, or has ended (False): by then it is
    rastpicture's, past the interpreter's start."""
    picture = str(folder / "small.png")
    fds = "/proc/%d/fd" % run.pid
    while run.poll() is None:
        try:
            if any(os.readlink(os.path.join(fds, fd)) == picture for fd in os.listdir(fds)):
                return True
        except OSError:
            pass  # a descriptor closed while looked at
    return False


def at_the_temporary_file(run, folder):
    """Waits, looking all the time, until the run's temporary file is in
    `folder` (True) or the run has ended (False)."""
    while run.poll() is None:
        if any(".rast-" in name for name in os.listdir(folder)):
            return True
    return False


@pytest.fixture(scope="module")
def long_run(tmp_path_factory):
    """(folder, the bytes a whole run writes, its time in seconds)."""
    tmp_path = tmp_path_factory.mktemp("long_run")
    rng = numpy.random.default_rng(2)
    Image.fromarray(rng.integers(0, 256, (16, 16), dtype=numpy.uint8)).save(tmp_path / "small.png")
    began = time.monotonic()
    run = start_rastpicture(tmp_path)
    out, err = run.communicate()
    took = time.monotonic() - began
    assert (run.returncode, out, err) == (0, b"", b"")
    whole = (tmp_path / "out.pcx").read_bytes()
    assert len(whole) > 14000 * 14000 // 8
    return tmp_path, whole, took


def test_an_interrupt_ends_rastpicture_as_it_ends_rastpack(long_run):
    # Each try: a signal while the picture is converted (a fraction of a
    # whole run's time after it has opened the picture), or while the
    # output is written (its temporary file there); over an existing
    # output, and with none. The run ends by the signal (status -signal:
    # neither finished nor a traceback), says nothing, leaves no temporary
    # file, and the output as it was.
    folder, _, took = long_run
    tries = [(signal.SIGINT, 0.3, True), (signal.SIGINT, 0.7, False),
             (signal.SIGTERM, 0.5, True), (signal.SIGHUP, 0.5, False),
             (signal.SIGINT, "writing", True), (signal.SIGTERM, "writing", False),
             (signal.SIGHUP, "writing", True)]
    for number, when, existing in tries:
        label = (signal.Signals(number).name, when, existing)
        (folder / "out.pcx").unlink(missing_ok=True)
        if existing:
            (folder / "out.pcx").write_bytes(b"keep these bytes")
        before = {p.name: p.read_bytes() for p in folder.iterdir()}
        run = start_rastpicture(folder)
        if when == "writing":
            assert at_the_temporary_file(run, folder), label
        else:
            assert converting(run, folder), label
            time.sleep(when * took)
        run.send_signal(number)
        out, err = run.communicate()
        assert (run.returncode, out, err) == (-number, b"", b""), label
        assert {p.name: p.read_bytes() for p in folder.iterdir()} == before, label


def test_an_ignored_interrupt_stays_ignored(long_run):
    # Under nohup, a hangup while the output is written changes nothing.
    folder, whole, _ = long_run
    (folder / "out.pcx").write_bytes(b"old")
    run = start_rastpicture(folder, ignored=(signal.SIGHUP,))
    assert at_the_temporary_file(run, folder)
    run.send_signal(signal.SIGHUP)
    out, err = run.communicate()
    assert (run.returncode, out, err) == (0, b"", b"")
    assert sorted(p.name for p in folder.iterdir()) == ["out.pcx", "small.png"]
    assert (folder / "out.pcx").read_bytes() == whole
