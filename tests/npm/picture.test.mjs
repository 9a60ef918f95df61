// The package's picture call, fromPicture(): the shared table of small
// pictures with hand-worked bits (tests/pictures/cases.txt, the table every
// door of the library is held to), a semi-transparent picture under every
// dithering against the C interface's own bits, and the numbers and
// options as the package takes them.
//
//   RASTTOOLS_INSTALL=DIR  a folder whose node_modules/rasttools is the package
//   RASTPICTURE            tests/npm/picture.c, the C call, of a native build
//   RASTTOOLS_PICTURES=DIR where tests/web/alpha_picture.py wrote alpha.rgba and alpha.json
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const missing = ['RASTTOOLS_INSTALL', 'RASTPICTURE', 'RASTTOOLS_PICTURES'].filter((k) => !process.env[k]);
if (missing.length) throw new Error(`set ${missing.join(', ')}`);
const install = path.resolve(process.env.RASTTOOLS_INSTALL);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const consumer = path.join(install, 'picture-consumer.mjs');
writeFileSync(consumer, "export * from 'rasttools';\n");
const esm = await import(pathToFileURL(consumer).href);
const cjs = await createRequire(path.join(install, 'consumer.cjs'))('rasttools').load();

const work = mkdtempSync(path.join(tmpdir(), 'rasttools-picture-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// ------------------------------------------------------------ the table

// The table's format is stated at the top of the file: blocks of `case`,
// `picture`, `settings`, `pixels` lines, then `output` and `bits` lines or
// one `error` line, and `end`.
function readCases(text) {
  const cases = [];
  let c = null;
  for (const [n, raw] of text.split('\n').entries()) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const [key, ...rest] = line.split(/ +/);
    const where = `cases.txt line ${n + 1}`;
    if (key !== 'case' && !c) throw new Error(`${where}: ${key} outside a case`);
    if (key === 'case') c = { name: rest[0], pixels: [], bits: [] };
    else if (key === 'picture') [c.width, c.height, c.channels] = rest.map(Number);
    else if (key === 'settings') {
      const s = Object.fromEntries(rest.map((kv) => kv.split('=')));
      c.settings = {
        width: Number(s.width), height: Number(s.height), threshold: Number(s.threshold),
        dither: s.dither, invert: s.invert === '1',
      };
    } else if (key === 'pixels') c.pixels.push(...rest.map(Number));
    else if (key === 'output') [c.outWidth, c.outHeight] = rest.map(Number);
    else if (key === 'bits') c.bits.push(rest[0]);
    else if (key === 'error') c.error = line.replace(/^error +/, '');
    else if (key === 'end') {
      cases.push(c);
      c = null;
    } else throw new Error(`${where}: no line called ${key}`);
  }
  return cases;
}

// The plain bitmap file of rows of '0' and '1' characters: its header and
// the rows packed, the leftmost pixel in the top bit.
function bitmapFile(width, rows) {
  const rowBytes = (width + 7) >> 3;
  const out = new Uint8Array(8 + rowBytes * rows.length);
  out.set([1, 0, 1, 0, width & 255, width >> 8, rows.length & 255, rows.length >> 8]);
  rows.forEach((row, y) => {
    for (let x = 0; x < width; x++) if (row[x] === '1') out[8 + y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
  });
  return out;
}

const cases = readCases(readFileSync(path.join(repo, 'tests/pictures/cases.txt'), 'utf8'));

// The C interface's answer for the same pixels and settings: the bitmap
// file, or [status, sentence].
function cCall(pixels, width, height, channels, s) {
  const input = path.join(work, 'pixels.raw');
  const output = path.join(work, 'out.icn');
  writeFileSync(input, pixels);
  rmSync(output, { force: true });
  const r = spawnSync(process.env.RASTPICTURE, [input, width, height, channels, s.width, s.height,
    s.threshold, s.dither, s.invert ? 1 : 0, output].map(String), { encoding: 'utf8' });
  if (r.status === 0) return new Uint8Array(readFileSync(output));
  assert.equal(r.status, 3, r.stderr);
  const line = r.stdout.trimEnd();
  return [Number(line.slice(0, line.indexOf(' '))), line.slice(line.indexOf(' ') + 1)];
}

for (const [label, calls] of [['import', esm], ['require', cjs]]) {
  test(`${label}: the table's pictures give the table's bits, and its refusals in the library's words`, () => {
    let bits = 0;
    let refusals = 0;
    for (const c of cases) {
      const pixels = new Uint8Array(c.pixels);
      if (c.error === undefined) {
        assert.deepEqual(calls.fromPicture(pixels, c.width, c.height, c.channels, c.settings),
          bitmapFile(c.outWidth, c.bits), c.name);
        bits++;
      } else {
        const [status, sentence] = cCall(pixels, c.width, c.height, c.channels, c.settings);
        assert.throws(() => calls.fromPicture(pixels, c.width, c.height, c.channels, c.settings), (e) => {
          assert.ok(e instanceof esm.RastError, `${c.name}: ${e}`);
          assert.equal(e.message, c.error, c.name);
          assert.equal(e.status, status, c.name);
          // The C interface's sentence where it gives one (every refusal
          // but a wrong number of pixel bytes, which it names by status).
          if (status !== 16) assert.equal(sentence, c.error, c.name);
          return true;
        }, c.name);
        refusals++;
      }
    }
    assert.ok(bits >= 10 && refusals >= 3, `${bits} cases of bits, ${refusals} refusals`);
  });
}

// ---------------------------------------------- a semi-transparent picture

const pictures = process.env.RASTTOOLS_PICTURES;
const alpha = new Uint8Array(readFileSync(path.join(pictures, 'alpha.rgba')));
// Its size, and the settings the page tries too.
const ALPHA = JSON.parse(readFileSync(path.join(pictures, 'alpha.json'), 'utf8'));

test('a semi-transparent picture under every dithering: the C interface\'s bits', () => {
  assert.equal(alpha.length, ALPHA.width * ALPHA.height * 4);
  const seen = new Set();
  for (const s of ALPHA.settings) {
    const want = cCall(alpha, ALPHA.width, ALPHA.height, 4, s);
    assert.ok(want instanceof Uint8Array, JSON.stringify(want));
    const got = esm.fromPicture(alpha, ALPHA.width, ALPHA.height, 4, s);
    assert.deepEqual(got, want, JSON.stringify(s));
    assert.deepEqual(cjs.fromPicture(alpha, ALPHA.width, ALPHA.height, 4, s), want, JSON.stringify(s));
    seen.add(Buffer.from(got).toString('hex'));
  }
  // Every setting gives bits of its own: none of them is ignored.
  assert.equal(seen.size, ALPHA.settings.length);
  // A Uint8ClampedArray (ImageData's) is taken as the same bytes.
  const clamped = new Uint8ClampedArray(alpha);
  assert.deepEqual(esm.fromPicture(clamped, 90, 60, 4, ALPHA.settings[1]), esm.fromPicture(alpha, 90, 60, 4, ALPHA.settings[1]));
});

// ------------------------------------------------- numbers and options

test('fromPicture: numbers passed on as given, a RangeError naming what the call cannot take', () => {
  const grey = new Uint8Array([0, 255, 128, 7]);
  const s = (settings) => ({ threshold: 128, ...settings });
  // The library's refusals, in its sentences, with the C status (never a
  // number reduced modulo 2^32: 2^32 + 2 is not 2).
  const refusals = [
    [() => esm.fromPicture(grey, 2, 2, 1, s({ threshold: 257 })), 13, 'threshold 257 is out of range (0 to 256)'],
    [() => esm.fromPicture(grey, 2, 2, 1, s({ threshold: -1 })), 13, 'threshold -1 is out of range (0 to 256)'],
    [() => esm.fromPicture(grey, 2, 2, 1, s({ dither: 'blue' })), 14, 'no dithering called blue'],
    [() => esm.fromPicture(grey, 2, 2, 1, s({ width: 70000 })), 1, 'width 70000 is out of range (1 to 65535)'],
    [() => esm.fromPicture(grey, 2, 2, 5), 15, 'channels 5 is out of range (1 to 4)'],
    [() => esm.fromPicture(grey, 2, 2, 2), 16, 'the pixels are 4 bytes, not width x height x channels'],
    [() => esm.fromPicture(grey, 0, 2, 1), 2, 'width 0 of the picture is out of range (1 to 65535)'],
  ];
  for (const [call, status, message] of refusals) {
    assert.throws(call, (e) => e instanceof esm.RastError && e.status === status && e.message === message, message);
  }
  // A picture of 2^32 + 2 pixels across is refused as such.
  assert.throws(() => esm.fromPicture(grey, 2 ** 32 + 2, 1, 1), (e) => e instanceof RangeError
    && e.message.startsWith('width 4294967298 '));
  const named = [
    [() => esm.fromPicture(grey, -2, 2, 1), 'width -2 is negative'],
    [() => esm.fromPicture(grey, 2, 2, 1, { width: -1 }), 'options.width -1 is negative'],
    [() => esm.fromPicture(grey, 2, 2, 1, { height: 2 ** 32 }), 'options.height 4294967296 '],
    [() => esm.fromPicture(grey, 2, 2, 1, { threshold: 2 ** 31 }), 'threshold 2147483648 '],
    [() => esm.fromPicture(grey, 2, 2, 1, { threshold: 2 ** 53 }), 'threshold 9007199254740992 '],
  ];
  for (const [call, start] of named) {
    assert.throws(call, (e) => e instanceof RangeError && e.message.startsWith(start), start);
  }
  for (const bad of [() => esm.fromPicture([0, 1], 2, 1, 1), () => esm.fromPicture(grey, 2, 2, 1.5),
    () => esm.fromPicture(grey, '2', 2, 1), () => esm.fromPicture(grey, 2, 2, 1, { threshold: '9' }),
    () => esm.fromPicture(grey, 2, 2, 1, { dither: 4 }), () => esm.fromPicture(grey, 2, 2, 1, 'bayer4')]) {
    assert.throws(bad, TypeError);
  }
});

test('fromPicture: options are the object\'s own properties, with their defaults', () => {
  const ramp = new Uint8Array(64).map((_, i) => i * 4);
  const plain = esm.fromPicture(ramp, 8, 8, 1);
  assert.deepEqual(esm.fromPicture(ramp, 8, 8, 1, {}), plain);
  assert.deepEqual(esm.fromPicture(ramp, 8, 8, 1, { width: 0, height: 0, threshold: 128, dither: 'none', invert: false }), plain);
  // Inherited settings are not settings.
  assert.deepEqual(esm.fromPicture(ramp, 8, 8, 1, Object.create({ threshold: 3, dither: 'bayer8', invert: true, width: 3 })), plain);
  const own = { threshold: 3, dither: 'bayer8', invert: true, width: 3 };
  assert.notDeepEqual(esm.fromPicture(ramp, 8, 8, 1, own), plain);
  assert.deepEqual(esm.fromPicture(ramp, 8, 8, 1, Object.assign(Object.create({ threshold: 250 }), own)),
    esm.fromPicture(ramp, 8, 8, 1, own));
  for (const dither of ['toString', 'constructor', '__proto__']) {
    assert.throws(() => esm.fromPicture(ramp, 8, 8, 1, { dither }), (e) => e instanceof esm.RastError
      && e.message === `no dithering called ${dither}`, dither);
  }
});

test('the picture call\'s refusals that the README and docs/web.md quote are its own', () => {
  const grey = new Uint8Array(4);
  const calls = [
    [/^threshold (-?\d+) is out of range/, (v) => ({ threshold: Number(v) })],
    [/^no dithering called (\S+)$/, (v) => ({ dither: v })],
    [/^width (\d+) is out of range/, (v) => ({ width: Number(v) })],
  ];
  let quoted = 0;
  for (const doc of ['web/npm/README.md', 'docs/web.md']) {
    // The quotes in the prose, the fenced examples left out.
    const text = readFileSync(path.join(repo, doc), 'utf8').replace(/```[\s\S]*?```/g, '').replace(/\s+/g, ' ');
    for (const [, message] of text.matchAll(/`([^`]+)`/g)) {
      for (const [form, settings] of calls) {
        const m = message.match(form);
        if (!m) continue;
        assert.throws(() => esm.fromPicture(grey, 2, 2, 1, settings(m[1])), { message }, `${doc}: ${message}`);
        quoted++;
      }
    }
  }
  assert.ok(quoted >= 6, `${quoted} quotes`);
});
