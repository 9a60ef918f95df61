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
}
