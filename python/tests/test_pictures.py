"""Tests of rasttools with pictures: Pillow images and numpy arrays into
pack() against rastpack's bytes, to_image() and to_array() of PCX files that
rastpack, netpbm, Pillow and ImageMagick write against the pixels those tools
show, the Pillow plugin rasttools.pillow against the programs' bytes, the
tidy module (version, names, text-mode files, integers out of range).

The programs come from $RASTPACK and $RASTCROP (the build's), else from PATH.
netpbm and ImageMagick missing skip their cases, and fail them when
CI=true."""

import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import warnings

import numpy
import pytest
from PIL import Image

import rasttools
import rasttools.pillow

IMAGEMAGICK = "/usr/bin/convert-im6.q16"


def program(name):
    path = os.environ.get(name.upper()) or shutil.which(name)
    assert path, name + " is needed: set $" + name.upper() + " or put it on PATH"
    return path


def need(tool):
    """The path of a peer tool; a missing one skips, or fails under CI=true."""
    path = tool if os.path.isabs(tool) and os.access(tool, os.X_OK) else shutil.which(tool)
    if path is None:
        message = tool + " is missing (netpbm, imagemagick)"
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)
    return path


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw).stdout


def header(width, height):
    return b"\x01\x00\x01\x00" + width.to_bytes(2, "little") + height.to_bytes(2, "little")


def rastpack(icn, tmp_path, *options):
    (tmp_path / "in.icn").write_bytes(icn)
    run(program("rastpack"), *options, str(tmp_path / "in.icn"), str(tmp_path / "out.pcx"))
    return (tmp_path / "out.pcx").read_bytes()


def rastcrop(pcx, tmp_path):
    (tmp_path / "in.pcx").write_bytes(pcx)
    run(program("rastcrop"), str(tmp_path / "in.pcx"), str(tmp_path / "out.icn"))
    return (tmp_path / "out.icn").read_bytes()


