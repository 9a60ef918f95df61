// The npm package against the programs: every call on the same files as
// rastpack, rastcrop and rastinfo, byte for byte, through the package as
// `npm pack` made it and installed under node_modules (so its "exports"
// and "files" are what is tried), from import and from require().
//
//   RASTTOOLS_INSTALL=DIR  a folder whose node_modules/rasttools is the package
//   RASTPACK, RASTCROP, RASTINFO  the programs of a native build
//   RASTSTRERROR  a native program printing "STATUS TEXT" for each failure
//                 (tests/npm/strerror.c), the C interface's messages
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const need = ['RASTTOOLS_INSTALL', 'RASTPACK', 'RASTCROP', 'RASTINFO', 'RASTSTRERROR'];
const missing = need.filter((k) => !process.env[k]);
if (missing.length) throw new Error(`set ${missing.join(', ')}`);
const install = path.resolve(process.env.RASTTOOLS_INSTALL);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The package as a consumer finds it by its name.
const consumer = path.join(install, 'consumer.mjs');
writeFileSync(consumer, "export * from 'rasttools';\nexport { default } from 'rasttools';\n");
const esm = await import(pathToFileURL(consumer).href);
const cjs = await createRequire(path.join(install, 'consumer.cjs'))('rasttools').load();

// rast_strerror() of each status, from the native library.
const strerror = new Map(execFileSync(process.env.RASTSTRERROR).toString().trimEnd().split('\n')
  .map((line) => [Number(line.slice(0, line.indexOf(' '))), line.slice(line.indexOf(' ') + 1)]));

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
    // No bitmap header, named like a PCX file: a problem that only the name
    // brings.
    ['noheader.pcx', new Uint8Array([0x55, 0xaa, 0x55, 0xaa])],
  ];
  for (const [name, data] of files) {
    const text = esm.inspect(data, { name });
    assert.equal(text.report, rastinfo(data, name), name);
    // The lines and the report come from one inspection of the file under
    // its name: the lines are the report's, behind "file: NAME".
    assert.deepEqual(text.lines.map(([k, v]) => `${k}: ${v}`), text.report.trimEnd().split('\n').slice(1), name);
    assert.equal(esm.inspect(data, { name, form: 'brief' }).report, rastinfo(data, name, ['--brief']), name);
    assert.equal(esm.inspect(data, { name, form: 'json' }).report, rastinfo(data, name, ['--json']), name);
  }
  const d = esm.inspect(damaged, { name: 'damaged.pcx' });
  assert.equal(d.format, 'PCX');
  assert.equal(d.consistent, false);
  assert.deepEqual(d.lines.at(-1), ['verdict', rastinfo(damaged, 'damaged.pcx').trimEnd().split('\n').at(-1).slice('verdict: '.length)]);
  assert.equal(esm.inspect(pcx).report.split('\n')[0], 'file: -');
});

// A RastError with the C interface's status and its text, word for word.
function failsWith(call, status, label) {
  assert.throws(call, (e) => {
    assert.ok(e instanceof esm.RastError, `${label}: ${e}`);
    assert.equal(e.status, status, label);
    assert.equal(e.message, strerror.get(status), label);
    return true;
  }, label);
}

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

test('bad input: the C interface\'s messages, as RastError', () => {
  const pcx = rastpack(bitmap(17, 200, 3));
  const notRle = new Uint8Array(pcx);
  notRle[2] = 0;
  const noLines = new Uint8Array(pcx);
  noLines[66] = noLines[67] = 0;
  const raw = new Uint8Array(10);
  const cases = [
    ['crop, encoding 0', () => esm.crop(notRle), 5],
    ['readRows, encoding 0', () => esm.readRows(notRle, 0, 1), 5],
    ['crop, 50 bytes', () => esm.crop(pcx.subarray(0, 50)), 4],
    ['readHeader, 3 bytes', () => esm.readHeader(new Uint8Array(3)), 4],
    ['readRows, 0 bytes per line', () => esm.readRows(noLines, 0, 1), 6],
    ['width 70000', () => esm.pack(raw, { width: 70000 }), 1],
    ['width -1', () => esm.pack(raw, { width: -1 }), 1],
    ['width 0', () => esm.pack(raw, { width: 0 }), 2],
    ['height 0', () => esm.pack(raw, { height: 0 }), 3],
    ['width 0 in the header', () => esm.pack(new Uint8Array([1, 0, 1, 0, 0, 0, 0, 0])), 2],
    // Beyond 32 bits: as a 64-bit long takes them, never reduced to one
    // that passes (2^32 + 8 is 8 modulo 2^32) nor to 10^9.
    ['width 2^32 + 8', () => esm.pack(raw, { width: 2 ** 32 + 8 }), 1],
    ['width 2^31', () => esm.pack(raw, { width: 2 ** 31 }), 1],
    ['width 10^9 + 1', () => esm.pack(raw, { width: 1e9 + 1 }), 1],
    ['width -(2^53 - 1)', () => esm.pack(raw, { width: -(2 ** 53 - 1) }), 1],
    ['height 2^32 + 200', () => esm.pack(raw, { height: 2 ** 32 + 200 }), 3],
    ['height 2^53 - 1', () => esm.pack(raw, { height: 2 ** 53 - 1 }), 3],
  ];
  for (const [label, call, status] of cases) failsWith(call, status, label);
  // A RastError is the same class from both entries.
  assert.throws(() => cjs.crop(notRle), esm.RastError);
  for (const bad of [() => esm.crop([1, 2, 3]), () => esm.pack(new Uint8Array(1), { width: 1.5 }),
    () => esm.pack(new Uint8Array(1), { width: '8' }), () => esm.pack(new Uint8Array(1), 8),
    () => esm.inspect(pcx, { form: 'xml' }), () => esm.inspect(pcx, { name: 7 }),
    () => esm.readRows(pcx, '1', 1), () => esm.readRows(pcx, 0, NaN), () => esm.readRows(pcx, 0, Infinity)]) {
    assert.throws(bad, TypeError);
  }
});

