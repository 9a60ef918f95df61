// From a picture to one bit a pixel, the same way in the page and in Node
// (tests/web/picture.test.mjs): the grey level of each decoded RGBA pixel,
// the threshold and dithering that make it white or black, the rows packed
// as a plain bitmap file holds them (1 is white, leftmost pixel in the top
// bit), and PBM files, which browsers do not decode. Only integers are
// used, so that the same pixels and the same settings give the same bits
// everywhere.
'use strict';

(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.RastPicture = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  // Grey of one pixel: the luma of Rec. 601, then composited over white by
  // its alpha, each step rounded to the nearest integer (halves up):
  //   y = (299 R + 587 G + 114 B + 500) div 1000
  //   grey = (A y + (255 - A) 255 + 127) div 255
  function greyLevels(rgba, width, height) {
    const n = width * height;
    const out = new Uint8Array(n);
    for (let i = 0, p = 0; i < n; i++, p += 4) {
      const y = Math.floor((299 * rgba[p] + 587 * rgba[p + 1] + 114 * rgba[p + 2] + 500) / 1000);
      const a = rgba[p + 3];
      out[i] = Math.floor((a * y + (255 - a) * 255 + 127) / 255);
    }
    return out;
  }

  // The ordered matrix of size n (a power of 2): M(2n) is built from M(n) as
  // [4M, 4M + 2; 4M + 3, 4M + 1].
  function bayer(n) {
    let m = [[0]];
    for (let size = 1; size < n; size *= 2) {
      const next = [];
      for (let y = 0; y < 2 * size; y++) {
        next.push([]);
        for (let x = 0; x < 2 * size; x++) {
          const base = 4 * m[y % size][x % size];
          next[y].push(base + [[0, 2], [3, 1]][Math.floor(y / size)][Math.floor(x / size)]);
        }
      }
      m = next;
    }
    return m;
  }

  const DITHERS = ['none', 'floyd-steinberg', 'bayer4', 'bayer8'];

  // One value a pixel, 1 white and 0 black. A pixel is white when its grey
  // level is at least the threshold (0 to 256); then:
  //   none: exactly that.
  //   floyd-steinberg: rows left to right, top to bottom; the pixel's level
  //     plus the error it was given is held against the threshold, and its
  //     error (that sum less 255 or 0) goes 7/16 right, 3/16 down left,
  //     5/16 down, 1/16 down right, each share rounded down.
  //   bayer4, bayer8: with N = n * n and M the matrix entry at (x mod n,
  //     y mod n), white when 2 N (grey - threshold) >= 255 (2 M + 1 - N).
  // invert swaps white and black at the end.
  function oneBit(grey, width, height, settings) {
    const threshold = settings.threshold;
    const dither = settings.dither || 'none';
    if (!Number.isInteger(threshold) || threshold < 0 || threshold > 256) {
      throw new RangeError(`threshold ${threshold} is out of range (0 to 256)`);
    }
    if (!DITHERS.includes(dither)) throw new RangeError(`no dithering called ${dither}`);
    const out = new Uint8Array(width * height);
    if (dither === 'none') {
      for (let i = 0; i < out.length; i++) out[i] = grey[i] >= threshold ? 1 : 0;
    } else if (dither === 'floyd-steinberg') {
      let here = new Int32Array(width + 2);  // errors for this row, at x + 1
      let below = new Int32Array(width + 2);
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const level = grey[y * width + x] + here[x + 1];
          const white = level >= threshold;
          out[y * width + x] = white ? 1 : 0;
          const err = level - (white ? 255 : 0);
          here[x + 2] += (err * 7) >> 4;
          below[x] += (err * 3) >> 4;
          below[x + 1] += (err * 5) >> 4;
          below[x + 2] += err >> 4;
        }
        [here, below] = [below, here];
        below.fill(0);
      }
    } else {
      const n = dither === 'bayer4' ? 4 : 8;
      const m = bayer(n);
      const N = n * n;
      for (let y = 0; y < height; y++) {
        const row = m[y % n];
        for (let x = 0; x < width; x++) {
          const i = y * width + x;
          out[i] = 2 * N * (grey[i] - threshold) >= 255 * (2 * row[x % n] + 1 - N) ? 1 : 0;
        }
      }
    }
    if (settings.invert) for (let i = 0; i < out.length; i++) out[i] ^= 1;
    return out;
  }

  // The rows of a plain bitmap: (width + 7) / 8 bytes each, the leftmost
  // pixel in the top bit, 1 white; the bits beyond the width are 0.
  function packRows(bits, width, height) {
    const rowBytes = (width + 7) >> 3;
    const out = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        if (bits[y * width + x]) out[y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
    return out;
  }

  // A plain bitmap file: the header that bitmapHeader(width, height) gives,
  // the codec's own writer of it (01 00 01 00, width, height, each 16 bits
  // little-endian; it throws for a size that no header holds), and the rows.
  function plainBitmap(bits, width, height, bitmapHeader) {
    const header = bitmapHeader(width, height);
    const rows = packRows(bits, width, height);
    const out = new Uint8Array(header.length + rows.length);
    out.set(header);
    out.set(rows, header.length);
    return out;
  }

  // ------------------------------------------------------------------ PBM

  class PbmError extends Error {}

  // A PBM file, plain (P1) or raw (P4): its first image, as grey levels (a
  // 1 bit in PBM is black: 0; a 0 bit white: 255).
  function decodePbm(bytes) {
    let at = 0;
    const space = (c) => c === 32 || c === 9 || c === 10 || c === 11 || c === 12 || c === 13;
    function skip() {
      for (;;) {
        while (at < bytes.length && space(bytes[at])) at++;
        if (bytes[at] !== 35) return;  // '#': a comment to the end of the line
        while (at < bytes.length && bytes[at] !== 10 && bytes[at] !== 13) at++;
      }
    }
    function number(what) {
      skip();
      const start = at;
      while (at < bytes.length && bytes[at] >= 48 && bytes[at] <= 57) at++;
      if (at === start) throw new PbmError(`PBM: no ${what}`);
      return Number(String.fromCharCode(...bytes.subarray(start, at)));
    }
    if (bytes[0] !== 80 || (bytes[1] !== 49 && bytes[1] !== 52)) throw new PbmError('not a PBM file (P1 or P4)');
    const raw = bytes[1] === 52;
    at = 2;
    const width = number('width');
    const height = number('height');
    if (width < 1 || height < 1) throw new PbmError(`PBM: a size of ${width} x ${height} holds no pixel`);
    const grey = new Uint8Array(width * height);
    if (raw) {
      if (!space(bytes[at])) throw new PbmError('PBM: no white space behind the height');
      at++;
      const rowBytes = (width + 7) >> 3;
      if (bytes.length - at < rowBytes * height) {
        throw new PbmError(`PBM: ${height} rows need ${rowBytes * height} bytes, the file holds ${bytes.length - at}`);
      }
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const bit = (bytes[at + y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
          grey[y * width + x] = bit ? 0 : 255;
        }
      }
    } else {
      for (let i = 0; i < grey.length; i++) {
        skip();
        if (bytes[at] !== 48 && bytes[at] !== 49) {
          throw new PbmError(`PBM: pixel ${i % width}, ${Math.floor(i / width)} is missing or not 0 or 1`);
        }
        grey[i] = bytes[at++] === 49 ? 0 : 255;
      }
    }
    return { width, height, grey };
  }

  // ------------------------------------------------------------- formats

  // The picture formats the page takes, by their first bytes: those the
  // browser decodes, and PBM, which the page decodes. null for anything else.
  function pictureFormat(bytes) {
    const starts = (sig, at = 0) => sig.every((b, i) => bytes[at + i] === b);
    if (starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'PNG';
    if (starts([0xff, 0xd8, 0xff])) return 'JPEG';
    if (starts([0x47, 0x49, 0x46, 0x38]) && (bytes[4] === 0x37 || bytes[4] === 0x39) && bytes[5] === 0x61) return 'GIF';
    if (starts([0x52, 0x49, 0x46, 0x46]) && starts([0x57, 0x45, 0x42, 0x50], 8)) return 'WebP';
    if (starts([0x42, 0x4d]) && bytes.length >= 26) return 'BMP';
    if (bytes[0] === 80 && (bytes[1] === 49 || bytes[1] === 52)) {
      const c = bytes[2];
      if (c === 32 || c === 9 || c === 10 || c === 13 || c === 35) return bytes[1] === 49 ? 'PBM (plain)' : 'PBM (raw)';
    }
    return null;
  }

  return { greyLevels, bayer, oneBit, packRows, plainBitmap, decodePbm, pictureFormat, PbmError, DITHERS };
});
