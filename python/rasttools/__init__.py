"""rasttools: the codec of rastpack and rastcrop for Python.

pack() turns a plain 1-bit bitmap file into a run-length PCX file with a
band table, exactly as rastpack writes it; crop() turns a run-length PCX
file back into a plain bitmap file, exactly as rastcrop writes it.
read_header() gives every field of the PCX header and the bands it records,
check() holds the band table against the data, inspect() gives every
finding that rastinfo reports, report() the report that rastinfo prints,
and read_rows() gives rows found through the band table as a numpy array.
pack() also takes a Pillow image of mode "1" or a numpy array; to_image()
and to_array() give what crop() gives as a Pillow image or a numpy array;
`import rasttools.pillow` lets Pillow open and save these formats.
from_picture() turns a picture of any Pillow mode, or an 8-bit numpy
array, into the plain bitmap file by the library's picture path (grey,
resampling, threshold, dithering), as the command rastpicture
(rasttools.rastpicture) does for a picture file.

Every input may be bytes (or another bytes-like object), a path (str,
bytes or os.PathLike) or a file object opened in binary mode. Every failure
of the library raises rasttools.Error (a ValueError) with the library's
text, and so does an output name that the programs would refuse, with
their reason (see pack()); an input file that cannot be opened raises
OSError as usual. Packing and cropping release the GIL, so threads convert
at the same time.

Plain bitmap file: an optional 8-byte header (16-bit little-endian 1, 1,
width, height: what bitmap_header() gives for a size), then the rows, top
first, (width + 7) // 8 bytes each, eight pixels a byte with the leftmost
in the top bit; 1 is white.

White, once for every call: a 1 bit of the plain bitmap and of packed
uint8 rows, a 255 pixel of a Pillow image of mode "1" and a True of a bool
array are white, 0 and False black (the PCX file's palette says the same).
white=False turns it around for a picture in and a picture out: then they
are black, as in a mask or ink drawing. Pillow and numpy are imported only
by the calls that need them; without the one a call needs, it raises
ModuleNotFoundError that says what to install (the wheel's extras "arrays"
and "images", or Debian's python3-numpy and python3-pil).
"""

from __future__ import annotations

import dataclasses
import io as _io
import os
import sys as _sys
from typing import Any, BinaryIO, Optional, Tuple, Union

from . import _rasttools
from ._rasttools import Error

__all__ = [
    "HEADER_SIZE",
    "ROWS_PER_BAND",
    "Source",
    "Error",
    "Band",
    "Header",
    "BandEntry",
    "BandCheck",
    "pack",
    "crop",
    "bitmap_header",
    "read_header",
    "check",
    "Finding",
    "Inspection",
    "inspect",
    "report",
    "read_rows",
    "to_image",
    "to_array",
    "from_picture",
    "library_version",
]

Source = Union[bytes, bytearray, memoryview, str, os.PathLike, BinaryIO]

HEADER_SIZE = 128
ROWS_PER_BAND = 64


def library_version() -> Tuple[int, int, int]:
    """The version (major, minor, patch) of the rast library in use."""
    return _rasttools.version()


# The version of the library the module is built with, "major.minor.patch".
__version__ = ".".join(str(part) for part in _rasttools.version())


def __dir__():
    # The public names and the module's own attributes only: not the
    # modules and typing names the code uses (os, Any, Union...).
    return sorted(set(__all__) | {n for n in globals() if n.startswith("__")})


# ------------------------------------------------------- numpy and Pillow

# For each module that some calls need: the project to install, the wheel's
# extra that brings it, and Debian's package.
_OPTIONAL = {
    "numpy": ("numpy", "arrays", "python3-numpy"),
    "PIL": ("Pillow", "images", "python3-pil"),
}