test('numbers as given: all rows for any count, a RangeError naming what no number holds', () => {
  const pcx = rastpack(bitmap(33, 1700, 6));
  const rows = 1700;
  // Never modulo 2^32: 2^32 is not 0 rows, 2^32 + 5 not 5.
  for (const count of [rows, 2 ** 32 - 1, 2 ** 32, 2 ** 32 + 5, 2 ** 53 - 1]) {
    for (const [label, calls] of [['import', esm], ['require', cjs]]) {
      assert.equal(calls.readRows(pcx, 0, count).count, rows, `${label} count ${count}`);
    }
    assert.equal(esm.readRows(pcx, 1690, count).count, 10, `from 1690, count ${count}`);
  }
  // A first row past 2^32 is past the file, not row 5.
  assert.equal(esm.readRows(pcx, 2 ** 32 + 5, 1).count, 0);
  const raw = new Uint8Array(10);
  const cases = [
    [() => esm.readRows(pcx, 0, -1), 'count -1'],
    [() => esm.readRows(pcx, -3, 1), 'first -3'],
    [() => esm.readRows(pcx, 2 ** 53, 1), 'first 9007199254740992'],
    [() => esm.readRows(pcx, 0, 2 ** 64), 'count 18446744073709552000'],
    [() => esm.pack(raw, { width: 2 ** 53 }), 'width 9007199254740992'],
    [() => esm.pack(raw, { height: -1e300 }), 'height -1e+300'],
  ];
  for (const [call, named] of cases) {
    assert.throws(call, (e) => e instanceof RangeError && e.message.startsWith(`${named} `), named);
  }
});

test('options: the object\'s own properties, never its prototype\'s', () => {
  const raw = bitmap(96, 24, 8, false);
  // Inherited options are not options: the defaults, 640 x 200.
  assert.deepEqual(esm.pack(raw, Object.create({ width: 96, height: 24, reverse: true })), rastpack(raw));
  assert.deepEqual(esm.pack(raw, Object.assign(Object.create({ width: 1 }), { width: 96, height: 24 })),
    rastpack(raw, ['-X96', '-Y24']));
  const pcx = rastpack(raw);
  for (const form of ['toString', 'constructor', '__proto__', 'hasOwnProperty', 'valueOf']) {
    assert.throws(() => esm.inspect(pcx, { form }), TypeError, form);
  }
  const inherited = esm.inspect(pcx, Object.create({ form: 'json', name: 'x.pcx' })).report;
  assert.equal(inherited, esm.inspect(pcx, { name: '-', form: 'text' }).report);
  assert.notEqual(inherited, esm.inspect(pcx, { name: 'x.pcx', form: 'json' }).report);
});

test('the messages the README and docs/web.md quote are the C interface\'s', () => {
  let quoted = 0;
  for (const doc of ['web/npm/README.md', 'docs/web.md']) {
    const text = readFileSync(path.join(repo, doc), 'utf8').replace(/\s+/g, ' ');
    // Each quote of a message is followed by its status.
    for (const [, message, status] of text.matchAll(/`([^`]+)` \(status (\d+)\)/g)) {
      assert.equal(message, strerror.get(Number(status)), `${doc}: status ${status}`);
      quoted++;
    }
  }
  assert.ok(quoted >= 4, `${quoted} quotes`);
});

test('the package: its types, its entries, nothing else', () => {
  const dir = path.join(install, 'node_modules', 'rasttools');
  const manifest = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
  assert.equal(manifest.name, 'rasttools');
  assert.equal(manifest.exports['.'].node.import.types, './index.d.mts');
  assert.equal(manifest.exports['.'].node.require.types, './index.d.cts');
  const types = readFileSync(path.join(dir, 'index.d.mts'), 'utf8');
  for (const name of ['pack', 'crop', 'inspect', 'readHeader', 'readRows', 'bitmapHeader', 'fromPicture', 'load', 'RastError']) {
    assert.match(types, new RegExp(`export (declare (const|function) ${name}\\b|\\{ ${name} \\})`), name);
    assert.ok(name in esm, name);
  }
  // The module the page runs, byte for byte.
  const site = process.env.RASTTOOLS_SITE;
  assert.ok(site, 'set RASTTOOLS_SITE');
  assert.deepEqual(readFileSync(path.join(dir, 'rasttools-core.wasm')), readFileSync(path.join(site, 'rasttools-core.wasm')));
  execFileSync(process.execPath, ['-e', "require('rasttools').load().then((r) => { if (typeof r.pack !== 'function') process.exit(3); })"],
    { cwd: install });
});
