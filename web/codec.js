// The codec: the library compiled to WebAssembly (rasttools-core.js and
// .wasm; its calls are in bindings.cpp), loaded once, and the calls the
// page makes on it. A file stays in the module's memory while it is open
// (placeFile, freeFile); every call's Result is read by results.js, the
// reader the npm package shares.
import { callWith, placeBytes, takeResult } from './results.js';

let m = null;

function base64Bytes(text) {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

export async function loadCodec() {
  // The one-file page carries the module inline; the served page loads it
  // from beside itself.
  const inline = document.getElementById('rast-wasm');
  let wasmBinary;
  if (inline) {
    wasmBinary = base64Bytes(inline.textContent.trim());
  } else {
    const response = await fetch('rasttools-core.wasm');
    if (!response.ok) throw new Error('rasttools-core.wasm: ' + response.status);
    wasmBinary = new Uint8Array(await response.arrayBuffer());
  }
  m = await createRastModule({ wasmBinary });
}

export const codecReady = () => m !== null;

// The bytes of the module's memory, for the tests' look at what a file costs.
export const moduleBytes = () => m.HEAPU8.length;

// A file copied into the module's memory: its address, or 0 when the
// memory cannot grow.
export const placeFile = (bytes) => placeBytes(m, bytes);
export const freeFile = (ptr) => m._free(ptr);
export const fileBytes = (ptr, size) => m.HEAPU8.subarray(ptr, ptr + size);

// Each call gives { status, error, text, bytes }, as results.js reads them.

const encoder = new TextEncoder();

// What the page shows of a file: rastinfo's lines for it under its name,
// and what the page draws from.
export const reportCall = (ptr, size, name) =>
  callWith(m, (p, n) => m._rt_report(ptr, size, p, n), [encoder.encode(name)]);

// Rows first to first + count - 1 of a PCX file, as rastcrop cuts them.
export const rowsCall = (ptr, size, first, count) => takeResult(m, m._rt_rows(ptr, size, first, count));

export const packCall = (ptr, size, width, height, invert) =>
  takeResult(m, m._rt_pack(ptr, size, width, height, invert ? 1 : 0));

export const cropCall = (ptr, size) => takeResult(m, m._rt_crop(ptr, size));

// A plain bitmap that is not among the open files (a picture's result),
// packed as rastpack packs it: the size from its header.
export const packBitmapCall = (bitmap) => callWith(m, m._rt_pack, [bitmap], 0, 0, 0);


// Room in the module's memory for a picture's decoded pixels: its address,
// or 0 when the memory cannot grow. Freed with freeFile().
export const placePixels = (size) => m._malloc(size);

// The library's picture call on pixels at `ptr` (width x height x channels
// bytes) with the page's settings: the plain bitmap file, and its size in
// the text.
export const pictureCall = (ptr, width, height, channels, s) =>
  callWith(m, (name, length) => m._rt_picture(ptr, width * height * channels, name, length, width, height,
    channels, s.width, 0, s.threshold, s.invert ? 1 : 0), [encoder.encode(s.dither)]);