def _install_hint(error: ModuleNotFoundError, call: str) -> ModuleNotFoundError:
    """The error for `call` when `error` found numpy or Pillow missing: one
    that says what to install, with the same name ("numpy", "PIL"); any
    other missing module is left as it was."""
    if error.name not in _OPTIONAL:
        return error
    project, extra, debian = _OPTIONAL[error.name]
    return ModuleNotFoundError(
        f"{call} needs {project}, which is not installed: pip install"
        f" 'rasttools[{extra}]' (or {project} itself), or apt install {debian}",
        name=error.name,
    )


# ------------------------------------------------------------------ inputs


def _is_path(source: Any) -> bool:
    return isinstance(source, (str, os.PathLike))


def _is_output_path(output: Any) -> bool:
    """An output name: str, bytes or os.PathLike, as os takes them (bytes
    is data as an input, a name as an output)."""
    return isinstance(output, (str, bytes, os.PathLike))


def _as_bytes(source: Any, limit: Optional[int] = None) -> Any:
    """The bytes of an in-memory source or of a binary file object."""
    if isinstance(source, _io.TextIOBase):
        raise TypeError(
            "the file object is opened in text mode: open it in binary mode"
            ' (open(name, "rb"))'
        )
    if hasattr(source, "read"):
        data = source.read() if limit is None else source.read(limit)
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file object must be opened in binary mode")
        return data
    if isinstance(source, (bytes, bytearray, memoryview)):
        return source
    raise TypeError(
        "expected bytes, a path or a binary file object, not " + type(source).__name__
    )


def _deliver(result: bytes, output: Any) -> Optional[bytes]:
    """Returns `result`, or writes it to the binary file object `output`."""
    if output is None:
        return result
    if hasattr(output, "write"):
        output.write(result)
        return None
    raise TypeError("output must be None, a path or a binary file object")


# ------------------------------------------------------------- conversion


def pack(
    data: Source,
    width: Optional[int] = None,
    height: Optional[int] = None,
    reverse: bool = False,
    *,
    white: bool = True,
    output: Union[None, str, bytes, os.PathLike, BinaryIO] = None,
) -> Optional[bytes]:
    """Packs a plain bitmap file into a PCX file, as rastpack does.

    data may also be a picture: a Pillow image of mode "1" (another mode is
    refused: convert it first, image.convert("1")), a numpy bool array of
    shape (height, width), or a numpy uint8 array of shape (height, bytes
    per row) holding packed rows (numpy.packbits order) with width= given.
    A picture gives its own size (a width or height given must agree);
    other data takes 640 and 200 when width and height are not given.
    white=False: a 1 bit, 255 or True is black (rastpack's -R, as reverse;
    the two cancel).

    data: the bitmap file as bytes, a path, or a binary file object (read
    from its position to its end). width, height and reverse are rastpack's
    -X, -Y and -R: the size counts only when the input has no bitmap header
    (a header's size replaces them), 1 to 65535 each. Returns the PCX file
    as bytes, or writes it to `output` (a path: str, bytes or os.PathLike;
    or a binary file object) and returns None.

    A path output is written as rastpack writes its output, and decided
    before anything is converted: a new file gets 0666 less the umask; an
    existing one is replaced only once the whole file is written, by one
    that keeps its owner, group, permission bits and extended attributes,
    so a failure leaves it as it was; a device, a FIFO or a file with
    further hard links is written in place; a symbolic link stays and the
    file it points to is replaced. From a path to a path the file streams
    through. An output that rastpack refuses raises rasttools.Error with
    rastpack's reason, without its full stop, before anything is written:
    "input and output are the same file" (the input file under any name);
    "output not replaced: input is a PCX file and output is not, so the
    names look swapped" (the input, a file or bytes, is a PCX file and the
    output an existing file that is not); "PCX file can not open" (the
    output may not be created or written: a missing folder, permissions, a
    link planted in a shared sticky folder). Its `errno` is the system's
    reason where it gave one (None otherwise), its `filename` the output
    as given, its `status` None.
    """
    data, width, height, reverse = _pack_input(data, width, height, reverse, white)
    if _is_path(data) and _is_output_path(output):
        _rasttools.pack_path(data, output, width, height, bool(reverse))
        return None
    if _is_path(data):
        with open(data, "rb") as f:
            data = f.read()
    if _is_output_path(output):
        _rasttools.pack_to_path(output, _as_bytes(data), width, height, bool(reverse))
        return None
    result = _rasttools.pack_bytes(_as_bytes(data), width, height, bool(reverse))
    return _deliver(result, output)


