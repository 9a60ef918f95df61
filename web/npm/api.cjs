'use strict';
// The package's calls over one instance of the codec's WebAssembly module
// (rasttools-core.js and .wasm, the module the page uses; its C functions
// are in web/bindings.cpp). Each call copies its input into the module's
// memory, makes one call and copies the result out, so nothing stays
// allocated between calls. A failure of the library is thrown as a
// RastError with the C interface's status and its text, word for word what
// rast_strerror() gives (and Python's rasttools.Error says). The module's
// results are read by results.cjs, the page's own reader (web/results.js).

const { callWith } = require('./results.cjs');

class RastError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'RastError';
    this.status = status;
  }
}

function bytesArgument(data, what) {
  if (!(data instanceof Uint8Array)) throw new TypeError(`${what} must be a Uint8Array`);
  return data;
}

// An integer as a JavaScript number holds it exactly, passed on as it is:
// the library says what is out of its range. Past 2^53 - 1 a number stands
// for many integers at once, so none of them is passed.
function integerArgument(value, what) {
  if (typeof value !== 'number' || !Number.isInteger(value)) throw new TypeError(`${what} must be an integer`);
  if (!Number.isSafeInteger(value)) {
    throw new RangeError(`${what} ${value} is beyond the integers a number holds exactly (-(2^53 - 1) to 2^53 - 1)`);
  }
  return value;
}

function rowArgument(value, what) {
  integerArgument(value, what);
  if (value < 0) throw new RangeError(`${what} ${value} is negative`);
  return value;
}

// The options a call takes, each read from the object itself (not its
// prototype), with its default where it is not there.
function optionsArgument(options, defaults) {
  if (options === undefined) return { ...defaults };
  if (options === null || typeof options !== 'object') throw new TypeError('options must be an object');
  const out = {};
  for (const key of Object.keys(defaults)) {
    out[key] = Object.prototype.hasOwnProperty.call(options, key) && options[key] !== undefined ? options[key] : defaults[key];
  }
  return out;
}

// The header's fields under the names JavaScript code uses.
const camel = (key) => key.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
function camelCase(value) {
  if (Array.isArray(value)) return value.map(camelCase);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [camel(k), camelCase(v)]));
  }
  return value;
}

const FORMS = new Map([['text', 0], ['brief', 1], ['json', 2]]);

function bind(m) {
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  // Runs one call on `inputs` placed in the module and reads its Result.
  function call(fn, inputs, ...rest) {
    const r = callWith(m, fn, inputs, ...rest);
    if (r.status) throw new RastError(r.error, r.status);
    return r;
  }

  function pack(bitmap, options) {
    bytesArgument(bitmap, 'bitmap');
    const { width, height, reverse } = optionsArgument(options, { width: 640, height: 200, reverse: false });
    integerArgument(width, 'width');
    integerArgument(height, 'height');
    return call(m._rt_pack, [bitmap], width, height, reverse ? 1 : 0).bytes;
  }

  function crop(pcx) {
    return call(m._rt_crop, [bytesArgument(pcx, 'pcx')]).bytes;
  }

  function inspect(file, options) {
    bytesArgument(file, 'file');
    const { name, form } = optionsArgument(options, { name: '-', form: 'text' });
    if (typeof name !== 'string') throw new TypeError('name must be a string');
    if (!FORMS.has(form)) throw new TypeError(`form must be "text", "brief" or "json", not ${JSON.stringify(form)}`);
    const r = call(m._rt_inspect, [file, encoder.encode(name)], FORMS.get(form));
    const facts = JSON.parse(r.text);
    return {
      report: decoder.decode(r.bytes),
      format: facts.format,
      consistent: facts.consistent,
      lines: facts.lines,
    };
  }

  function readHeader(pcx) {
    return camelCase(JSON.parse(call(m._rt_header, [bytesArgument(pcx, 'pcx')]).text));
  }

  function readRows(pcx, first, count) {
    bytesArgument(pcx, 'pcx');
    rowArgument(first, 'first');
    rowArgument(count, 'count');
    const r = call(m._rt_rows, [pcx], first, count);
    const info = JSON.parse(r.text);
    return { rowBytes: info.row_bytes, count: info.count, startRow: info.start_row, data: r.bytes };
  }

  function bitmapHeader(width, height) {
    integerArgument(width, 'width');
    integerArgument(height, 'height');
    return call(m._rt_bitmap_header, [], width, height).bytes;
  }

  return { pack, crop, inspect, readHeader, readRows, bitmapHeader };
}

module.exports = { bind, RastError };
