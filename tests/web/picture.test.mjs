// The picture module (web/picture.js) on fixed vectors worked out by hand:
// grey levels, each dithering, packing, PBM and the formats it names.
//
//   RASTTOOLS_INSTALL=DIR  a folder whose node_modules/rasttools is the package
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const P = require('../../web/picture.js');
// The header of a plain bitmap comes from the codec: the npm package under
// RASTTOOLS_INSTALL/node_modules, as .ci/web.sh installs it.
if (!process.env.RASTTOOLS_INSTALL) throw new Error('set RASTTOOLS_INSTALL');
const codec = await createRequire(path.join(path.resolve(process.env.RASTTOOLS_INSTALL), 'consumer.cjs'))('rasttools').load();

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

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
  ];
  const rgba = new Uint8Array(cases.flatMap(([c]) => c));
  assert.deepEqual([...P.greyLevels(rgba, cases.length, 1)], cases.map(([, g]) => g));
});

test('no dithering: white from the threshold up; invert swaps', () => {
  const grey = new Uint8Array([0, 127, 128, 129, 255]);
  const run = (threshold, invert) => [...P.oneBit(grey, 5, 1, { threshold, dither: 'none', invert })];
  assert.deepEqual(run(128, false), [0, 0, 1, 1, 1]);
  assert.deepEqual(run(128, true), [1, 1, 0, 0, 0]);
  assert.deepEqual(run(0, false), [1, 1, 1, 1, 1]);
  assert.deepEqual(run(256, false), [0, 0, 0, 0, 0]);
  assert.deepEqual(run(255, false), [0, 0, 0, 0, 1]);
  assert.throws(() => run(257, false), /threshold 257 is out of range/);
  assert.throws(() => P.oneBit(grey, 5, 1, { threshold: 1, dither: 'blue' }), /no dithering called blue/);
});

test('Floyd-Steinberg: the error goes right and down, each share rounded down', () => {
  // One row of 100s at 128: 100 black (error 100, 43 right), 143 white
  // (error -112, -49 right), 51 black (error 51, 22 right), 122 black.
  assert.deepEqual([...P.oneBit(new Uint8Array([100, 100, 100, 100]), 4, 1, { threshold: 128, dither: 'floyd-steinberg' })],
    [0, 1, 0, 0]);
  // Two rows of 2: (0,0) 100 black, error 100: 43 right, 18 below, 6 below
  // right. (1,0) 143 white, error -112: -21 down left (to (0,1)), -35 down.
  // (0,1) 100 + 18 - 21 = 97 black, error 97: 42 right. (1,1): 100 + 6 - 35
  // + 42 = 113 black.
  assert.deepEqual([...P.oneBit(new Uint8Array([100, 100, 100, 100]), 2, 2, { threshold: 128, dither: 'floyd-steinberg' })],
    [0, 1, 0, 0]);
  // Mid grey keeps half of the pixels white over a large area.
  const w = 64;
  const bits = P.oneBit(new Uint8Array(w * w).fill(128), w, w, { threshold: 128, dither: 'floyd-steinberg' });
  const white = bits.reduce((a, b) => a + b, 0);
  assert.ok(Math.abs(white - w * w / 2) < w, `${white} white of ${w * w}`);
});

test('ordered matrices: the classic 4 x 4, and 8 x 8 from it', () => {
  assert.deepEqual(P.bayer(4), [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]);
  const m8 = P.bayer(8);
  assert.deepEqual(m8[0], [0, 32, 8, 40, 2, 34, 10, 42]);
  assert.deepEqual([...m8.flat()].sort((a, b) => a - b), [...Array(64).keys()]);
  // Grey 128 at 128: entries 0 to 7 white, a checkerboard.
  assert.deepEqual([...P.oneBit(new Uint8Array(16).fill(128), 4, 4, { threshold: 128, dither: 'bayer4' })],
    [1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1]);
  // Grey 0 is all black and 255 all white at 128, for both sizes.
  for (const dither of ['bayer4', 'bayer8']) {
    assert.deepEqual([...P.oneBit(new Uint8Array(64).fill(0), 8, 8, { threshold: 128, dither })], Array(64).fill(0));
    assert.deepEqual([...P.oneBit(new Uint8Array(64).fill(255), 8, 8, { threshold: 128, dither })], Array(64).fill(1));
  }
  // Grey 64 at 128 in 4 x 4: 2 * 16 * -64 = -2048 >= 255 (2M - 15) for
  // 2M - 15 <= -8.03, M <= 3: four white, at entries 0 to 3.
  const quarter = P.oneBit(new Uint8Array(16).fill(64), 4, 4, { threshold: 128, dither: 'bayer4' });
  assert.deepEqual([...quarter], P.bayer(4).flat().map((m) => (m <= 3 ? 1 : 0)));
});

test('rows packed as a plain bitmap holds them, with its header', () => {
  // 10 x 2: row 0 white at 0, 7, 8, 9; row 1 white at 1.
  const bits = new Uint8Array(20);
  [0, 7, 8, 9, 11].forEach((i) => { bits[i] = 1; });
  assert.deepEqual([...P.plainBitmap(bits, 10, 2, codec.bitmapHeader)], [1, 0, 1, 0, 10, 0, 2, 0, 0x81, 0xc0, 0x40, 0x00]);
  // A size that no header holds: the codec's refusal, in its words.
  assert.throws(() => P.plainBitmap(new Uint8Array(0), 0, 1, codec.bitmapHeader), { message: 'the width is 0, out of range (1 to 65535)' });
  assert.throws(() => P.plainBitmap(new Uint8Array(65536), 65536, 1, codec.bitmapHeader), { message: 'the width is out of range (1 to 65535)' });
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
