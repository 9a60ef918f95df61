// A bundler's entry (esbuild, Vite, webpack, Rollup) and a browser's: the
// module is inlined (rasttools-core-wasm.mjs holds it as base64, written
// when the package is built) and compiled on import, synchronously, so the
// entry needs neither an asset a bundler must copy nor a top-level await,
// and bundles at any bundler's default settings, as an IIFE too.
//   import { pack } from 'rasttools';
import createRastModule from './rasttools-core.js';
import api from './api.cjs';
import wasmBase64 from './rasttools-core-wasm.mjs';

export const { RastError } = api;

function compile() {
  const text = atob(wasmBase64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  const wasm = new WebAssembly.Module(bytes);
  const m = {
    // The module's own loader would fetch or read a file: it is handed the
    // instance instead, and the runtime starts before the call returns.
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(wasm, imports);
      receive(instance);
      return instance.exports;
    },
  };
  createRastModule(m);
  return api.bind(m);
}

const calls = compile();
const loaded = Promise.resolve(calls);

/** The calls, as index.cjs's load() gives them. */
export function load() {
  return loaded;
}

export const { pack, crop, inspect, readHeader, readRows, bitmapHeader, fromPicture } = calls;
export default calls;
