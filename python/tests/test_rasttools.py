"""Tests of the Python module rasttools: round trips against the programs,
numpy shapes and values, PIL, every error path, bytes vs path vs file
object, and threads converting at once.

The programs come from $RASTPACK, $RASTCROP and $RASTINFO (the build's), else from
PATH (an installed package); the sample from $RAST_SAMPLE, else the
repository's examples/sample.icn."""

import concurrent.futures
import dataclasses
import gc
import importlib
import io
import json
import os
import pathlib
import pydoc
import shutil
import subprocess
import sys
import weakref

import numpy
import pytest
from PIL import Image

import rasttools

HERE = pathlib.Path(__file__).resolve().parent
SAMPLE = pathlib.Path(
    os.environ.get("RAST_SAMPLE", HERE.parent.parent / "examples" / "sample.icn")
)


def program(name):
    path = os.environ.get(name.upper()) or shutil.which(name)
    assert path, name + " is needed: set $" + name.upper() + " or put it on PATH"
    return path


def run_program(name, data, tmp_path, *options):
    src = tmp_path / (name + "-in.x")
    dst = tmp_path / (name + "-out.x")
    src.write_bytes(data)
    subprocess.run([program(name), *options, str(src), str(dst)], check=True)
    return dst.read_bytes()


def bitmap(width, height, rows):
    return (
        bytes([1, 0, 1, 0])
        + width.to_bytes(2, "little")
        + height.to_bytes(2, "little")
        + bytes(rows)
    )


def mixed_rows(size, seed):
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 1103515245 + 12345) % 2**32
        r = x >> 16
        out[i] = (0xC0 | (r & 0x3F)) if r % 3 == 0 else (out[i - 1] if i else r & 0xFF)
    return bytes(out)


INPUTS = {
    "sample": (lambda: SAMPLE.read_bytes(), {}, []),
    "header 300 x 200": (lambda: bitmap(300, 200, mixed_rows(38 * 200, 1)), {}, []),
    "no header -X -Y -R": (
        lambda: mixed_rows(9 * 70, 2),
        {"width": 70, "height": 70, "reverse": True},
        ["-X70", "-Y70", "-R"],
    ),
    "empty": (lambda: b"", {}, []),
}


# ------------------------------------------------------------- conversion


@pytest.mark.parametrize("name", INPUTS)
def test_pack_and_crop_give_the_programs_bytes(name, tmp_path):
    make, options, args = INPUTS[name]
    icn = make()
    expected_pcx = run_program("rastpack", icn, tmp_path, *args)
    pcx = rasttools.pack(icn, **options)
    assert pcx == expected_pcx
    assert rasttools.crop(pcx) == run_program("rastcrop", pcx, tmp_path)


def random_bytes(size, seed):
    return numpy.random.default_rng(seed).integers(0, 256, size, dtype=numpy.uint8).tobytes()


def one_row_header(pcx):
    """`pcx` with a header that says one row: the data holds many more."""
    return pcx[:10] + b"\x00\x00" + pcx[12:]


# Results larger than the room a result from memory starts with: random
# bytes pack to more than they are, and a header's height does not bound
# what crop gives. pack also goes back to write its header again.
OUTGROWN = {
    "pack of random bytes": (
        lambda: bitmap(2032, 2000, random_bytes(254 * 2000, 1)), "rastpack", [], {}),
    "pack -R of random bytes": (
        lambda: random_bytes(254 * 2000, 2), "rastpack", ["-X2032", "-Y2000", "-R"],
        {"width": 2032, "height": 2000, "reverse": True}),
    "crop of more rows than the header says": (
        lambda: one_row_header(rasttools.pack(bitmap(2032, 2000, mixed_rows(254 * 2000, 3)))),
        "rastcrop", [], None),
}


@pytest.mark.parametrize("name", OUTGROWN)
def test_results_that_outgrow_their_first_room(name, tmp_path):
    make, program_name, args, options = OUTGROWN[name]
    data = make()
    expected = run_program(program_name, data, tmp_path, *args)
    if options is None:
        assert rasttools.read_header(data).height == 1 and len(expected) > 1000 * 254
        assert rasttools.crop(data) == expected
    else:
        assert len(expected) > len(data) + 64 * 1024 + 128
        assert rasttools.pack(data, **options) == expected