def crop(
    data: Source, *, output: Union[None, str, bytes, os.PathLike, BinaryIO] = None
) -> Optional[bytes]:
    """Crops a run-length PCX file into a plain bitmap file with its header,
    as rastcrop does.

    data: the PCX file as bytes, a path or a binary file object. Returns
    the bitmap file as bytes, or writes it to `output` (a path: str, bytes
    or os.PathLike; or a binary file object) and returns None. A path
    output is written as rastcrop writes its output (see pack()), and
    refused as rastcrop refuses it, with rasttools.Error: "input and output
    are the same file", "output not replaced: it is a PCX file, so the
    names look swapped" (rastcrop never writes a PCX file: an existing one
    under the output name is someone's image) or "ICN file can not open",
    with `errno` and `filename` as pack() gives them.
    """
    if _is_path(data) and _is_output_path(output):
        _rasttools.crop_path(data, output)
        return None
    if _is_path(data):
        with open(data, "rb") as f:
            data = f.read()
    if _is_output_path(output):
        _rasttools.crop_to_path(output, _as_bytes(data))
        return None
    return _deliver(_rasttools.crop_bytes(_as_bytes(data)), output)


def bitmap_header(width: int, height: int) -> bytes:
    """The 8-byte header of a plain bitmap file of width x height pixels:
    16-bit little-endian 1, 1, width, height, as the library writes it for
    every language. The sizes are those pack() takes, 1 to 65535 each;
    another raises rasttools.Error as pack() does, with the same text and
    status ("the width is out of range (1 to 65535)")."""
    return _rasttools.bitmap_header(width, height)


# ------------------------------------------------------------ PCX header


@dataclasses.dataclass(frozen=True)
class Band:
    """One band of the band table: rows first_row to first_row + rows - 1,
    whose packets take `size` bytes from `offset` in the file."""

    index: int
    first_row: int
    rows: int
    offset: int
    size: int


@dataclasses.dataclass(frozen=True)
class Header:
    """Every field of the 128-byte PCX header, and what follows from them:
    width and height (modulo 65536, as rastcrop works them out),
    bytes_per_row ((width + 7) // 8) and the recorded bands."""

    manufacturer: int
    version: int
    encoding: int
    bits_per_pixel: int
    xmin: int
    ymin: int
    xmax: int
    ymax: int
    horizontal_resolution: int
    vertical_resolution: int
    palette: Tuple[Tuple[int, int, int], ...]
    reserved: int
    planes: int
    bytes_per_line: int
    palette_info: int
    filler: bytes
    has_band_marker: bool
    band_slots: Tuple[int, ...]
    bands: Tuple[Band, ...]
    width: int
    height: int
    bytes_per_row: int


def read_header(source: Source) -> Header:
    """The PCX header of `source` (bytes, a path or a binary file object, of
    which only the first 128 bytes are read)."""
    if _is_path(source):
        fields = _rasttools.read_header_path(source)
    else:
        fields = _rasttools.read_header_bytes(_as_bytes(source, HEADER_SIZE))
    fields["bands"] = tuple(Band(*b) for b in fields["bands"])
    return Header(**fields)


# ------------------------------------------------------- band-table check


@dataclasses.dataclass(frozen=True)
class BandEntry:
    """A recorded band held against the data: the packed bytes its 64 scan
    lines took (found_size), whether the data reached its 64th scan line
    (complete) or ends inside it (last_line_cut), and whether it matches."""

    band: Band
    found_size: int
    complete: bool
    last_line_cut: bool
    matches: bool


@dataclasses.dataclass(frozen=True)
class BandCheck:
    """The band table held against the data, decoded once to its end."""

    has_table: bool
    bands: Tuple[BandEntry, ...]
    first_mismatch: int
    consistent: bool
    packed_bytes: int
    decoded_bytes: int
    scan_lines: int
    cut_line_bytes: int
    ends_inside_packet: bool


