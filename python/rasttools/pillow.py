"""Pillow plugin of rasttools, registered by `import rasttools.pillow`.

Two formats:

"ICN", the plain 1-bit bitmap file with its 8-byte header (extension
.icn): Image.open() reads one as an image of mode "1", and image.save()
writes the bytes rastcrop writes for the same pixels. A file without the
header holds no size, so it is not taken for one. A 1 bit is white (255).

"RASTPCX", save only, chosen by name (image.save(f, format="RASTPCX")):
the run-length PCX file with its band table, byte for byte as rastpack
writes it. It has no extension of its own: ".pcx" and format="PCX" stay
Pillow's own PCX writer, and Image.open() of any PCX file stays Pillow's
PCX reader.

Both save only images of mode "1" (another mode: OSError, convert it
first). Opening honours Pillow's decompression-bomb limit
(Image.MAX_IMAGE_PIXELS), which Image.open() holds against the size the
header gives before any row is read.
"""

from typing import IO as _IO

from . import _install_hint
from . import crop as _crop
from . import pack as _pack

try:
    from PIL import Image as _Image
    from PIL import ImageFile as _ImageFile
except ModuleNotFoundError as _missing:
    raise _install_hint(_missing, "rasttools.pillow") from None

__all__ = ["FORMAT", "PCX_FORMAT", "EXTENSIONS", "IcnImageFile"]

FORMAT = "ICN"
PCX_FORMAT = "RASTPCX"
EXTENSIONS = [".icn"]

# The header: the marker (16-bit little-endian 1, 1), width, height.
_MARKER = b"\x01\x00\x01\x00"
_HEADER_SIZE = 8


def _accept(prefix: bytes) -> bool:
    """A plain bitmap file with its header: the marker and all 8 bytes."""
    return len(prefix) >= _HEADER_SIZE and prefix[:4] == _MARKER


class IcnImageFile(_ImageFile.ImageFile):
    """A plain bitmap file with its header, as an image of mode "1"."""

    format = FORMAT
    format_description = "plain 1-bit bitmap with its 8-byte header"

    def _open(self) -> None:
        header = self.fp.read(_HEADER_SIZE)
        if not _accept(header):
            raise SyntaxError("not a plain bitmap file with its header")
        width = int.from_bytes(header[4:6], "little")
        height = int.from_bytes(header[6:8], "little")
        # Pillow 10 made `mode` a property over `_mode`.
        if isinstance(getattr(_Image.Image, "mode", None), property):
            self._mode = "1"
        else:
            self.mode = "1"
        self._size = (width, height)
        # The rows are Pillow's raw "1" layout: eight pixels a byte, the
        # leftmost in the top bit, a 1 bit as 255, rows of (width + 7) // 8
        # bytes. An image without pixels has nothing to decode.
        self.tile = (
            [("raw", (0, 0, width, height), _HEADER_SIZE, ("1", (width + 7) // 8, 1))]
            if width and height
            else []
        )


def _mode_1(im: _Image.Image, format: str) -> None:
    if im.mode != "1":
        raise OSError(
            'cannot write mode %s as %s: convert it to mode "1" first, e.g. image.convert("1")'
            % (im.mode, format)
        )


def _save(im: _Image.Image, fp: _IO[bytes], filename: str) -> None:
    _mode_1(im, FORMAT)
    # rastcrop's bytes for these pixels: the file rastpack makes of them,
    # cropped back. The library refuses a size no header holds.
    fp.write(_crop(_pack(im)))


def _save_pcx(im: _Image.Image, fp: _IO[bytes], filename: str) -> None:
    _mode_1(im, PCX_FORMAT)
    fp.write(_pack(im))


_Image.register_open(FORMAT, IcnImageFile, _accept)
_Image.register_save(FORMAT, _save)
_Image.register_extensions(FORMAT, EXTENSIONS)
_Image.register_save(PCX_FORMAT, _save_pcx)
