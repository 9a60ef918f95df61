// The calls of rasttools, the codec of rastpack, rastcrop and rastinfo: the
// types both entries share. What each entry exports is in index.d.mts
// (import: the calls themselves) and index.d.cts (require(): load()).

/** A failure of the library: `status` and `message` are the C interface's (`rast_strerror()`). */
export declare class RastError extends Error {
  name: 'RastError';
  /** 1 to 12, the C interface's status (RAST_E_WIDTH_OUT_OF_RANGE is 1). */
  status: number;
}

/** What rastpack's -X, -Y and -R say; a bitmap header's size replaces width and height. */
export interface PackOptions {
  /** Pixels, 1 to 65535; 640 when not given. */
  width?: number;
  /** Rows, 1 to 65535; 200 when not given. */
  height?: number;
  /** Invert every pixel (rastpack's -R). */
  reverse?: boolean;
}

export interface InspectOptions {
  /** The name the report shows (and whose extension is looked at); "-" when not given. */
  name?: string;
  /** rastinfo's block, its --brief line or its --json line. */
  form?: 'text' | 'brief' | 'json';
}

export interface Inspection {
  /** What rastinfo prints for the file, byte for byte. */
  report: string;
  /** "PCX" or "bitmap": how the file is read. */
  format: 'PCX' | 'bitmap';
  /** No problem found. */
  consistent: boolean;
  /** The report's lines behind "file: NAME", each as [key, value]. */
  lines: [string, string][];
}

export interface Band {
  index: number;
  firstRow: number;
  rows: number;
  /** Where its packets begin, from the start of the file. */
  offset: number;
  /** Packed bytes, as recorded. */
  size: number;
}

/** Every field of the 128-byte PCX header. */
export interface PcxHeader {
  manufacturer: number;
  version: number;
  encoding: number;
  bitsPerPixel: number;
  xmin: number;
  ymin: number;
  xmax: number;
  ymax: number;
  horizontalResolution: number;
  verticalResolution: number;
  palette: [number, number, number][];
  reserved: number;
  planes: number;
  bytesPerLine: number;
  paletteInfo: number;
  filler: number[];
  hasBandMarker: boolean;
  bandSlots: number[];
  bands: Band[];
  /** xmax - xmin + 1 and ymax - ymin + 1, modulo 65536, as rastcrop takes them. */
  width: number;
  height: number;
  /** (width + 7) / 8 */
  bytesPerRow: number;
}

export interface Rows {
  /** Bytes of each row: min(bytes per row, bytes per line). */
  rowBytes: number;
  /** Rows in `data`, the last one possibly cut short. */
  count: number;
  /** The row where decoding began (the start of a band). */
  startRow: number;
  data: Uint8Array;
}

/** The dithers of the picture call, by the page's names. */
export type Dither = 'none' | 'floyd-steinberg' | 'bayer4' | 'bayer8';

/** How a picture becomes one bit a pixel. */
export interface PictureOptions {
  /** Output pixels across, 1 to 65535; 0 or not given: the picture's width. */
  width?: number;
  /** Output rows, 1 to 65535; 0 or not given: from the width by the picture's aspect. */
  height?: number;
  /** 0 to 256: a pixel whose grey is at least this is white; 128 when not given. */
  threshold?: number;
  /** "none" when not given. */
  dither?: Dither;
  /** Swap white and black, last. */
  invert?: boolean;
}

export interface Rasttools {
  /** A plain bitmap file to the PCX file rastpack writes for it. */
  pack(bitmap: Uint8Array, options?: PackOptions): Uint8Array;
  /** A PCX file to the plain bitmap file rastcrop writes for it. */
  crop(pcx: Uint8Array): Uint8Array;
  /** rastinfo's report on any file. */
  inspect(file: Uint8Array, options?: InspectOptions): Inspection;
  /** The PCX header of the file's first 128 bytes. */
  readHeader(pcx: Uint8Array): PcxHeader;
  /** Rows first to first + count - 1 of a PCX file, found through its band table. */
  readRows(pcx: Uint8Array, first: number, count: number): Rows;
  /**
   * The 8-byte header of a plain bitmap file of width x height pixels (16-bit
   * little-endian 1, 1, width, height), as the library writes it; 1 to 65535 each.
   */
  bitmapHeader(width: number, height: number): Uint8Array;
  /**
   * Decoded pixels to the plain bitmap file (header and rows) of one bit a pixel:
   * `width` x `height` pixels of `channels` bytes each (1 grey, 2 grey and alpha,
   * 3 RGB, 4 RGBA; alpha not premultiplied), rows top to bottom. Grey is
   * (299 R + 587 G + 114 B + 500) div 1000, then over white by alpha; then the
   * resampling, threshold, dithering and invert of `options`.
   */
  fromPicture(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, channels: 1 | 2 | 3 | 4,
    options?: PictureOptions): Uint8Array;
}