def check(source: Source) -> BandCheck:
    """The band table of a PCX file held against its data. A file without
    the band marker has no table and is consistent. inspect() gives every
    finding that rastinfo reports."""
    if _is_path(source):
        fields = _rasttools.check_path(source)
    else:
        fields = _rasttools.check_bytes(_as_bytes(source))
    fields["bands"] = tuple(
        BandEntry(Band(*b[0]), b[1], b[2], b[3], b[4]) for b in fields["bands"]
    )
    return BandCheck(**fields)


# ------------------------------------------------------------ inspection


@dataclasses.dataclass(frozen=True)
class Finding:
    """One way a file departs from a complete file of its format: kind is
    "problem" (the tools will not give what the file seems to hold) or
    "note" (worth knowing, changes nothing); key is stable, lower case with
    hyphens, as rastinfo --json gives it; text is one English sentence
    without a full stop."""

    kind: str
    key: str
    text: str


@dataclasses.dataclass(frozen=True)
class Inspection:
    """What rastinfo finds in a file: its format as the content says it
    ("PCX", "plain bitmap", "empty", "PNG", ...), whether these tools read
    it, its size and its findings in the order found."""

    format: str
    readable: bool
    file_bytes: int
    findings: Tuple[Finding, ...]

    @property
    def problems(self) -> Tuple[Finding, ...]:
        """The findings of kind "problem"."""
        return tuple(f for f in self.findings if f.kind == "problem")

    @property
    def notes(self) -> Tuple[Finding, ...]:
        """The findings of kind "note"."""
        return tuple(f for f in self.findings if f.kind == "note")

    @property
    def ok(self) -> bool:
        """No problem was found."""
        return not self.problems


def inspect(source: Source, name: Optional[str] = None) -> Inspection:
    """Every finding that rastinfo reports on `source` (bytes, a path or a
    binary file object, read to its end). No content makes it fail. `name`
    is only looked at for its extension (a file named like a PCX file that
    is none); a path gives its own name unless `name` is given."""
    if _is_path(source):
        if name is None:
            name = os.fsdecode(os.fspath(source))
        fields = _rasttools.inspect_path(source, name)
    else:
        fields = _rasttools.inspect_bytes(_as_bytes(source), name)
    fields["findings"] = tuple(Finding(*f) for f in fields["findings"])
    return Inspection(**fields)


# ---------------------------------------------------------------- report

# rast_report_form of rast/rast.h.
_REPORT_FORMS = {"text": 0, "brief": 1, "json": 2}


def report(source: Source, form: str = "text", name: Optional[str] = None) -> str:
    """What rastinfo prints for `source` (bytes, a path or a binary file
    object, read to its end), character for character: with form "text" its
    block, the line "file: NAME" and then a "key: value" line for each fact,
    each finding and the verdict; "brief" its one line (rastinfo --brief);
    "json" its JSON object on one line (rastinfo --json). Each ends in a
    newline. `name` is the name shown, and looked at for its extension as
    inspect() looks at it; a path gives its own unless `name` is given,
    other sources none."""
    if form not in _REPORT_FORMS:
        raise ValueError("form must be one of " + ", ".join(map(repr, _REPORT_FORMS)))
    if _is_path(source):
        if name is None:
            name = os.fsdecode(os.fspath(source))
        return _rasttools.report_path(source, _REPORT_FORMS[form], name)
    return _rasttools.report_bytes(_as_bytes(source), _REPORT_FORMS[form], name)


# ------------------------------------------------------------ random access


