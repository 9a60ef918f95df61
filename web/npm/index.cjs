'use strict';
// Node, require(): load() gives the calls once the module is compiled.
//   const { load } = require('rasttools');
//   const rt = await load();
//   const pcx = rt.pack(bitmap);
const fs = require('fs');
const path = require('path');
const createRastModule = require('./rasttools-core.js');
const { bind, RastError } = require('./api.cjs');

let loading = null;

function load() {
  if (!loading) {
    const wasmBinary = fs.readFileSync(path.join(__dirname, 'rasttools-core.wasm'));
    loading = createRastModule({ wasmBinary }).then(bind);
  }
  return loading;
}

module.exports = { load, RastError };
