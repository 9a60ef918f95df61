// A bundler's entry (webpack, Rollup, Vite, esbuild): the module is an
// asset beside this file, fetched once on import.
//   import { pack } from 'rasttools';
import createRastModule from './rasttools-core.js';
import api from './api.cjs';

export const { RastError } = api;
let loading = null;

export function load() {
  if (!loading) {
    loading = fetch(new URL('./rasttools-core.wasm', import.meta.url))
      .then((response) => {
        if (!response.ok) throw new Error(`rasttools-core.wasm: ${response.status}`);
        return response.arrayBuffer();
      })
      .then((buffer) => createRastModule({ wasmBinary: new Uint8Array(buffer) }))
      .then(api.bind);
  }
  return loading;
}

const calls = await load();
export const { pack, crop, inspect, readHeader, readRows, bitmapHeader } = calls;
export default calls;
