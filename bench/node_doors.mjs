#!/usr/bin/env node
// The npm package's pack() and crop() under Node from memory, pair by pair:
// the module with the WebAssembly SIMD tier against the module of the
// portable tier alone, and each against the C calls rast_pack and rast_crop
// from memory (bench/c_call_timer, a native process that times one call on
// request, the result freed).
//
//   taskset -c CPU node bench/node_doors.mjs --simd NPM_DIR --scalar NPM_DIR
//       --c-calls C_CALL_TIMER --images IMAGES [--pairs N]
//
// NPM_DIR is the package folder of a WebAssembly build (build-web/web/npm):
// one configured as .ci/web.sh does, one with -DRAST_WASM_SIMD=OFF.
// C_CALL_TIMER is bench/c_call_timer of a native Release build (-DRAST_BENCH=ON).
// IMAGES is the folder that `bench/make_images.py --large` wrote: the 33 MB
// images of 4064 x 65535 pixels, mixed, text and random. On each: pack (the
// bitmap file with its header) and crop (of what pack made).
//
// Before any clock runs, every door must give the C call's bytes. Two doors
// then run in turn (A B A B ..., the order swapped every pair, after two
// pairs of warm-up); each figure is the median of the pair-by-pair ratios
// A / B with its quartiles, beside the median times in ms; for the two
// modules also the largest ratio of any pair. The package's time is that
// of the call as a user makes it: the input copied into the module's
// memory, the call, the result copied out into a new Uint8Array.
// The last two columns time the SIMD module's call alone (rt_pack or
// rt_crop on input placed in its memory once, the result released unread),
// to tell the call from the package's copies.
// taskset pins Node and the timer it starts to the same processor. Prints
// a Markdown table; bench/results.md holds its figures. Nothing in the test
// suite is timed.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

const IMAGES = ['mixed', 'text', 'random'];
const CONVERSIONS = ['pack', 'crop'];

const { values: args } = parseArgs({
  options: {
    simd: { type: 'string' },
    scalar: { type: 'string' },
    'c-calls': { type: 'string' },
    images: { type: 'string' },
    pairs: { type: 'string', default: '21' },
  },
});
for (const name of ['simd', 'scalar', 'c-calls', 'images']) {
  if (!args[name]) {
    console.error(`node_doors.mjs: --${name} is missing`);
    process.exit(2);
  }
}
const pairs = Number(args.pairs);

async function loadPackage(dir) {
  const require = createRequire(path.resolve(dir, 'index.cjs'));
  return require(path.resolve(dir, 'index.cjs')).load();
}

// The package's module on its own, for the call without the package's
// copies: its input placed in the module's memory once, its result
// released unread.
async function loadModule(dir) {
  const require = createRequire(path.resolve(dir, 'index.cjs'));
  const createRastModule = require(path.resolve(dir, 'rasttools-core.js'));
  const m = await createRastModule({ wasmBinary: readFileSync(path.resolve(dir, 'rasttools-core.wasm')) });
  return (conversion, data) => {
    const p = m._malloc(data.length);
    m.HEAPU8.set(data, p);
    const convert = conversion === 'pack' ? () => m._rt_pack(p, data.length, 640, 200, 0)
      : () => m._rt_crop(p, data.length);
    return async () => {
      const start = performance.now();
      const r = convert();
      const status = m._rt_status(r);
      m._rt_release(r);
      const ms = performance.now() - start;
      if (status !== 0) throw new Error(`the module's ${conversion}: status ${status}`);
      return ms;
    };
  };
}

// The native timer: one request a line, one answer a line.
class CCalls {
  constructor(program) {
    this.child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.child.stdout })[Symbol.asyncIterator]();
  }
  async ask(request) {
    this.child.stdin.write(request + '\n');
    const { value, done } = await this.lines.next();
    if (done || value.startsWith('error')) throw new Error(`c_call_timer: ${request}: ${value}`);
    return value.split(' ').map(Number);
  }
  // The milliseconds of one call.
  async time(conversion, file) {
    return (await this.ask(`time ${conversion} ${file}`))[0];
  }
  async write(conversion, file, target) {
    await this.ask(`write ${conversion} ${file} ${target}`);
    return readFileSync(target);
  }
  close() {
    this.child.stdin.end();
  }
}