def read_rows(source: Source, first: int, count: int, *, as_bits: bool = False):
    """Rows first to first + count - 1 (counted from 0) of a PCX file, found
    through its band table, as rastcrop writes them.

    Returns a numpy array of uint8, shape (rows, bytes per row); fewer rows
    when the data ends first, and a last row that the data cuts short is
    filled up with 0 bytes. With as_bits=True, the pixels as a bool array
    of shape (rows, width) (True is white), which PIL.Image.fromarray shows
    as a 1-bit image. A path is read through the band table, from the band
    that holds the first row; bytes and file objects are read whole.
    """
    try:
        import numpy
    except ModuleNotFoundError as e:
        raise _install_hint(e, "read_rows()") from None

    if first < 0 or count < 0:
        raise ValueError("first and count must not be negative")
    if _is_path(source):
        header = read_header(source)
        data, row_bytes, rows, _, _ = _rasttools.read_rows_path(source, first, count)
    else:
        whole = _as_bytes(source)
        header = read_header(whole)
        data, row_bytes, rows, _, _ = _rasttools.read_rows_bytes(whole, first, count)
    packed = numpy.zeros((rows, row_bytes), dtype=numpy.uint8)
    packed.reshape(-1)[: len(data)] = numpy.frombuffer(data, dtype=numpy.uint8)
    if not as_bits:
        return packed
    bits = numpy.unpackbits(packed, axis=1)
    return bits[:, : min(header.width, row_bytes * 8)].astype(bool)


# ---------------------------------------------------------------- pictures

_INVERTED = bytes(255 - b for b in range(256))


def _picture_error(text: str) -> Error:
    """rasttools.Error for a picture that the module refuses itself, before
    the library sees it: its status is None."""
    error = Error(text)
    error.status = None
    return error


