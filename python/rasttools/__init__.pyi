# Type hints of rasttools (the module's docstrings say what each call does).
import os
from dataclasses import dataclass
from typing import BinaryIO, Literal, Optional, Tuple, Union, overload

import numpy
import numpy.typing

Source = Union[bytes, bytearray, memoryview, str, os.PathLike[str], BinaryIO]
Output = Union[str, os.PathLike[str], BinaryIO]

HEADER_SIZE: int
ROWS_PER_BAND: int

class Error(ValueError):
    status: int

def library_version() -> Tuple[int, int, int]: ...
@overload
def pack(
    data: Source, width: int = ..., height: int = ..., reverse: bool = ..., *, output: None = ...
) -> bytes: ...
@overload
def pack(
    data: Source, width: int = ..., height: int = ..., reverse: bool = ..., *, output: Output
) -> None: ...
@overload
def crop(data: Source, *, output: None = ...) -> bytes: ...
@overload
def crop(data: Source, *, output: Output) -> None: ...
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
