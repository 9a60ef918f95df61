// The package's types against what it does: tsc (module nodenext, strict)
// compiles an ES module and a CommonJS file that use every call, both run
// and give rastpack's bytes; a CommonJS file that imports a call require()
// does not give is refused.
//
//   RASTTOOLS_INSTALL=DIR  a folder whose node_modules/rasttools is the package
//   RASTTOOLS_JS_TOOLS=DIR a folder whose node_modules/.bin holds tsc
//   RASTPACK               rastpack of a native build
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const missing = ['RASTTOOLS_INSTALL', 'RASTTOOLS_JS_TOOLS', 'RASTPACK'].filter((k) => !process.env[k]);
if (missing.length) throw new Error(`set ${missing.join(', ')}`);
const here = path.join(path.dirname(fileURLToPath(import.meta.url)), 'types');
const tsc = path.resolve(process.env.RASTTOOLS_JS_TOOLS, 'node_modules/.bin/tsc');

// A project beside the installed package: its own folder, so that
// node_modules/rasttools is found as a user's project finds it.
const project = mkdtempSync(path.join(path.resolve(process.env.RASTTOOLS_INSTALL), 'types-'));
process.on('exit', () => rmSync(project, { recursive: true, force: true }));
mkdirSync(path.join(project, 'src'));
for (const file of ['esm.mts', 'cjs.cts', 'wrong.cts']) copyFileSync(path.join(here, file), path.join(project, 'src', file));
writeFileSync(path.join(project, 'package.json'), '{ "type": "commonjs" }\n');
const config = (files) => JSON.stringify({
  compilerOptions: { module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', strict: true, outDir: 'out', types: [] },
  files,
});

function rastpack(bitmap) {
  const dir = mkdtempSync(path.join(project, 'pack-'));
  writeFileSync(path.join(dir, 'in.icn'), bitmap);
  execFileSync(process.env.RASTPACK, ['in.icn', 'out.pcx'], { cwd: dir });
  return Array.from(readFileSync(path.join(dir, 'out.pcx')));
}

test('tsc: an ES module and a CommonJS file using every call compile, and run', () => {
  writeFileSync(path.join(project, 'tsconfig.json'), config(['src/esm.mts', 'src/cjs.cts']));
  const r = spawnSync(tsc, ['-p', project], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const bitmap = new Uint8Array([1, 0, 1, 0, 16, 0, 2, 0, 0xaa, 0xaa, 0x55, 0x55]);
  const want = rastpack(bitmap);
  for (const out of ['out/esm.mjs', 'out/cjs.cjs']) {
    const got = JSON.parse(execFileSync(process.execPath, [path.join(project, out)], { cwd: project, encoding: 'utf8' }));
    assert.deepEqual(got.pcx, want, out);
    assert.deepEqual(got.back, Array.from(bitmap), out);
    assert.equal(got.rows, 2, out);
    assert.equal(got.status, 4, out);  // RAST_E_HEADER_CUT_SHORT
    assert.equal(got.same, true, out);
    assert.match(got.brief, /^a\.pcx: /, out);
    // fromPicture, 4 x 2 to 16 dots across: 16 x 8 by the aspect.
    assert.deepEqual(got.picture, [1, 0, 1, 0, 16, 0, 8, 0], out);
  }
});

test('tsc: require() gives no pack, and the CommonJS types say so', () => {
  writeFileSync(path.join(project, 'tsconfig.json'), config(['src/wrong.cts']));
  const r = spawnSync(tsc, ['-p', project, '--noEmit'], { encoding: 'utf8' });
  assert.notEqual(r.status, 0);
  assert.match(r.stdout, /wrong\.cts.*has no exported member (named )?'pack'/, r.stdout);
});