def _picture_rows(data: Any, width: Optional[int]):
    """(rows, width, height) of a Pillow image of mode "1" or a numpy array,
    rows being the packed rows of the plain bitmap file; None for any other
    input. Pillow and numpy are looked up only when already imported: an
    object of theirs cannot exist without them."""
    pil = _sys.modules.get("PIL.Image")
    if pil is not None and isinstance(data, pil.Image):
        if data.mode != "1":
            raise _picture_error(
                'the image has mode "%s": pack takes mode "1" only; convert it first,'
                ' e.g. image.convert("1")' % data.mode
            )
        # Pillow's mode "1" bytes are the plain bitmap's rows already: eight
        # pixels a byte, the leftmost in the top bit, 255 as a 1 bit.
        return data.tobytes(), data.size[0], data.size[1]
    numpy = _sys.modules.get("numpy")
    if numpy is None or not isinstance(data, numpy.ndarray):
        return None
    if data.ndim == 2 and data.dtype == numpy.bool_:
        return numpy.packbits(data, axis=1).tobytes(), data.shape[1], data.shape[0]
    if data.ndim == 2 and data.dtype == numpy.uint8:
        if width is None:
            raise _picture_error(
                "a uint8 array holds packed rows: give their width in pixels (width=)"
            )
        if (width + 7) // 8 != data.shape[1] or width < 0:
            raise _picture_error(
                "a width of %d pixels takes %d bytes a row, the array has %d"
                % (width, max(0, (width + 7) // 8), data.shape[1])
            )
        return data.tobytes(), width, data.shape[0]
    raise _picture_error(
        "a numpy array must be bool of shape (height, width), or uint8 of shape"
        " (height, bytes per row) with width=; not %s of shape %s" % (data.dtype, data.shape)
    )


def _pack_input(data: Any, width: Optional[int], height: Optional[int], reverse: bool,
                white: bool):
    """What pack() hands on: (data, width, height, reverse). A picture
    becomes the plain bitmap file with its header, of the picture's size;
    white=False flips reverse."""
    reverse = bool(reverse) != (not white)
    picture = _picture_rows(data, width)
    if picture is None:
        return data, 640 if width is None else width, 200 if height is None else height, reverse
    rows, picture_width, picture_height = picture
    for name, given, own in (("width", width, picture_width), ("height", height, picture_height)):
        if given is not None and given != own:
            raise _picture_error(
                "the %s given (%d) is not the picture's (%d)" % (name, given, own)
            )
    header = bitmap_header(picture_width, picture_height)
    return header + rows, picture_width, picture_height, reverse


def _cropped(source: Source, white: bool):
    """(width, rows, bytes per row, packed rows) of what crop() gives for
    `source`; a last row cut short is filled up with 0 bits."""
    bitmap = crop(source)
    width = int.from_bytes(bitmap[4:6], "little")
    row_bytes = (width + 7) // 8
    data = bitmap[8:]
    rows = -(-len(data) // row_bytes) if row_bytes else 0
    data = data + bytes(rows * row_bytes - len(data))
    if not white:
        data = data.translate(_INVERTED)
    return width, rows, row_bytes, data


def to_image(source: Source, *, white: bool = True):
    """The PCX file `source` (bytes, a path or a binary file object) as a
    Pillow image of mode "1": the rows that crop() gives (every row the data
    holds, which may be more or fewer than the header's height), the
    header's width, a 1 bit as 255 (white). With white=False a 1 bit is 0.
    """
    try:
        from PIL import Image
    except ModuleNotFoundError as e:
        raise _install_hint(e, "to_image()") from None

    width, rows, _, data = _cropped(source, white)
    if width == 0 or rows == 0:
        return Image.new("1", (width, rows))
    return Image.frombytes("1", (width, rows), data)


def to_array(source: Source, *, as_bits: bool = False, white: bool = True):
    """The PCX file `source` (bytes, a path or a binary file object) as a
    numpy array of the rows that crop() gives: uint8 of shape (rows, bytes
    per row), packed as in the plain bitmap file, by default; with
    as_bits=True bool of shape (rows, width), True white. With white=False
    every bit is the other way round (True, a 1 bit, black). read_rows()
    gives some rows of a large file without decoding it all.
    """
    try:
        import numpy
    except ModuleNotFoundError as e:
        raise _install_hint(e, "to_array()") from None

    width, rows, row_bytes, data = _cropped(source, white)
    packed = numpy.frombuffer(data, dtype=numpy.uint8).reshape(rows, row_bytes)
    if not as_bits:
        return packed.copy()
    return numpy.unpackbits(packed, axis=1)[:, :width].astype(bool)


# ---------------------------------------------------------- picture path

# The forms of pixels that the extension brings to the library's own
# (8 bits a channel, unpremultiplied): _rasttools.c, picture_form.
_STRAIGHT, _PREMULTIPLIED, _LEVELS16, _FLOAT = 0, 1, 2, 3

# Pillow modes taken as they are: (channels, form).
_AS_THEY_ARE = {
    "L": (1, _STRAIGHT),
    "LA": (2, _STRAIGHT),
    "RGB": (3, _STRAIGHT),
    "RGBA": (4, _STRAIGHT),
    "La": (2, _PREMULTIPLIED),
    "RGBa": (4, _PREMULTIPLIED),
    "I": (1, _LEVELS16),
    "F": (1, _FLOAT),
}

# Strips of about this many bytes of pixels go to the library at a time.
_STRIP_BYTES = 1 << 20

# Pillow's transpositions (Image.Transpose), by number.
_FLIP_LEFT_RIGHT, _FLIP_TOP_BOTTOM, _ROTATE_90, _ROTATE_180, _ROTATE_270 = 0, 1, 2, 3, 4
_TRANSPOSE, _TRANSVERSE = 5, 6

# EXIF's orientations (tag 0x0112) other than 1, each with the turn that
# makes the picture upright, as PIL.ImageOps.exif_transpose() turns it, and
# where the upright picture's rows lie in the picture as stored: "rows" top
# to bottom, "rows up" bottom to top, "columns" left to right, "columns
# back" right to left.
_ORIENTATIONS = {
    2: (_FLIP_LEFT_RIGHT, "rows"),
    3: (_ROTATE_180, "rows up"),
    4: (_FLIP_TOP_BOTTOM, "rows up"),
    5: (_TRANSPOSE, "columns"),
    6: (_ROTATE_270, "columns"),
    7: (_TRANSVERSE, "columns back"),
    8: (_ROTATE_90, "columns back"),
}


def _orientation(image):
    """The EXIF orientation of a Pillow image, as exif_transpose() reads it
    (getexif(): the EXIF block, a PNG's text chunk of it, a TIFF's own tag,
    an XMP packet's tiff:Orientation); an EXIF block Pillow cannot read
    gives none, as a browser then shows the picture as stored."""
    try:
        return image.getexif().get(0x0112)
    except MemoryError:
        raise
    except Exception:
        # Pillow's EXIF reader raises what its parsers meet in damaged data
        # (SyntaxError, struct.error, ValueError, ...).
        return None


def _pillow_form(image):
    """(mode to convert to or None, channels, form) of a Pillow image, by
    the rules from_picture() states."""
    mode = image.mode
    keyed = "transparency" in image.info
    if mode in ("L", "RGB") and keyed:
        return mode + "A", (2 if mode == "L" else 4), _STRAIGHT
    if mode in _AS_THEY_ARE:
        return (None,) + _AS_THEY_ARE[mode]
    if mode == "1":
        return "L", 1, _STRAIGHT
    if mode == "P":
        palette = image.palette.mode if image.palette is not None else "RGB"
        if keyed or palette in ("RGBA", "LA", "PA"):
            return "RGBA", 4, _STRAIGHT
        return "RGB", 3, _STRAIGHT
    if mode == "PA":
        return "RGBA", 4, _STRAIGHT
    if mode.startswith("I;16"):
        return "I", 1, _LEVELS16
    return "RGB", 3, _STRAIGHT


def _settings(width: Optional[int], threshold: int, dither: str) -> Tuple[int, int]:
    """The width and threshold as the extension takes them (width 0: the
    picture's); a number no C integer holds, and a width of 0, are refused
    here with the library's sentence and status for them."""
    import operator

    threshold = operator.index(threshold)
    if not isinstance(dither, str):
        raise TypeError("dither must be a str, not " + type(dither).__name__)
    if width is None:
        width = 0
    else:
        width = operator.index(width)
        if not 0 < width < 1 << 32:
            error = Error("width %d is out of range (1 to 65535)" % width)
            error.status = 2 if width == 0 else 1
            raise error
    if not -(1 << 31) <= threshold < 1 << 31:
        error = Error("threshold %d is out of range (0 to 256)" % threshold)
        error.status = 13
        raise error
    return width, threshold


def _check_picture_settings(
    *, width: Optional[int] = None, threshold: int = 128, dither: str = "none",
    invert: bool = False
) -> None:
    """Holds the settings of from_picture() against the library alone,
    raising what from_picture() would raise for them: a picture of 65535 x
    1 grey pixels goes through, whose height stays 1 at any width."""
    out_width, threshold = _settings(width, threshold, dither)
    _rasttools.picture_bitmap(bytes(65535), 65535, 1, 1, _STRAIGHT, out_width, threshold, dither,
                              bool(invert), 0)


def from_picture(
    picture: Any,
    *,
    width: Optional[int] = None,
    threshold: int = 128,
    dither: str = "none",
    invert: bool = False,
) -> bytes:
    """The plain bitmap file (header and rows) of a picture in one bit a
    pixel, by the library's picture path (the same bits as rastpicture, the
    web page and the npm package give): the grey of each pixel, alpha over
    white; resampled to `width` pixels across (None: the picture's own
    width), the height by the picture's aspect, by one integer area
    average; white where the grey is at least `threshold` (0 to 256), by
    the dithering `dither` ("none", "floyd-steinberg", "bayer4",
    "bayer8"); `invert` swaps white and black. pack() of the result is the
    PCX file.

    picture: a Pillow image of any mode, or a numpy uint8 array of shape
    (height, width) or (height, width, channels) with channels 1 (grey),
    2 (grey, alpha), 3 (RGB) or 4 (RGBA), unpremultiplied. A Pillow image
    is taken as its mode holds it:
      L, LA, RGB, RGBA    as they are;
      L, RGB with a transparent colour (info["transparency"]): LA, RGBA,
                          that colour transparent;
      La, RGBa            (premultiplied) unpremultiplied, each colour
                          channel (255 v + a div 2) div a, at most 255;
      1                   L (255 white);
      P                   RGBA when it has transparency or an RGBA
                          palette, else RGB; PA: RGBA;
      I, I;16, I;16L, I;16B
                          grey levels 0 to 65535, as a 16-bit PNG or TIFF
                          opens: (v + 128) div 257, clipped to 0 to 255;
      F                   grey levels 0.0 to 255.0: floor(v + 0.5),
                          clipped, NaN 0;
      any other (CMYK, YCbCr, LAB, HSV, RGBX, ...): Pillow's conversion
                          to RGB.
    A multi-frame image gives its current frame. An image whose EXIF data
    gives an orientation (a camera's JPEG, a PNG or TIFF with one) is
    turned upright first, as PIL.ImageOps.exif_transpose() turns it and as
    the page's browser does as it decodes it; an image exif_transpose() has
    turned already carries no orientation and is not turned again (one
    turned by other means keeps its EXIF data, and its tag), an EXIF block
    that Pillow cannot read counts as none, and an array has none. The
    conversions and the turn run a strip of rows at a time, so no second
    copy of the whole picture is made; an array is read where it lies (a
    copy is made only of one that is not C-contiguous).

    Refusals raise rasttools.Error with the library's sentence and status:
    "threshold 257 is out of range (0 to 256)", "no dithering called
    blue", "width 0 is out of range (1 to 65535)", "width 70000 of the
    picture is out of range (1 to 65535)"; an array of another dtype
    TypeError, of another shape rasttools.Error (status None); an object
    that is neither TypeError.
    """
    out_width, threshold = _settings(width, threshold, dither)
    invert = bool(invert)
    pil = _sys.modules.get("PIL.Image")
    if pil is not None and isinstance(picture, pil.Image):
        picture.load()
        mode, channels, form = _pillow_form(picture)
        stored_width, stored_height = picture.size
        turn, lie = _ORIENTATIONS.get(_orientation(picture), (None, "rows"))
        if lie.startswith("columns"):
            picture_width, picture_height = stored_height, stored_width
        else:
            picture_width, picture_height = stored_width, stored_height
        in_row = max(1, picture_width * (4 if form in (_LEVELS16, _FLOAT) else channels))

        def strip(first: int, count: int) -> bytes:
            # The upright picture's rows first to first + count - 1: a band
            # of the picture as stored, converted, then turned.
            end = first + count
            box = {
                "rows": (0, first, stored_width, end),
                "rows up": (0, stored_height - end, stored_width, stored_height - first),
                "columns": (first, 0, end, stored_height),
                "columns back": (stored_width - end, 0, stored_width - first, stored_height),
            }[lie]
            part = picture.crop(box)
            if mode is not None:
                part = part.convert(mode)
            return (part if turn is None else part.transpose(turn)).tobytes()

        return _rasttools.picture_bitmap(
            strip, picture_width, picture_height, channels, form, out_width, threshold, dither,
            invert, max(1, _STRIP_BYTES // in_row))
    numpy = _sys.modules.get("numpy")
    if numpy is not None and isinstance(picture, numpy.ndarray):
        if picture.dtype != numpy.uint8:
            raise TypeError(
                "a picture array must be numpy.uint8 (8 bits a channel), not %s" % picture.dtype)
        if picture.ndim == 2:
            channels = 1
        elif picture.ndim == 3 and 1 <= picture.shape[2] <= 4:
            channels = picture.shape[2]
        else:
            raise _picture_error(
                "a picture array has the shape (height, width) or (height, width, channels)"
                " with channels 1 to 4, not %s" % (picture.shape,))
        pixels = numpy.ascontiguousarray(picture)
        return _rasttools.picture_bitmap(
            pixels, picture.shape[1], picture.shape[0], channels, _STRAIGHT, out_width,
            threshold, dither, invert, 0)
    raise TypeError(
        "from_picture takes a Pillow image or a numpy uint8 array, not " + type(picture).__name__)