def pixels(width, height):
    """A (height, width) bool picture of runs and noise, its left column
    white but for the last row and its right column black, so that a shift
    or a flip shows, and both colours are there from two pixels on."""
    rng = numpy.random.default_rng(width * 7 + height)
    noise = rng.random((height, width)) < 0.5
    runs = (numpy.arange(width)[None, :] // 13 + numpy.arange(height)[:, None] // 5) % 2 == 0
    picture = numpy.where((numpy.arange(height) % 3 == 0)[:, None], noise, runs)
    picture[:, 0] = True
    if height > 1:
        picture[-1, 0] = False
    if width > 1:
        picture[:, -1] = False
    return picture


# ------------------------------------------------------------- pictures in

# What a user holds for one picture, each a form pack() takes.
FORMS = {
    "image": lambda bits: (Image.fromarray(bits), {}),
    "bool array": lambda bits: (bits, {}),
    "packed uint8": lambda bits: (numpy.packbits(bits, axis=1), {"width": bits.shape[1]}),
}


@pytest.mark.parametrize("white", [True, False], ids=["white=True", "white=False"])
@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("width", [1, 7, 8, 9, 640, 4063])
def test_pictures_pack_to_rastpacks_bytes(tmp_path, width, form, white):
    height = 70  # a complete band of 64 rows and a part of one
    bits = pixels(width, height)
    data, options = FORMS[form](bits)
    icn = header(width, height) + numpy.packbits(bits, axis=1).tobytes()
    # white=False: True, 255 and a 1 bit are black: rastpack's -R.
    expected = rastpack(icn, tmp_path, *([] if white else ["-R"]))
    pcx = rasttools.pack(data, white=white, **options)
    assert pcx == expected
    assert (rasttools.to_array(pcx, as_bits=True, white=white) == bits).all()
    # reverse is rastpack's -R on top of white.
    assert rasttools.pack(data, reverse=True, white=not white, **options) == expected


def test_pack_of_a_picture_takes_its_size_and_agrees_with_one_given(tmp_path):
    bits = pixels(20, 3)
    pcx = rasttools.pack(bits, 20, 3)
    assert pcx == rasttools.pack(bits)
    h = rasttools.read_header(pcx)
    assert (h.width, h.height) == (20, 3)
    # The picture goes to an output like any other input.
    rasttools.pack(Image.fromarray(bits), output=tmp_path / "p.pcx")
    assert (tmp_path / "p.pcx").read_bytes() == pcx
    # A first row that looks like a bitmap header is image data still.
    tricky = numpy.unpackbits(numpy.frombuffer(header(16, 1) * 2, numpy.uint8)).reshape(2, 64)
    assert rasttools.to_array(rasttools.pack(tricky.astype(bool))).tobytes() == header(16, 1) * 2


# ------------------------------------------------------------- pictures out


def write_pbm(path, bits):
    # PBM's 1 is black.
    path.write_bytes(b"P4\n%d %d\n" % (bits.shape[1], bits.shape[0])
                     + numpy.packbits(~bits, axis=1).tobytes())


def read_pnm(data):
    """The pixels of a binary PPM or PGM of 8-bit samples as a bool
    (height, width) array, True white."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height, channels = int(fields[1]), int(fields[2]), 3 if fields[0] == b"P6" else 1
    samples = numpy.frombuffer(data[pos + 1:], numpy.uint8).reshape(height, width, channels)
    assert ((samples == 0) | (samples == 255)).all()
    return samples[:, :, 0] == 255


def made_by_rastpack(bits, tmp_path):
    pcx = rastpack(header(bits.shape[1], bits.shape[0])
                   + numpy.packbits(bits, axis=1).tobytes(), tmp_path)
    return pcx, bits


def made_by_netpbm(bits, tmp_path):
    write_pbm(tmp_path / "p.pbm", bits)
    pcx = run(need("ppmtopcx"), str(tmp_path / "p.pbm"))
    (tmp_path / "n.pcx").write_bytes(pcx)
    return pcx, read_pnm(run(need("pcxtoppm"), str(tmp_path / "n.pcx")))


def made_by_pillow(bits, tmp_path):
    Image.fromarray(bits).save(tmp_path / "p.pcx", format="PCX")
    with Image.open(tmp_path / "p.pcx") as shown:
        assert shown.format == "PCX"
        return (tmp_path / "p.pcx").read_bytes(), numpy.array(shown.convert("L")) == 255


def made_by_imagemagick(bits, tmp_path):
    # ImageMagick writes a 1-bit PCX only from an image of two palette
    # colours (a GIF); from PBM it writes 24-bit colour.
    convert = need(IMAGEMAGICK)
    write_pbm(tmp_path / "p.pbm", bits)
    run(convert, str(tmp_path / "p.pbm"), str(tmp_path / "p.gif"))
    run(convert, str(tmp_path / "p.gif"), str(tmp_path / "i.pcx"))
    shown = read_pnm(run(convert, str(tmp_path / "i.pcx"), "-depth", "8", "ppm:-"))
    return (tmp_path / "i.pcx").read_bytes(), shown


PEERS = {
    "rastpack": (made_by_rastpack, False),
    "netpbm": (made_by_netpbm, False),
    "pillow": (made_by_pillow, False),
    # ImageMagick 6 shows a 1 bit of every 1-bit PCX file as black, whatever
    # the palette says, and writes black as a 1 bit under a palette whose
    # entry 1 is white: what it shows of its own file is the inverse of what
    # its bits and palette say, and of what these tools give. Its files also
    # carry a 256-colour palette behind the data, which crop() decodes as
    # further rows.
    "imagemagick": (made_by_imagemagick, True),
}


@pytest.mark.parametrize("size", [(1, 4), (7, 5), (9, 3), (100, 64), (640, 70)],
                         ids=lambda s: "%dx%d" % s)
@pytest.mark.parametrize("peer", PEERS)
def test_to_image_and_to_array_show_what_the_writer_shows(tmp_path, peer, size):
    make, inverted = PEERS[peer]
    width, height = size
    bits = pixels(width, height)
    pcx, shown = make(bits, tmp_path)
    assert shown.shape == (height, width)
    assert (shown == bits).all(), "the writer shows the pixels it was given"
    expected = ~shown if inverted else shown
    as_bits = rasttools.to_array(pcx, as_bits=True)
    packed = rasttools.to_array(pcx)
    image = rasttools.to_image(pcx)
    path = tmp_path / "file.pcx"
    path.write_bytes(pcx)
    assert as_bits.dtype == bool and packed.dtype == numpy.uint8
    assert as_bits.shape[1] == width and packed.shape[1] == (width + 7) // 8
    assert image.mode == "1" and image.size == (width, as_bits.shape[0])
    if inverted:
        assert as_bits.shape[0] > height  # the palette behind the data
    else:
        assert as_bits.shape[0] == height
    assert (as_bits[:height] == expected).all()
    # The three agree with each other and with what crop() gives.
    rows = rasttools.crop(pcx)[8:]
    assert packed.tobytes()[: len(rows)] == rows
    assert (numpy.unpackbits(packed, axis=1)[:, :width] == as_bits).all()
    assert image.tobytes() == numpy.packbits(as_bits, axis=1).tobytes()
    # Every source and white=False.
    with open(path, "rb") as f:
        assert (rasttools.to_array(f, as_bits=True) == as_bits).all()
    assert (rasttools.to_array(path, as_bits=True, white=False) == ~as_bits).all()
    assert (rasttools.to_array(path, white=False) == packed ^ 0xFF).all()
    assert rasttools.to_image(io.BytesIO(pcx), white=False).tobytes() == numpy.packbits(
        ~as_bits, axis=1).tobytes()


def test_netpbms_picture_of_one_colour_has_its_own_palette(tmp_path):
    # ppmtopcx writes an image of white alone as 0 bits under a palette
    # whose entry 0 is white. to_array() and to_image() read the bits as
    # crop() does, a 1 bit white, whatever the palette says: they show it
    # black, where netpbm shows white.
    white = numpy.ones((1, 1), bool)
    pcx, shown = made_by_netpbm(white, tmp_path)
    assert shown.tolist() == [[True]]
    assert rasttools.read_header(pcx).palette[0] == (255, 255, 255)
    assert rasttools.to_array(pcx, as_bits=True).tolist() == [[False]]
    assert rasttools.to_image(pcx).getpixel((0, 0)) == 0


def test_pictures_out_of_files_without_whole_rows():
    # A last row cut short is filled up with 0 bits; rows of width 0 give
    # empty pictures.
    pcx = rasttools.pack(header(16, 3) + b"\xff\xff\xaa\xaa\x55")
    assert rasttools.to_array(pcx).tolist() == [[0xFF, 0xFF], [0xAA, 0xAA], [0x55, 0x00]]
    assert rasttools.to_image(pcx).size == (16, 3)
    empty = bytearray(pcx)
    empty[8:10] = (0xFFFF).to_bytes(2, "little")  # width 65536 % 65536 = 0
    assert rasttools.to_array(bytes(empty), as_bits=True).shape == (0, 0)
    assert rasttools.to_image(bytes(empty)).size == (0, 0)


# ------------------------------------------------------------ the plugin


def test_the_plugin_opens_and_saves_the_programs_bytes(tmp_path):
    bits = pixels(100, 70)
    icn = header(100, 70) + numpy.packbits(bits, axis=1).tobytes()
    pcx = rastpack(icn, tmp_path)
    cropped = rastcrop(pcx, tmp_path)
    (tmp_path / "a.icn").write_bytes(cropped)
    with Image.open(tmp_path / "a.icn") as im:
        assert (im.format, im.mode, im.size) == ("ICN", "1", (100, 70))
        assert im.tile[0][0] == "raw"
        assert (numpy.array(im.convert("L")) == 255).tolist() == bits.tolist()
        assert im.tobytes() == rasttools.to_image(pcx).tobytes()
        im.save(tmp_path / "b.icn")
        out = io.BytesIO()
        im.save(out, format="RASTPCX")
    assert (tmp_path / "b.icn").read_bytes() == cropped
    assert out.getvalue() == pcx
    image = Image.fromarray(bits)
    image.save(tmp_path / "c.icn")
    assert (tmp_path / "c.icn").read_bytes() == cropped
    # Pillow's own PCX stays Pillow's: by extension and by name.
    image.save(tmp_path / "pillow.pcx")
    image.save(tmp_path / "named.pcx", format="PCX")
    for name in ("pillow.pcx", "named.pcx"):
        data = (tmp_path / name).read_bytes()
        assert data[74:78] != b"PCXX" and data != pcx
        with Image.open(tmp_path / name) as back:
            assert back.format == "PCX" and back.tobytes() == image.tobytes()
    with Image.open(io.BytesIO(pcx)) as back:
        assert back.format == "PCX"
    assert Image.registered_extensions()[".icn"] == "ICN"
    assert Image.registered_extensions()[".pcx"] == "PCX"
    assert "RASTPCX" not in Image.registered_extensions().values()


def png_file():
    out = io.BytesIO()
    Image.new("1", (8, 1)).save(out, format="PNG")
    return out.getvalue()


NOT_OURS = {
    "PNG": png_file(),
    "rastpack's PCX": rasttools.pack(header(8, 1) + b"\x01\x00\x01\x00"),
    "bitmap without header": b"\x00\xff" * 8,
    "marker cut short": b"\x01\x00\x01\x00\x08\x00\x01",
}


@pytest.mark.parametrize("name", NOT_OURS)
def test_the_plugin_refuses_files_that_are_not_ours(name):
    data = NOT_OURS[name]
    assert not rasttools.pillow._accept(data[:16])
    try:
        with Image.open(io.BytesIO(data)) as im:
            assert im.format != "ICN"
    except Image.UnidentifiedImageError:
        pass
    assert rasttools.pillow._accept(header(8, 1))


def test_the_plugin_honours_the_decompression_bomb_limit(monkeypatch):
    # Only the 8 bytes of the header: the limit holds before a row is read.
    with pytest.raises(Image.DecompressionBombError):
        Image.open(io.BytesIO(header(65535, 65535)))
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 100)
    with pytest.warns(Image.DecompressionBombWarning):
        Image.open(io.BytesIO(header(11, 11) + bytes(22))).close()
    with pytest.raises(Image.DecompressionBombError):
        Image.open(io.BytesIO(header(15, 15)))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Image.open(io.BytesIO(header(10, 10) + bytes(20))).load()


def test_the_plugin_errors(tmp_path):
    for format in ("ICN", "RASTPCX"):
        with pytest.raises(OSError, match='convert it to mode "1" first'):
            Image.new("L", (4, 4)).save(io.BytesIO(), format=format)
    with pytest.raises(rasttools.Error, match="out of range"):
        Image.new("1", (70000, 1)).save(io.BytesIO(), format="ICN")
    # A file cut short is Pillow's truncated image.
    (tmp_path / "cut.icn").write_bytes(header(16, 5) + bytes(4))
    with Image.open(tmp_path / "cut.icn") as im:
        with pytest.raises(OSError, match="truncated"):
            im.load()


# ------------------------------------------------------------ errors

TEXT_MODE = [
    ("pack", lambda f: rasttools.pack(f)),
    ("crop", lambda f: rasttools.crop(f)),
    ("read_header", lambda f: rasttools.read_header(f)),
    ("check", lambda f: rasttools.check(f)),
    ("inspect", lambda f: rasttools.inspect(f)),
    ("report", lambda f: rasttools.report(f)),
    ("read_rows", lambda f: rasttools.read_rows(f, 0, 1)),
    ("to_image", lambda f: rasttools.to_image(f)),
    ("to_array", lambda f: rasttools.to_array(f)),
]


@pytest.mark.parametrize("what,call", TEXT_MODE, ids=[t[0] for t in TEXT_MODE])
def test_text_mode_files_are_refused(tmp_path, what, call):
    path = tmp_path / "x.pcx"
    path.write_bytes(rasttools.pack(header(8, 1) + b"\xc3"))  # not UTF-8
    with open(path, "r") as f, pytest.raises(TypeError, match="text mode.*binary mode"):
        call(f)
    with pytest.raises(TypeError, match="text mode"):
        call(io.StringIO("text"))


PCX = rasttools.pack(header(8, 3) + b"\x01\x02\x03")
PICTURE_ERRORS = [
    ("mode L", lambda: rasttools.pack(Image.new("L", (8, 1))), None, re.escape(
        'the image has mode "L": pack takes mode "1" only; convert it first,'
        ' e.g. image.convert("1")')),
    ("mode RGB", lambda: rasttools.pack(Image.new("RGB", (8, 1))), None, 'mode "RGB"'),
    ("mode P", lambda: rasttools.pack(Image.new("P", (8, 1))), None, 'mode "P"'),
    ("int array", lambda: rasttools.pack(numpy.zeros((2, 8), numpy.int64)), None,
     r"a numpy array must be bool of shape \(height, width\), or uint8 of shape "
     r"\(height, bytes per row\) with width=; not int64 of shape \(2, 8\)"),
    ("3-D bool", lambda: rasttools.pack(numpy.zeros((2, 8, 1), bool)), None, r"shape \(2, 8, 1\)"),
    ("1-D uint8", lambda: rasttools.pack(numpy.zeros(8, numpy.uint8), width=8), None,
     r"not uint8 of shape \(8,\)"),
    ("uint8 without width", lambda: rasttools.pack(numpy.zeros((2, 1), numpy.uint8)), None,
     r"a uint8 array holds packed rows: give their width in pixels \(width=\)"),
    ("uint8 of pixels", lambda: rasttools.pack(numpy.zeros((2, 9), numpy.uint8), width=9), None,
     "a width of 9 pixels takes 2 bytes a row, the array has 9"),
    ("uint8, width below 0", lambda: rasttools.pack(numpy.zeros((2, 0), numpy.uint8), width=-8),
     None, "a width of -8 pixels takes 0 bytes a row, the array has 0"),
    ("width disagrees", lambda: rasttools.pack(numpy.zeros((2, 9), bool), 10), None,
     r"the width given \(10\) is not the picture's \(9\)"),
    ("height disagrees", lambda: rasttools.pack(Image.new("1", (9, 2)), height=3), None,
     r"the height given \(3\) is not the picture's \(2\)"),
    ("wider than 65535", lambda: rasttools.pack(numpy.zeros((1, 65536), bool)), 1,
     r"the width is out of range \(1 to 65535\)"),
    ("higher than 65535", lambda: rasttools.pack(numpy.zeros((65536, 1), numpy.uint8), width=8),
     3, r"the height is out of range \(1 to 65535\)"),
    ("no rows", lambda: rasttools.pack(numpy.zeros((0, 8), bool)), 3,
     r"the height is out of range \(1 to 65535\)"),
    ("no columns", lambda: rasttools.pack(Image.new("1", (0, 4))), 2,
     r"the width is 0, out of range \(1 to 65535\)"),
]


@pytest.mark.parametrize("what,call,status,text", PICTURE_ERRORS,
                         ids=[e[0] for e in PICTURE_ERRORS])
def test_pictures_refused(what, call, status, text):
    with pytest.raises(rasttools.Error, match=text) as raised:
        call()
    assert raised.value.status == status


INTEGERS = [
    ("first 2**64 + 2", lambda src: rasttools.read_rows(src, 2**64 + 2, 1)),
    ("first 2**64", lambda src: rasttools.read_rows(src, 2**64, 1)),
    ("count 2**63", lambda src: rasttools.read_rows(src, 0, 2**63)),
    ("width 2**64 + 8", lambda src: rasttools.pack(b"\x00", 2**64 + 8)),
    ("height 2**64 + 1", lambda src: rasttools.pack(b"\x00", 8, 2**64 + 1)),
    ("bitmap header 2**64 + 8", lambda src: rasttools.bitmap_header(2**64 + 8, 1)),
]


@pytest.mark.parametrize("what,call", INTEGERS, ids=[i[0] for i in INTEGERS])
def test_integers_out_of_range_are_errors_not_wrapped(tmp_path, what, call):
    path = tmp_path / "r.pcx"
    path.write_bytes(PCX)
    for source in (PCX, path):
        with pytest.raises(OverflowError):
            call(source)


def test_the_largest_first_row_is_taken_as_it_is(tmp_path):
    path = tmp_path / "r.pcx"
    path.write_bytes(PCX)
    for source in (PCX, path):
        assert rasttools.read_rows(source, 2**64 - 1, 1).shape == (0, 1)
        assert rasttools.read_rows(source, 2, 1).tolist() == [[3]]
    with pytest.raises(TypeError):
        rasttools.read_rows(PCX, 1.0, 1)
    assert rasttools.read_rows(PCX, numpy.int64(2), 1).tolist() == [[3]]


# ------------------------------------------------------------ the module


def test_the_module_is_tidy():
    root = pathlib.Path(__file__).resolve().parent.parent.parent
    rast_h = (root / "include" / "rast" / "rast.h").read_text()
    version = ".".join(
        line.split()[2] for line in rast_h.splitlines()
        if line.startswith(("#define RAST_VERSION_MAJOR ", "#define RAST_VERSION_MINOR ",
                            "#define RAST_VERSION_PATCH ")))
    assert rasttools.__version__ == version == "%d.%d.%d" % rasttools.library_version()
    package = pathlib.Path(rasttools.__file__).parent
    assert (package / "py.typed").exists()
    stub = (package / "__init__.pyi").read_text()
    for name in ("def to_image(", "def to_array(", "white: bool", "__version__: str"):
        assert name in stub, name
    public = [n for n in dir(rasttools) if not n.startswith("_")]
    assert sorted(public) == sorted(rasttools.__all__)
    assert not {"Any", "os", "tempfile", "Union", "Optional", "dataclasses", "BinaryIO",
                "Tuple"} & set(dir(rasttools))
    for name in rasttools.__all__:
        assert hasattr(rasttools, name), name
    assert {"to_image", "to_array", "pack", "Error"} <= set(rasttools.__all__)
    assert "__version__" in dir(rasttools)
    plugin_public = [n for n in dir(rasttools.pillow) if not n.startswith("_")]
    assert sorted(plugin_public) == sorted(rasttools.pillow.__all__)


def test_the_module_imports_neither_numpy_nor_pillow(tmp_path):
    code = ("import sys, rasttools; pcx = rasttools.pack(bytes(80)); rasttools.crop(pcx);"
            " assert 'numpy' not in sys.modules and 'PIL' not in sys.modules, sys.modules.keys();"
            " print('ok')")
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(rasttools.__file__).parent.parent))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         cwd=tmp_path, env=env)
    assert out.returncode == 0 and out.stdout == "ok\n", out.stderr


# Each call that needs numpy or Pillow, with the module it needs and what
# the error must tell to install.
WITHOUT = [
    ("rasttools.read_rows(pcx, 0, 1)", "numpy", "read_rows() needs numpy",
     "'rasttools[arrays]'", "python3-numpy"),
    ("rasttools.to_array(pcx)", "numpy", "to_array() needs numpy",
     "'rasttools[arrays]'", "python3-numpy"),
    ("rasttools.to_image(pcx)", "PIL", "to_image() needs Pillow",
     "'rasttools[images]'", "python3-pil"),
    ("import rasttools.pillow", "PIL", "rasttools.pillow needs Pillow",
     "'rasttools[images]'", "python3-pil"),
]


@pytest.mark.parametrize("call,module,says,extra,debian", WITHOUT,
                         ids=["read_rows", "to_array", "to_image", "plugin"])
def test_a_call_without_numpy_or_pillow_says_what_to_install(tmp_path, call, module, says,
                                                             extra, debian):
    # None in sys.modules makes the import fail as for a module not installed.
    code = ("import sys; sys.modules['numpy'] = sys.modules['PIL'] = None\n"
            "import rasttools\n"
            "pcx = rasttools.pack(bytes(80))\n"
            "try:\n"
            f"    {call}\n"
            "except ModuleNotFoundError as e:\n"
            "    print(e.name); print(e)\n")
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(rasttools.__file__).parent.parent))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         cwd=tmp_path, env=env)
    assert out.returncode == 0, out.stderr
    name, text = out.stdout.split("\n", 1)
    assert name == module
    assert says in text and "pip install " + extra in text and "apt install " + debian in text, text


def test_another_missing_module_is_left_as_it_was():
    error = ModuleNotFoundError("No module named 'other'", name="other")
    assert rasttools._install_hint(error, "to_array()") is error