def test_bytes_path_and_file_object_agree(tmp_path):
    icn = SAMPLE.read_bytes()
    expected = rasttools.pack(icn, 320)
    src = tmp_path / "in.icn"
    src.write_bytes(icn)
    assert rasttools.pack(bytearray(icn), 320) == expected
    assert rasttools.pack(memoryview(icn), 320) == expected
    assert rasttools.pack(src, 320) == expected
    assert rasttools.pack(str(src), 320) == expected
    with open(src, "rb") as f:
        assert rasttools.pack(f, 320) == expected
    assert rasttools.pack(io.BytesIO(icn), 320) == expected
    # Outputs: a path (str or Path), a file object.
    for target in (tmp_path / "a.pcx", str(tmp_path / "b.pcx")):
        assert rasttools.pack(src, 320, output=target) is None
        assert pathlib.Path(target).read_bytes() == expected
    assert rasttools.pack(icn, 320, output=tmp_path / "c.pcx") is None
    assert (tmp_path / "c.pcx").read_bytes() == expected
    out = io.BytesIO()
    assert rasttools.pack(src, 320, output=out) is None
    assert out.getvalue() == expected
    # crop the same ways.
    pcx_path = tmp_path / "a.pcx"
    assert rasttools.crop(pcx_path) == icn
    with open(pcx_path, "rb") as f:
        assert rasttools.crop(f) == icn
    assert rasttools.crop(pcx_path, output=tmp_path / "back.icn") is None
    assert (tmp_path / "back.icn").read_bytes() == icn
    with open(tmp_path / "back2.icn", "wb") as f:
        rasttools.crop(expected, output=f)
    assert (tmp_path / "back2.icn").read_bytes() == icn
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".")]


def test_threads_convert_at_once():
    inputs = [bitmap(64 + 8 * i, 300, mixed_rows((8 + i) * 300, i)) for i in range(16)]
    expected = [rasttools.pack(b) for b in inputs]

    def round_trip(i):
        pcx = rasttools.pack(inputs[i])
        return pcx, rasttools.crop(pcx)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(4):
            results = list(pool.map(round_trip, range(len(inputs))))
            assert [r[0] for r in results] == expected
            assert [r[1] for r in results] == inputs


# ------------------------------------------------------------ reading


def test_read_header_gives_every_field_and_the_bands(tmp_path):
    pcx = bytearray(rasttools.pack(bitmap(300, 200, mixed_rows(38 * 200, 3))))
    pcx[16:19] = b"\x12\x34\x56"
    pcx[70:74] = b"abcd"
    h = rasttools.read_header(bytes(pcx))
    assert (h.manufacturer, h.encoding, h.bits_per_pixel, h.planes) == (0x0A, 1, 1, 1)
    assert (h.xmin, h.ymin, h.xmax, h.ymax) == (0, 0, 299, 199)
    assert (h.width, h.height, h.bytes_per_row, h.bytes_per_line) == (300, 200, 38, 38)
    assert h.palette[0] == (0x12, 0x34, 0x56)
    assert len(h.palette) == 16
    assert h.filler == b"abcd"
    assert h.has_band_marker
    assert len(h.band_slots) == 25
    assert [b.index for b in h.bands] == [0, 1, 2]
    assert h.bands[1].first_row == 64 and h.bands[1].rows == 64
    assert h.bands[1].offset == 128 + h.bands[0].size
    assert h.band_slots[:4] == tuple(b.size for b in h.bands) + (0,)
    with pytest.raises(dataclasses.FrozenInstanceError):
        h.width = 1
    path = tmp_path / "h.pcx"
    path.write_bytes(pcx)
    assert rasttools.read_header(path) == h
    with open(path, "rb") as f:
        assert rasttools.read_header(f) == h
        assert f.tell() == 128