function quartiles(values) {
  const v = [...values].sort((a, b) => a - b);
  // As Python's statistics.quantiles(method="inclusive") gives them.
  const at = (q) => {
    const x = q * (v.length - 1);
    const i = Math.floor(x);
    return i + 1 < v.length ? v[i] + (v[i + 1] - v[i]) * (x - i) : v[i];
  };
  return [at(0.5), at(0.25), at(0.75)];
}

// (median a / b, q1, q3, median ms of a, of b, the largest a / b); each
// door is an async function giving its own milliseconds.
async function inPairs(a, b) {
  const ratios = [];
  const aMs = [];
  const bMs = [];
  for (let k = 0; k < pairs + 2; ++k) {
    const order = k % 2 === 0 ? [['a', a], ['b', b]] : [['b', b], ['a', a]];
    const t = {};
    for (const [name, run] of order) t[name] = await run();
    if (k >= 2) {
      ratios.push(t.a / t.b);
      aMs.push(t.a);
      bMs.push(t.b);
    }
  }
  return [...quartiles(ratios), quartiles(aMs)[0], quartiles(bMs)[0], Math.max(...ratios)];
}

function timed(fn) {
  return async () => {
    const start = performance.now();
    fn();
    return performance.now() - start;
  };
}

const ratio = (r) => `${r[0].toFixed(2)} (${r[1].toFixed(2)}-${r[2].toFixed(2)})`;

function sameBytes(got, want, what) {
  if (Buffer.compare(Buffer.from(got.buffer, got.byteOffset, got.length), want) !== 0)
    throw new Error(`${what}: other bytes than the C call's`);
}

async function main() {
  const simd = await loadPackage(args.simd);
  const scalar = await loadPackage(args.scalar);
  const simdCall = await loadModule(args.simd);
  const cCalls = new CCalls(args['c-calls']);
  const scratch = mkdtempSync(path.join(tmpdir(), 'node-doors-'));
  const commit = execFileSync('git', ['-C', path.dirname(new URL(import.meta.url).pathname),
    'rev-parse', '--short', 'HEAD']).toString().trim();
  const cpus = readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(.*)$/m)[1];
  const started = `${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC on commit ` +
    `${commit}, Node ${process.versions.node}, processors ${cpus}, load average ` +
    `${loadavg().map((x) => x.toFixed(2)).join(' ')} at the start`;
  const rows = [];
  try {
    for (const image of IMAGES) {
      const icnPath = path.join(args.images, `big_${image}.icn`);
      const pcxPath = path.join(scratch, `${image}.pcx`);
      const icn = readFileSync(icnPath);
      const pcx = await cCalls.write('pack', icnPath, pcxPath);
      const inputs = { pack: [icn, icnPath], crop: [pcx, pcxPath] };
      for (const conversion of CONVERSIONS) {
        console.error(image, conversion);
        const [data, file] = inputs[conversion];
        const want = await cCalls.write(conversion, file, path.join(scratch, 'out'));
        sameBytes(simd[conversion](data), want, `${image} ${conversion}, the SIMD module`);
        sameBytes(scalar[conversion](data), want, `${image} ${conversion}, the scalar module`);
        const simdDoor = timed(() => simd[conversion](data));
        const scalarDoor = timed(() => scalar[conversion](data));
        const cDoor = () => cCalls.time(conversion, file);
        const modules = await inPairs(simdDoor, scalarDoor);
        const simdC = await inPairs(simdDoor, cDoor);
        const scalarC = await inPairs(scalarDoor, cDoor);
        const callC = await inPairs(simdCall(conversion, data), cDoor);
        rows.push([image, conversion, modules[3].toFixed(1), modules[4].toFixed(1),
          `${ratio(modules)}, at most ${modules[5].toFixed(2)}`,
          simdC[4].toFixed(1), ratio(simdC), ratio(scalarC), callC[3].toFixed(1), ratio(callC)]);
      }
    }
  } finally {
    cCalls.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  console.log(`Measured ${started}; ${pairs} pairs each, the median of the pair-by-pair ratios ` +
    '(quartiles in brackets) and median times.');
  console.log();
  const head = ['image', 'conversion', 'SIMD module ms', 'scalar module ms', 'SIMD / scalar',
    'C call ms', 'SIMD / C call', 'scalar / C call', 'SIMD call alone ms',
    'SIMD call alone / C call'];
  console.log(`| ${head.join(' | ')} |`);
  console.log(`|${'---|'.repeat(head.length)}`);
  for (const row of rows) console.log(`| ${row.join(' | ')} |`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
