// The page's picture module (web/picture.js) on fixed vectors worked out
// by hand, PBM and the formats it names; and the vectors that held its
// former grey levels, dithers and packing, now through the library's
// picture call as the package gives it (fromPicture), which the page calls
// too.
//
//   RASTTOOLS_INSTALL=DIR  a folder whose node_modules/rasttools is the package
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const P = require('../../web/picture.js');
if (!process.env.RASTTOOLS_INSTALL) throw new Error('set RASTTOOLS_INSTALL');
const codec = await createRequire(path.join(path.resolve(process.env.RASTTOOLS_INSTALL), 'consumer.cjs'))('rasttools').load();

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

// One value a pixel, 1 white, of a picture through the library's call.
function oneBit(pixels, width, height, channels, settings) {
  const file = codec.fromPicture(new Uint8Array(pixels), width, height, channels, settings);
  const w = file[4] | file[5] << 8;
  const h = file[6] | file[7] << 8;
  const rowBytes = (w + 7) >> 3;
  const out = [];
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) out.push(file[8 + y * rowBytes + (x >> 3)] >> (7 - (x & 7)) & 1);
  }
  return out;
}
const greyBits = (grey, width, height, settings) => oneBit(grey, width, height, 1, settings);

test('grey levels: luma rounded, then alpha over white rounded', () => {
  const cases = [
    // R, G, B, A -> grey
    [[255, 0, 0, 255], 76],    // 76.245
    [[0, 255, 0, 255], 150],   // 149.685
    [[0, 0, 255, 255], 29],    // 29.07
    [[255, 255, 255, 255], 255],
    [[0, 0, 0, 255], 0],
    [[1, 1, 1, 255], 1],
    [[0, 0, 0, 0], 255],       // transparent is white, whatever its colour
    [[12, 200, 7, 0], 255],
    [[0, 0, 0, 128], 127],     // 127 * 255 / 255
    [[0, 0, 0, 1], 254],       // 254 * 255 / 255
    [[100, 100, 100, 51], 224], // (51 * 100 + 204 * 255 + 127) / 255 = 224.5 -> 224
    [[200, 30, 30, 9], 249],   // y 81 (not 79, as premultiplied (198, 28, 28) gives): (9 * 81 + 246 * 255 + 127) / 255 = 249.4
  ];
  // A pixel of grey g is white at threshold g and black at g + 1.
  const rgba = cases.flatMap(([c]) => c);
  const at = (t) => oneBit(rgba, cases.length, 1, 4, { threshold: t });
  for (const [i, [pixel, grey]] of cases.entries()) {
    assert.equal(oneBit(pixel, 1, 1, 4, { threshold: grey })[0], 1, `${pixel} at ${grey}`);
    if (grey < 255) assert.equal(oneBit(pixel, 1, 1, 4, { threshold: grey + 1 })[0], 0, `${pixel} at ${grey + 1}`);
    assert.equal(at(grey)[i], 1, `${pixel} in a row`);
  }
});

test('no dithering: white from the threshold up; invert swaps', () => {
  const grey = [0, 127, 128, 129, 255];
  const run = (threshold, invert) => greyBits(grey, 5, 1, { threshold, dither: 'none', invert });
  assert.deepEqual(run(128, false), [0, 0, 1, 1, 1]);
  assert.deepEqual(run(128, true), [1, 1, 0, 0, 0]);
  assert.deepEqual(run(0, false), [1, 1, 1, 1, 1]);
  assert.deepEqual(run(256, false), [0, 0, 0, 0, 0]);
  assert.deepEqual(run(255, false), [0, 0, 0, 0, 1]);
  assert.throws(() => run(257, false), { message: 'threshold 257 is out of range (0 to 256)' });
  assert.throws(() => greyBits(grey, 5, 1, { threshold: 1, dither: 'blue' }), { message: 'no dithering called blue' });
});

test('Floyd-Steinberg: the error goes right and down, each share rounded down', () => {
  // One row of 100s at 128: 100 black (error 100, 43 right), 143 white
  // (error -112, -49 right), 51 black (error 51, 22 right), 122 black.
  assert.deepEqual(greyBits([100, 100, 100, 100], 4, 1, { threshold: 128, dither: 'floyd-steinberg' }), [0, 1, 0, 0]);
  // Two rows of 2: (0,0) 100 black, error 100: 43 right, 18 below, 6 below
  // right. (1,0) 143 white, error -112: -21 down left (to (0,1)), -35 down.
  // (0,1) 100 + 18 - 21 = 97 black, error 97: 42 right. (1,1): 100 + 6 - 35
  // + 42 = 113 black.
  assert.deepEqual(greyBits([100, 100, 100, 100], 2, 2, { threshold: 128, dither: 'floyd-steinberg' }), [0, 1, 0, 0]);
  // Mid grey keeps half of the pixels white over a large area.
  const w = 64;
  const bits = greyBits(new Array(w * w).fill(128), w, w, { threshold: 128, dither: 'floyd-steinberg' });
  const white = bits.reduce((a, b) => a + b, 0);
  assert.ok(Math.abs(white - w * w / 2) < w, `${white} white of ${w * w}`);
});

// The classic 4 x 4 matrix, and the first row of the 8 x 8 made from it
// (M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1]).
const M4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]];
function bayer(n) {
  let m = [[0]];
  for (let size = 1; size < n; size *= 2) {
    m = [...Array(2 * size)].map((_, y) => [...Array(2 * size)].map((__, x) =>
      4 * m[y % size][x % size] + [[0, 2], [3, 1]][Math.floor(y / size)][Math.floor(x / size)]));
  }
  return m;
}