@pytest.mark.parametrize("width,height", [(1, 1), (17, 70), (258, 513), (65535, 65535)])
def test_bitmap_header_is_the_one_pack_and_crop_read(width, height):
    assert rasttools.bitmap_header(width, height) == bitmap(width, height, b"")
    if width * height < 10000:
        rows = mixed_rows((width + 7) // 8 * height, width)
        file = rasttools.bitmap_header(width, height) + rows
        assert rasttools.pack(file, 1, 1) == rasttools.pack(rows, width, height)
        assert rasttools.crop(rasttools.pack(file)) == file


def test_check_finds_a_wrong_band():
    good = rasttools.pack(bitmap(64, 200, mixed_rows(8 * 200, 4)))
    c = rasttools.check(good)
    assert c.has_table and c.consistent
    assert len(c.bands) == 3 and all(e.matches for e in c.bands)
    assert c.first_mismatch == 3
    assert c.scan_lines == 200
    bad = bytearray(good)
    bad[80] ^= 1
    c = rasttools.check(io.BytesIO(bytes(bad)))
    assert not c.consistent
    assert c.first_mismatch == 1
    assert c.bands[1].found_size != c.bands[1].band.size
    with pytest.raises(dataclasses.FrozenInstanceError):
        c.consistent = True


def test_check_sees_data_that_ends_in_a_lone_count_byte(tmp_path):
    good = rasttools.pack(bitmap(64, 200, mixed_rows(8 * 200, 4)))
    lone = good + b"\xc5"  # a count byte whose value byte is missing
    path = tmp_path / "lone.pcx"
    path.write_bytes(lone)
    for source in (lone, path, io.BytesIO(lone)):
        c = rasttools.check(source)
        assert c.ends_inside_packet
        assert c.packed_bytes == len(good) - 128 + 1
        assert c.decoded_bytes == 8 * 200
    assert not rasttools.check(good).ends_inside_packet


def rastinfo_json(path):
    """rastinfo --json on `path`: its problems and notes as (kind, key, text)
    triples, and its format. Status 1 only says that a problem was found."""
    out = subprocess.run([program("rastinfo"), "--json", str(path)], capture_output=True)
    assert out.returncode in (0, 1), out.stderr
    report = json.loads(out.stdout)
    found = [("problem", p["key"], p["text"]) for p in report["problems"]]
    found += [("note", n["key"], n["text"]) for n in report["notes"]]
    return report["format"], sorted(found)


def inspection_files():
    """A file rastpack wrote, the same cut by one byte (its last row ends in
    single bytes, so the cut falls inside the last scan line) and a PNG, each
    with a key among its problems (None: no problem)."""
    rows = bytearray(mixed_rows(8 * 100, 21))
    rows[-8:] = bytes(range(1, 9))
    good = rasttools.pack(bitmap(64, 100, rows))
    png = bytes.fromhex("89504E470D0A1A0A0000000D49484452")
    return [("packed.pcx", good, None), ("cut.pcx", good[:-1], "cut-scan-line"),
            ("image.png", png, "format")]


@pytest.mark.parametrize("name,data,problem", inspection_files(),
                         ids=["packed", "cut", "png"])
def test_inspect_gives_the_findings_of_rastinfo(tmp_path, name, data, problem):
    path = tmp_path / name
    path.write_bytes(data)
    expected_format, expected = rastinfo_json(path)
    with open(path, "rb") as f:
        from_file = rasttools.inspect(f, name=str(path))
    results = [rasttools.inspect(path), rasttools.inspect(str(path)),
               rasttools.inspect(data, name=str(path)), from_file]
    for r in results:
        assert r == results[0]
        assert r.format == expected_format
        assert r.file_bytes == len(data)
        assert sorted((f.kind, f.key, f.text) for f in r.findings) == expected
        assert r.problems + r.notes == tuple(sorted(r.findings, key=lambda f: f.kind != "problem"))
    r = results[0]
    if problem is None:
        assert r.ok and r.readable and not r.problems
    else:
        assert not r.ok and problem in [f.key for f in r.problems]
    with pytest.raises(dataclasses.FrozenInstanceError):
        r.format = "changed"


def test_inspect_takes_the_name_only_for_its_extension():
    png = bytes.fromhex("89504E470D0A1A0A0000000D49484452")
    plain = rasttools.inspect(png)
    named = rasttools.inspect(png, name="image.pcx")
    assert plain.format == named.format == "PNG"
    assert not plain.readable
    assert rasttools.inspect(b"").problems[0].key == "empty"
    with pytest.raises(TypeError):
        rasttools.inspect(12)
    with pytest.raises(OSError):
        rasttools.inspect(pathlib.Path("/nonexistent/file.pcx"))


REPORT_OPTIONS = {"text": [], "brief": ["--brief"], "json": ["--json"]}


@pytest.mark.parametrize("form", sorted(REPORT_OPTIONS))
@pytest.mark.parametrize("name,data,problem", inspection_files(),
                         ids=["packed", "cut", "png"])
def test_report_is_what_rastinfo_prints(tmp_path, name, data, problem, form):
    path = tmp_path / name
    path.write_bytes(data)
    out = subprocess.run([program("rastinfo"), *REPORT_OPTIONS[form], str(path)],
                         capture_output=True)
    assert out.returncode == (0 if problem is None else 1), out.stderr
    expected = out.stdout.decode()
    with open(path, "rb") as f:
        from_file = rasttools.report(f, form, name=str(path))
    assert rasttools.report(path, form) == expected
    assert rasttools.report(str(path), form=form) == expected
    assert rasttools.report(data, form, name=str(path)) == expected
    assert rasttools.report(io.BytesIO(data), form, str(path)) == expected
    assert from_file == expected


def test_report_names_and_forms(tmp_path):
    png = bytes.fromhex("89504E470D0A1A0A0000000D49484452")
    # Bytes without a name show none; the name given is the one shown.
    assert rasttools.report(png).startswith("file: \nformat: PNG")
    assert rasttools.report(png, "brief", name="Ünïcode.pcx") == (
        "Ünïcode.pcx: PNG (not a file these tools read), 16 bytes: 1 problem (format)\n")
    named = tmp_path / "q\"uote.pcx"
    named.write_bytes(png)
    as_json = json.loads(rasttools.report(named, "json"))
    assert as_json["file"] == str(named)
    assert as_json["problems"][0]["key"] == "format"
    # A name like a PCX file's on bytes that are none is a problem.
    assert "problem manufacturer" not in rasttools.report(b"\x33\x44")
    assert "problem manufacturer" in rasttools.report(b"\x33\x44", name="x.pcx")
    with pytest.raises(ValueError):
        rasttools.report(png, "xml")
    # The C call refuses a form that is none of the three.
    with pytest.raises(rasttools.Error) as raised:
        rasttools._rasttools.report_bytes(png, 3, None)
    assert raised.value.status == 103
    with pytest.raises(TypeError):
        rasttools.report(12)
    with pytest.raises(OSError):
        rasttools.report(pathlib.Path("/nonexistent/file.pcx"))


def test_read_rows_shapes_and_values(tmp_path):
    rows = mixed_rows(13 * 300, 5)
    icn = bitmap(100, 300, rows)
    pcx = rasttools.pack(icn)
    path = tmp_path / "r.pcx"
    path.write_bytes(pcx)
    cropped = numpy.frombuffer(run_program("rastcrop", pcx, tmp_path)[8:], numpy.uint8)
    cropped = cropped.reshape(300, 13)
    for first, count in [(0, 1), (63, 2), (130, 64), (290, 100), (299, 1), (300, 5), (7, 0)]:
        for source in (pcx, path, io.BytesIO(pcx)):
            a = rasttools.read_rows(source, first, count)
            assert a.dtype == numpy.uint8
            n = max(0, min(count, 300 - first))
            assert a.shape == (n, 13)
            assert (a == cropped[first : first + n]).all()
    bits = rasttools.read_rows(path, 10, 4, as_bits=True)
    assert bits.dtype == bool and bits.shape == (4, 100)
    assert (bits == numpy.unpackbits(cropped[10:14], axis=1)[:, :100].astype(bool)).all()


def test_read_rows_of_a_band_behind_the_end_are_none(tmp_path):
    # Rows of one byte, row r holding r % 64: every band packs to 64 bytes.
    pcx = bytearray(rasttools.pack(bitmap(8, 192, bytes(r % 64 for r in range(192)))))
    pcx[78:80] = (255).to_bytes(2, "little")  # band 2 now begins behind the end
    path = tmp_path / "behind.pcx"
    path.write_bytes(pcx)
    for source in (bytes(pcx), path):
        assert rasttools.read_rows(source, 130, 5).shape == (0, 1)
        assert rasttools.read_rows(source, 0, 2).tolist() == [[0], [1]]


def test_a_cut_last_row_is_filled_up_with_zeros():
    pcx = rasttools.pack(bitmap(16, 3, b"\xff\xff\xaa\xaa\x55"))
    a = rasttools.read_rows(pcx, 0, 5)
    assert a.tolist() == [[0xFF, 0xFF], [0xAA, 0xAA], [0x55, 0x00]]


def test_image_fromarray_shows_a_known_pattern():
    # A 12 x 4 checkerboard of 2 x 2 squares, white (1) in the top left.
    pattern = numpy.array(
        [[((x // 2) + (y // 2)) % 2 == 0 for x in range(12)] for y in range(4)]
    )
    packed = numpy.packbits(pattern, axis=1)
    pcx = rasttools.pack(bitmap(12, 4, packed.tobytes()))
    bits = rasttools.read_rows(pcx, 0, 4, as_bits=True)
    assert (bits == pattern).all()
    image = Image.fromarray(bits)
    assert image.mode == "1" and image.size == (12, 4)
    assert [image.getpixel((x, 0)) for x in range(12)] == [
        255 if pattern[0, x] else 0 for x in range(12)
    ]
    assert image.getpixel((2, 2)) == 255 and image.getpixel((0, 2)) == 0


# ------------------------------------------------------------ errors


ERRORS = [
    ("width above 65535", lambda: rasttools.pack(b"\x00", 65536), 1,
     "the width is out of range (1 to 65535)"),
    ("width below 0", lambda: rasttools.pack(b"\x00", -1), 1,
     "the width is out of range (1 to 65535)"),
    ("width 0 in a header", lambda: rasttools.pack(bitmap(0, 1, b"\x00")), 2,
     "the width is 0, out of range (1 to 65535)"),
    ("height 0", lambda: rasttools.pack(b"\x00", 8, 0), 3,
     "the height is out of range (1 to 65535)"),
    ("height above 65535", lambda: rasttools.pack(b"\x00", 8, 65536), 3,
     "the height is out of range (1 to 65535)"),
    ("bitmap header, width above 65535", lambda: rasttools.bitmap_header(65536, 1), 1,
     "the width is out of range (1 to 65535)"),
    ("bitmap header, width 0", lambda: rasttools.bitmap_header(0, 1), 2,
     "the width is 0, out of range (1 to 65535)"),
    ("bitmap header, height 0", lambda: rasttools.bitmap_header(8, 0), 3,
     "the height is out of range (1 to 65535)"),
    ("bitmap header, height below 0", lambda: rasttools.bitmap_header(8, -1), 3,
     "the height is out of range (1 to 65535)"),
    ("crop of a cut header", lambda: rasttools.crop(b"\x0a" * 127), 4,
     "the PCX header is cut short: the input holds fewer than its 128 bytes"),
    ("header cut", lambda: rasttools.read_header(b"\x0a" * 20), 4,
     "the PCX header is cut short: the input holds fewer than its 128 bytes"),
    ("check of nothing", lambda: rasttools.check(b""), 4,
     "the PCX header is cut short: the input holds fewer than its 128 bytes"),
    ("rows of a cut header", lambda: rasttools.read_rows(b"\x0a" * 100, 0, 1), 4,
     "the PCX header is cut short: the input holds fewer than its 128 bytes"),
    ("not run-length", lambda: rasttools.crop(bytes(128)), 5,
     "the PCX data is not run-length encoded (encoding byte not 1)"),
    ("rows, not run-length", lambda: rasttools.read_rows(bytes(200), 0, 1), 5,
     "the PCX data is not run-length encoded (encoding byte not 1)"),
]


@pytest.mark.parametrize("what,call,status,text", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_carry_the_library_text(what, call, status, text):
    with pytest.raises(rasttools.Error) as raised:
        call()
    assert isinstance(raised.value, ValueError)
    assert raised.value.status == status
    assert str(raised.value) == text
    # No output was refused: no system reason and no file name.
    assert (raised.value.errno, raised.value.filename) == (None, None)


def test_each_module_object_has_an_error_class_of_its_own():
    # The extension imported once more, as each interpreter imports its
    # own: a module object whose functions raise its own class, and which
    # lets go of that class once the module is gone. The module of this
    # process is put back where the import found it.
    name = "rasttools._rasttools"
    mine = sys.modules.pop(name)
    try:
        other = importlib.import_module(name)
    finally:
        sys.modules[name] = mine
        rasttools._rasttools = mine
    assert other is not rasttools._rasttools
    assert other.Error is not rasttools.Error
    assert other.Error.__name__ == "Error" and issubclass(other.Error, ValueError)
    with pytest.raises(other.Error) as raised:
        other.crop_bytes(b"")
    assert raised.value.status == 4 and not isinstance(raised.value, rasttools.Error)
    with pytest.raises(rasttools.Error):
        rasttools._rasttools.crop_bytes(b"")
    gone = weakref.ref(other.Error)
    del other, raised
    gc.collect()
    assert gone() is None


def test_errors_of_paths_and_arguments(tmp_path):
    pcx = bytearray(rasttools.pack(SAMPLE.read_bytes()))
    pcx[66:68] = b"\x00\x00"
    no_lines = tmp_path / "no_lines.pcx"
    no_lines.write_bytes(pcx)
    with pytest.raises(rasttools.Error, match="0 bytes per line") as raised:
        rasttools.read_rows(no_lines, 0, 1)
    assert raised.value.status == 6
    # A folder opens but cannot be read.
    with pytest.raises(rasttools.Error, match="reading the input stream failed"):
        rasttools.check(tmp_path)
    with pytest.raises(rasttools.Error, match="reading the input stream failed"):
        rasttools.crop(tmp_path, output=tmp_path / "x.icn")
    with pytest.raises(FileNotFoundError):
        rasttools.crop(tmp_path / "missing.pcx")
    with pytest.raises(FileNotFoundError):
        rasttools.read_header(tmp_path / "missing.pcx")
    with pytest.raises(TypeError):
        rasttools.pack(12345)
    with pytest.raises(TypeError):
        rasttools.crop(io.StringIO("text"))
    with pytest.raises(TypeError):
        rasttools.crop(bytes(pcx), output=42)
    with pytest.raises(ValueError):
        rasttools.read_rows(bytes(pcx), -1, 1)
    with pytest.raises(ValueError):
        rasttools.read_rows(bytes(pcx), 0, -1)


def test_a_failure_leaves_an_existing_output_as_it_was(tmp_path):
    target = tmp_path / "keep.pcx"
    target.write_bytes(b"precious")
    src = tmp_path / "bad.icn"
    src.write_bytes(bitmap(0, 1, b"\x00"))
    with pytest.raises(rasttools.Error):
        rasttools.pack(src, output=target)
    with pytest.raises(rasttools.Error):
        rasttools.pack(src.read_bytes(), output=target)
    with pytest.raises(rasttools.Error):
        rasttools.crop(src, output=target)
    assert target.read_bytes() == b"precious"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.icn", "keep.pcx"]
    # The same file as input and output is refused, as the programs refuse
    # it (test_outputs.py has every spelling of it).
    same = tmp_path / "same.icn"
    same.write_bytes(SAMPLE.read_bytes())
    with pytest.raises(rasttools.Error, match="input and output are the same file"):
        rasttools.pack(same, output=same)
    assert same.read_bytes() == SAMPLE.read_bytes()


# ------------------------------------------------------------ documentation


def test_help_shows_the_docstrings():
    text = pydoc.render_doc(rasttools, renderer=pydoc.plaintext)
    for words in ("Packs a plain bitmap file into a PCX file", "Crops a run-length PCX file",
                  "class Error", "read_rows(source", "as_bits", "class Header",
                  "Every finding that rastinfo reports", "class Inspection",
                  "What rastinfo prints for"):
        assert words in text, words
    assert rasttools.library_version()[0] == 1
    stub = pathlib.Path(rasttools.__file__).with_name("__init__.pyi")
    assert stub.exists() and "def read_rows(" in stub.read_text()
    assert "def inspect(" in stub.read_text()
    assert "def report(" in stub.read_text()
