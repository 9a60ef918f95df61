# Type hints of rasttools (the module's docstrings say what each call does).
import os
from dataclasses import dataclass
from typing import BinaryIO, Literal, Optional, Tuple, Union, overload

import numpy
import numpy.typing
import PIL.Image

Source = Union[bytes, bytearray, memoryview, str, os.PathLike[str], BinaryIO]
# An output path is a name as os takes it: str, bytes or os.PathLike.
Output = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], BinaryIO]
# What pack() takes besides a Source: a Pillow image of mode "1", a bool
# array (height, width) or a uint8 array (height, bytes per row) of packed rows.
Picture = Union[PIL.Image.Image, numpy.typing.NDArray[numpy.bool_], numpy.typing.NDArray[numpy.uint8]]

__version__: str
__all__: list[str]

HEADER_SIZE: int
ROWS_PER_BAND: int

class Error(ValueError):
    # The C status; None for a picture refused before the library saw it,
    # and for an output refused as the programs refuse it.
    status: Optional[int]
    # For a refused output: the system's reason (an errno number) where it
    # gave one, and the output as given. None otherwise.
    errno: Optional[int]
    filename: Union[None, str, bytes, os.PathLike[str], os.PathLike[bytes]]

def library_version() -> Tuple[int, int, int]: ...
@overload
def pack(
    data: Union[Source, Picture],
    width: Optional[int] = ...,
    height: Optional[int] = ...,
    reverse: bool = ...,
    *,
    white: bool = ...,
    output: None = ...,
) -> bytes: ...
@overload
def pack(
    data: Union[Source, Picture],
    width: Optional[int] = ...,
    height: Optional[int] = ...,
    reverse: bool = ...,
    *,
    white: bool = ...,
    output: Output,
) -> None: ...
@overload
def crop(data: Source, *, output: None = ...) -> bytes: ...
@overload
def crop(data: Source, *, output: Output) -> None: ...
def bitmap_header(width: int, height: int) -> bytes: ...
# A picture from_picture() takes: a Pillow image of any mode (turned upright
# by its EXIF orientation, as ImageOps.exif_transpose() turns it), or a uint8
# array (height, width) or (height, width, channels) with channels 1 to 4.
def from_picture(
    picture: Union[PIL.Image.Image, numpy.typing.NDArray[numpy.uint8]],
    *,
    width: Optional[int] = ...,
    threshold: int = ...,
    dither: str = ...,  # "none", "floyd-steinberg", "bayer4" or "bayer8"
    invert: bool = ...,
) -> bytes: ...
@dataclass(frozen=True)
class Band:
    index: int
    first_row: int
    rows: int
    offset: int
    size: int

@dataclass(frozen=True)
class Header:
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

def read_header(source: Source) -> Header: ...
@dataclass(frozen=True)
class BandEntry:
    band: Band
    found_size: int
    complete: bool
    last_line_cut: bool
    matches: bool

@dataclass(frozen=True)
class BandCheck:
    has_table: bool
    bands: Tuple[BandEntry, ...]
    first_mismatch: int
    consistent: bool
    packed_bytes: int
    decoded_bytes: int
    scan_lines: int
    cut_line_bytes: int
    ends_inside_packet: bool

def check(source: Source) -> BandCheck: ...
@dataclass(frozen=True)
class Finding:
    kind: str
    key: str
    text: str

@dataclass(frozen=True)
class Inspection:
    format: str
    readable: bool
    file_bytes: int
    findings: Tuple[Finding, ...]
    @property
    def problems(self) -> Tuple[Finding, ...]: ...
    @property
    def notes(self) -> Tuple[Finding, ...]: ...
    @property
    def ok(self) -> bool: ...

def inspect(source: Source, name: Optional[str] = ...) -> Inspection: ...
def report(
    source: Source, form: Literal["text", "brief", "json"] = ..., name: Optional[str] = ...
) -> str: ...
def read_rows(
    source: Source, first: int, count: int, *, as_bits: bool = ...
) -> numpy.typing.NDArray[numpy.uint8] | numpy.typing.NDArray[numpy.bool_]: ...
def to_image(source: Source, *, white: bool = ...) -> PIL.Image.Image: ...
@overload
def to_array(
    source: Source, *, as_bits: Literal[False] = ..., white: bool = ...
) -> numpy.typing.NDArray[numpy.uint8]: ...
@overload
def to_array(
    source: Source, *, as_bits: Literal[True], white: bool = ...
) -> numpy.typing.NDArray[numpy.bool_]: ...
