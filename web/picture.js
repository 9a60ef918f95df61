// What the page itself must do with a picture, and nothing more: tell its
// format by its first bytes, decode PBM (which browsers do not decode), and
// read the pixels of every other format as the browser decodes them, as the
// file holds them: not premultiplied by alpha, no colour conversion. From
// those pixels to one bit a pixel (grey, resampling, threshold, dithering,
// the plain bitmap's rows) is the library's picture call, through the
// module (rt_picture in bindings.cpp), the same call that Node, Python and
// rastpicture make, so the same pixels and settings give the same bits.
'use strict';

(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.RastPicture = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  // ------------------------------------------------------------------ PBM

  class PbmError extends Error {}

  // A PBM file, plain (P1) or raw (P4): its first image, as grey levels (a
  // 1 bit in PBM is black: 0; a 0 bit white: 255), one byte a pixel as the
  // picture call takes grey pixels. It stays here rather than in the
  // library: the library's path starts from decoded pixels, as Python's
  // starts from Pillow's and the page's from the browser's.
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

  // ------------------------------------------------------------ pixels

  // A 2D canvas keeps its colour premultiplied by alpha, so a pixel that is
  // neither opaque nor transparent comes back rounded: (200, 30, 30, 9) as
  // (198, 28, 28, 9). A WebGL texture uploaded with premultiplication and
  // colour-space conversion off holds the decoded bytes as they are, and a
  // framebuffer over it reads them back. One context serves every picture
  // (a page may hold only a few at a time); it is made on first use.
  const DECODE = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };
  let gl;

  function webgl() {
    // A context the browser has taken back (a GPU reset) is made anew.
    if (gl && gl.isContextLost()) gl = undefined;
    if (gl === undefined) {
      gl = null;
      const canvas = document.createElement('canvas');
      const attributes = { premultipliedAlpha: false, antialias: false, depth: false, stencil: false };
      const context = canvas.getContext('webgl2', attributes) || canvas.getContext('webgl', attributes);
      if (context) {
        context.pixelStorei(context.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        context.pixelStorei(context.UNPACK_COLORSPACE_CONVERSION_WEBGL, context.NONE);
        context.pixelStorei(context.UNPACK_FLIP_Y_WEBGL, false);
        context.pixelStorei(context.PACK_ALIGNMENT, 1);
        const texture = context.createTexture();
        context.bindTexture(context.TEXTURE_2D, texture);
        context.bindFramebuffer(context.FRAMEBUFFER, context.createFramebuffer());
        context.framebufferTexture2D(context.FRAMEBUFFER, context.COLOR_ATTACHMENT0, context.TEXTURE_2D, texture, 0);
        gl = context;
      }
    }
    return gl;
  }

  // Tiles of at most `size` x `size` pixels, left to right, top to bottom.
  function* tiles(width, height, size) {
    for (let y = 0; y < height; y += size) {
      for (let x = 0; x < width; x += size) {
        yield [x, y, Math.min(size, width - x), Math.min(size, height - y)];
      }
    }
  }

  // Reads `bitmap` (an ImageBitmap made with DECODE) a tile at a time into
  // a texture and back; `put(x, y, w, h, rgba)` takes each tile's rows. False
  // when WebGL does not give the pixels back.
  async function readByWebgl(bitmap, put) {
    const g = webgl();
    if (!g) return false;
    const size = Math.min(g.getParameter(g.MAX_TEXTURE_SIZE), 4096);
    for (const [x, y, w, h] of tiles(bitmap.width, bitmap.height, size)) {
      const whole = w === bitmap.width && h === bitmap.height;
      const part = whole ? bitmap : await createImageBitmap(bitmap, x, y, w, h, DECODE);
      g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, part);
      if (!whole) part.close();
      if (g.checkFramebufferStatus(g.FRAMEBUFFER) !== g.FRAMEBUFFER_COMPLETE) return false;
      const rgba = new Uint8Array(w * h * 4);
      g.readPixels(0, 0, w, h, g.RGBA, g.UNSIGNED_BYTE, rgba);
      if (g.getError() !== g.NO_ERROR) return false;
      put(x, y, w, h, rgba);
    }
    return true;
  }

  // Without WebGL: a 2D canvas, whose pixels are exact where alpha is 255
  // or 0 (then the colour does not count) and rounded in between.
  function readByCanvas(bitmap, put) {
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const c = canvas.getContext('2d', { willReadFrequently: true });
    c.drawImage(bitmap, 0, 0);
    put(0, 0, bitmap.width, bitmap.height, c.getImageData(0, 0, bitmap.width, bitmap.height).data);
  }

  // Decodes a picture the browser takes (a Blob or its bytes) and reads its
  // RGBA pixels, rows top to bottom. `place(width, height)` is called once
  // the size is known and gives `put(x, y, w, h, rgba)`, which takes the
  // pixels a rectangle at a time (a tile's rows, w * 4 bytes each), or
  // throws to stop. Gives { bitmap, exact }: the decoded ImageBitmap, for
  // the caller to show and close, and whether the pixels are the file's
  // (false: read from a 2D canvas, partly transparent pixels rounded).
  async function readPixels(data, place) {
    const bitmap = await createImageBitmap(data instanceof Blob ? data : new Blob([data]), DECODE);
    try {
      const put = place(bitmap.width, bitmap.height);
      const exact = await readByWebgl(bitmap, put);
      if (!exact) readByCanvas(bitmap, put);
      return { bitmap, exact };
    } catch (e) {
      bitmap.close();
      throw e;
    }
  }

  return { decodePbm, pictureFormat, readPixels, PbmError };
});
