// The npm package against the programs: every call on the same files as
// rastpack, rastcrop and rastinfo, byte for byte, through the package as
// `npm pack` made it and installed under node_modules (so its "exports"
// and "files" are what is tried), from import and from require().
//
//   RASTTOOLS_INSTALL=DIR  a folder whose node_modules/rasttools is the package
//   RASTPACK, RASTCROP, RASTINFO  the programs of a native build
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const need = ['RASTTOOLS_INSTALL', 'RASTPACK', 'RASTCROP', 'RASTINFO'];
const missing = need.filter((k) => !process.env[k]);
if (missing.length) throw new Error(`set ${missing.join(', ')}`);
const install = path.resolve(process.env.RASTTOOLS_INSTALL);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The package as a consumer finds it by its name.
const consumer = path.join(install, 'consumer.mjs');
writeFileSync(consumer, "export * from 'rasttools';\nexport { default } from 'rasttools';\n");
const esm = await import(pathToFileURL(consumer).href);
const cjs = await createRequire(path.join(install, 'consumer.cjs'))('rasttools').load();

const work = mkdtempSync(path.join(tmpdir(), 'rasttools-npm-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

let serial = 0;
function run(program, args, inputs) {
  const names = inputs.map((data) => {
    const name = path.join(work, `in${serial++}.bin`);
    writeFileSync(name, data);
    return name;
  });
  return { names, run: (extra) => spawnSync(process.env[program], [...args, ...names, ...extra], { cwd: work }) };
}

function rastpack(bitmap, options = []) {
  const out = path.join(work, `out${serial++}.pcx`);
  const r = run('RASTPACK', options, [bitmap]).run([out]);
  assert.equal(r.status, 0, r.stderr.toString());
  return new Uint8Array(readFileSync(out));
}

function rastcrop(pcx) {
  const out = path.join(work, `out${serial++}.icn`);
  const r = run('RASTCROP', [], [pcx]).run([out]);
  assert.equal(r.status, 0, r.stderr.toString());
  return new Uint8Array(readFileSync(out));
}

function rastinfo(file, name, options = []) {
  const at = path.join(work, name);
  writeFileSync(at, file);
  return spawnSync(process.env.RASTINFO, [...options, name], { cwd: work }).stdout.toString();
}

// ---------------------------------------------------------------- inputs

function bitmap(width, height, seed, header = true) {
  const rowBytes = (width + 7) >> 3;
  const rows = new Uint8Array(rowBytes * height);
  for (let i = 0; i < rows.length; i++) {
    const y = Math.floor(i / rowBytes);
    rows[i] = (y >> 3) % 3 === 0 ? 0xff : ((i * 7 + y * 13 + seed) & 255) * (y % 5 ? 1 : 0);
  }
  if (!header) return rows;
  const out = new Uint8Array(8 + rows.length);
  out.set([1, 0, 1, 0, width & 255, width >> 8, height & 255, height >> 8]);
  out.set(rows, 8);
  return out;
}

const sample = new Uint8Array(readFileSync(path.join(repo, 'examples/sample.icn')));
// Widths of every padding case and beyond one byte of bytes per row; heights
// inside one band, across several and past the 25 slots of the table.
const bitmaps = [
  ['sample.icn', sample],
  ['1 x 1', bitmap(1, 1, 1)],
  ['9 x 65', bitmap(9, 65, 2)],
  ['17 x 200', bitmap(17, 200, 3)],
  ['640 x 200', bitmap(640, 200, 4)],
  ['2100 x 70', bitmap(2100, 70, 5)],
  ['33 x 1700 (past the table)', bitmap(33, 1700, 6)],
  ['header only', bitmap(8, 4, 7).subarray(0, 8)],
];

for (const [label, calls] of [['import', esm], ['require', cjs]]) {
  test(`${label}: pack gives rastpack's bytes`, () => {
    for (const [name, data] of bitmaps) assert.deepEqual(calls.pack(data), rastpack(data), name);
    // No bitmap header: -X, -Y and -R as options.
    const raw = bitmap(96, 24, 8, false);
    assert.deepEqual(calls.pack(raw, { width: 96, height: 24, reverse: true }), rastpack(raw, ['-X96', '-Y24', '-R']));
    assert.deepEqual(calls.pack(raw, { width: 50, height: 7 }), rastpack(raw, ['-X50', '-Y7']));
    assert.deepEqual(calls.pack(raw), rastpack(raw));
  });
}

test('crop gives rastcrop\'s bytes, and readRows its rows', () => {
  for (const [name, data] of bitmaps) {
    const pcx = rastpack(data);
    const back = rastcrop(pcx);
    assert.deepEqual(esm.crop(pcx), back, name);
    const width = back[4] | back[5] << 8;
    const rowBytes = (width + 7) >> 3;
    const rows = (back.length - 8) / rowBytes;
    // A few rows from inside each band reached and across a band's edge.
    for (const [first, count] of [[0, 1], [63, 2], [64, 10], [rows - 1, 5], [rows + 3, 2]]) {
      const got = esm.readRows(pcx, first, count);
      const want = back.subarray(8 + Math.min(first, rows) * rowBytes, 8 + Math.min(first + count, rows) * rowBytes);
      assert.equal(got.rowBytes, rowBytes, name);
      assert.equal(got.count, Math.max(0, Math.min(count, rows - first)), `${name} ${first}`);
      assert.deepEqual(got.data, want, `${name} rows ${first} +${count}`);
      assert.equal(got.startRow % 64, 0);
    }
  }
});

test('readHeader: the fields as the file stores them, the bands as recorded', () => {
  const pcx = rastpack(bitmap(17, 200, 3));
  const h = cjs.readHeader(pcx);
  const u16 = (at) => pcx[at] | pcx[at + 1] << 8;
  assert.equal(h.manufacturer, 0x0a);
  assert.equal(h.encoding, 1);
  assert.equal(h.bitsPerPixel, 1);
  assert.deepEqual([h.xmin, h.ymin, h.xmax, h.ymax], [0, 0, 16, 199]);
  assert.deepEqual([h.width, h.height, h.bytesPerRow, h.bytesPerLine], [17, 200, 3, u16(66)]);
  assert.deepEqual(h.palette.slice(0, 2), [[0, 0, 0], [255, 255, 255]]);
  assert.equal(h.hasBandMarker, true);
  assert.equal(h.bandSlots.length, 25);
  assert.deepEqual(h.bandSlots, [...Array(25).keys()].map((k) => u16(78 + 2 * k)));
  // The three whole bands of 64 rows in 200 are recorded (the 8 rows
  // behind them fill no band); each begins where the one before ends.
  assert.deepEqual(h.bands.map((b) => [b.index, b.firstRow, b.size]),
    [0, 1, 2].map((k) => [k, 64 * k, u16(78 + 2 * k)]));
  h.bands.forEach((b, k) => assert.equal(b.offset, 128 + h.bandSlots.slice(0, k).reduce((a, v) => a + v, 0)));
});

test('inspect: rastinfo\'s report in each form', () => {
  const pcx = rastpack(bitmap(640, 200, 4));
  const damaged = new Uint8Array(pcx);
  damaged[80] += 3;  // band 1 recorded 3 bytes too large
  const files = [
    ['good.pcx', pcx],
    ['damaged.pcx', damaged],
    ['cut.pcx', pcx.subarray(0, 300)],
    ['sample.icn', sample],
    ['empty.icn', new Uint8Array(0)],
    ['picture.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0, 0, 13])],
  ];
  for (const [name, data] of files) {
    assert.equal(esm.inspect(data, { name }).report, rastinfo(data, name), name);
    assert.equal(esm.inspect(data, { name, form: 'brief' }).report, rastinfo(data, name, ['--brief']), name);
    assert.equal(esm.inspect(data, { name, form: 'json' }).report, rastinfo(data, name, ['--json']), name);
  }
  const d = esm.inspect(damaged, { name: 'damaged.pcx' });
  assert.equal(d.format, 'PCX');
  assert.equal(d.consistent, false);
  assert.deepEqual(d.lines.at(-1), ['verdict', rastinfo(damaged, 'damaged.pcx').trimEnd().split('\n').at(-1).slice('verdict: '.length)]);
  assert.equal(esm.inspect(pcx).report.split('\n')[0], 'file: -');
});

test('bitmapHeader: the header the library writes, and the sizes it refuses', () => {
  const sizes = [
    [1, 1, [1, 0, 1, 0, 1, 0, 1, 0]],
    [258, 513, [1, 0, 1, 0, 2, 1, 1, 2]],  // low byte first
    [65535, 65535, [1, 0, 1, 0, 255, 255, 255, 255]],
  ];
  for (const [width, height, bytes] of sizes) {
    assert.deepEqual(esm.bitmapHeader(width, height), new Uint8Array(bytes), `${width} x ${height}`);
    assert.deepEqual(cjs.bitmapHeader(width, height), new Uint8Array(bytes), `${width} x ${height}`);
  }
  // A file made with it is the one rastcrop gives back for its PCX file.
  const file = bitmap(17, 70, 9);
  const made = new Uint8Array(file.length);
  made.set(esm.bitmapHeader(17, 70));
  made.set(file.subarray(8), 8);
  assert.deepEqual(rastcrop(esm.pack(made)), file);
  // The texts of the C status and of Python's rasttools.Error.
  const cases = [
    [65536, 1, 'the width is out of range (1 to 65535)'],
    [-1, 1, 'the width is out of range (1 to 65535)'],
    [0, 1, 'the width is 0, out of range (1 to 65535)'],
    [1, 0, 'the height is out of range (1 to 65535)'],
    [1, 65536, 'the height is out of range (1 to 65535)'],
  ];
  for (const [width, height, message] of cases) {
    assert.throws(() => esm.bitmapHeader(width, height), (e) => e instanceof esm.RastError && e.message === message,
      `${width} x ${height}`);
  }
  assert.throws(() => esm.bitmapHeader(1.5, 1), TypeError);
});

test('bad input: the library\'s messages, as RastError', () => {
  const pcx = rastpack(bitmap(17, 200, 3));
  const notRle = new Uint8Array(pcx);
  notRle[2] = 0;
  const noLines = new Uint8Array(pcx);
  noLines[66] = noLines[67] = 0;
  const cases = [
    [() => esm.crop(notRle), 'the PCX data is not run-length encoded (encoding byte 0, not 1)'],
    [() => esm.readRows(notRle, 0, 1), 'the PCX data is not run-length encoded (encoding byte 0, not 1)'],
    [() => esm.crop(pcx.subarray(0, 50)), 'the PCX header is cut short: the input holds 50 of its 128 bytes'],
    [() => esm.readHeader(new Uint8Array(3)), 'the PCX header is cut short: the file holds 3 of its 128 bytes'],
    [() => esm.readRows(noLines, 0, 1), 'the PCX header gives 0 bytes per line: the data has no scan lines'],
    [() => esm.pack(new Uint8Array(10), { width: 70000 }), 'width 70000 is out of range (1 to 65535)'],
    [() => esm.pack(new Uint8Array(10), { height: 0 }), 'height 0 is out of range (1 to 65535)'],
    [() => esm.pack(new Uint8Array([1, 0, 1, 0, 0, 0, 0, 0])), 'width 0 in the bitmap header is out of range (1 to 65535)'],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (e) => e instanceof esm.RastError && e.message === message, message);
  }
  // A RastError is the same class from both entries.
  assert.throws(() => cjs.crop(notRle), esm.RastError);
  for (const bad of [() => esm.crop([1, 2, 3]), () => esm.pack(new Uint8Array(1), { width: 1.5 }),
    () => esm.inspect(pcx, { form: 'xml' }), () => esm.readRows(pcx, '1', 1)]) {
    assert.throws(bad, TypeError);
  }
  assert.throws(() => esm.readRows(pcx, -1, 1), RangeError);
});

test('the package: its types, its entries, nothing else', () => {
  const dir = path.join(install, 'node_modules', 'rasttools');
  const manifest = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
  assert.equal(manifest.name, 'rasttools');
  assert.equal(manifest.exports['.'].types, './index.d.ts');
  const types = readFileSync(path.join(dir, 'index.d.ts'), 'utf8');
  for (const name of ['pack', 'crop', 'inspect', 'readHeader', 'readRows', 'bitmapHeader', 'load', 'RastError']) {
    assert.match(types, new RegExp(`export declare (const|function|class) ${name}\\b`), name);
    assert.ok(name in esm, name);
  }
  // The module the page runs, byte for byte.
  const site = process.env.RASTTOOLS_SITE;
  assert.ok(site, 'set RASTTOOLS_SITE');
  assert.deepEqual(readFileSync(path.join(dir, 'rasttools-core.wasm')), readFileSync(path.join(site, 'rasttools-core.wasm')));
  execFileSync(process.execPath, ['-e', "require('rasttools').load().then((r) => { if (typeof r.pack !== 'function') process.exit(3); })"],
    { cwd: install });
});