test('ordered matrices: the classic 4 x 4, and 8 x 8 from it', () => {
  assert.deepEqual(bayer(4), M4);
  assert.deepEqual(bayer(8)[0], [0, 32, 8, 40, 2, 34, 10, 42]);
  // The order in which the cells of an n x n block turn white as the grey
  // rises is the matrix's order: one picture n wide of blocks of grey 0,
  // 1, ..., 255 at threshold 128, each cell's first white block its rank.
  for (const n of [4, 8]) {
    const grey = [...Array(256 * n * n)].map((_, i) => Math.floor(i / (n * n)));
    const bits = greyBits(grey, n, 256 * n, { threshold: 128, dither: `bayer${n}` });
    const first = [...Array(n * n)].map((_, cell) => {
      const g = [...Array(256).keys()].find((level) => bits[level * n * n + cell] === 1);
      return g === undefined ? 256 : g;
    });
    const m = bayer(n).flat();
    for (let a = 0; a < n * n; a++) {
      for (let b = 0; b < n * n; b++) {
        if (m[a] < m[b]) assert.ok(first[a] < first[b], `bayer${n}: cell ${a} (${m[a]}) white at ${first[a]}, cell ${b} (${m[b]}) at ${first[b]}`);
      }
    }
    // ...and each cell, once white, stays white as the grey rises.
    for (let cell = 0; cell < n * n; cell++) {
      for (let level = first[cell]; level < 256; level++) assert.equal(bits[level * n * n + cell], 1);
    }
  }
  // Grey 128 at 128: entries 0 to 7 white, a checkerboard.
  assert.deepEqual(greyBits(new Array(16).fill(128), 4, 4, { threshold: 128, dither: 'bayer4' }),
    [1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1]);
  // Grey 0 is all black and 255 all white at 128, for both sizes.
  for (const dither of ['bayer4', 'bayer8']) {
    assert.deepEqual(greyBits(new Array(64).fill(0), 8, 8, { threshold: 128, dither }), Array(64).fill(0));
    assert.deepEqual(greyBits(new Array(64).fill(255), 8, 8, { threshold: 128, dither }), Array(64).fill(1));
  }
  // Grey 64 at 128 in 4 x 4: 2 * 16 * -64 = -2048 >= 255 (2M - 15) for
  // 2M - 15 <= -8.03, M <= 3: four white, at entries 0 to 3.
  assert.deepEqual(greyBits(new Array(16).fill(64), 4, 4, { threshold: 128, dither: 'bayer4' }),
    M4.flat().map((m) => (m <= 3 ? 1 : 0)));
});

test('rows packed as a plain bitmap holds them, with its header', () => {
  // 10 x 2: row 0 white at 0, 7, 8, 9; row 1 white at 1.
  const grey = new Array(20).fill(0);
  [0, 7, 8, 9, 11].forEach((i) => { grey[i] = 255; });
  assert.deepEqual([...codec.fromPicture(new Uint8Array(grey), 10, 2, 1)], [1, 0, 1, 0, 10, 0, 2, 0, 0x81, 0xc0, 0x40, 0x00]);
  // A size that no header holds: the library's refusal, in its words.
  assert.throws(() => codec.fromPicture(new Uint8Array(0), 0, 1, 1), { message: 'width 0 of the picture is out of range (1 to 65535)' });
  assert.throws(() => codec.fromPicture(new Uint8Array(65536), 65536, 1, 1), { message: 'width 65536 of the picture is out of range (1 to 65535)' });
});

test('PBM plain and raw, comments and their faults', () => {
  const plain = P.decodePbm(bytes('P1\n# a comment\n3 2\n1 0 1\n0 1 0\n'));
  assert.deepEqual(plain.width, 3);
  assert.deepEqual([...plain.grey], [0, 255, 0, 255, 0, 255]);
  // Plain PBM may run its digits together.
  assert.deepEqual([...P.decodePbm(bytes('P1 3 1 101')).grey], [0, 255, 0]);
  const raw = P.decodePbm(bytes('P4\n#c\n10 2\n\xC0\x40\x00\xFF'));
  assert.deepEqual([...raw.grey], [0, 0, 255, 255, 255, 255, 255, 255, 255, 0,
    255, 255, 255, 255, 255, 255, 255, 255, 0, 0]);
  const faults = [
    ['P2\n1 1\n1\n', /not a PBM file/],
    ['P1\n\n', /PBM: no width/],
    ['P1 3\n', /PBM: no height/],
    ['P1 0 1\n', /a size of 0 x 1 holds no pixel/],
    ['P1 2 1\n1 2', /pixel 1, 0 is missing or not 0 or 1/],
    ['P4 9 2\n\x00\x00\x00', /2 rows need 4 bytes, the file holds 3/],
  ];
  for (const [text, message] of faults) assert.throws(() => P.decodePbm(bytes(text)), message, text);
});

test('picture formats by their first bytes', () => {
  const cases = [
    ['\x89PNG\r\n\x1a\n....', 'PNG'],
    ['\xFF\xD8\xFF\xE0', 'JPEG'],
    ['GIF89a....', 'GIF'],
    ['GIF87a....', 'GIF'],
    ['RIFF\x10\x00\x00\x00WEBPVP8 ', 'WebP'],
    ['RIFF\x10\x00\x00\x00WAVEfmt ', null],
    ['BM' + '\x00'.repeat(30), 'BMP'],
    ['P1\n1 1\n1', 'PBM (plain)'],
    ['P4 1 1\n\x80', 'PBM (raw)'],
    ['P5\n1 1\n', null],
    ['\x0A\x05\x01\x01', null],  // PCX
    ['\x01\x00\x01\x00', null],  // plain bitmap
  ];
  for (const [text, format] of cases) assert.equal(P.pictureFormat(bytes(text)), format, JSON.stringify(text));
});
