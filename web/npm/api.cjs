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

// A number of the picture call that its C type holds: the sizes are 32-bit
// unsigned (0 to 2^32 - 1), the channels and threshold 32-bit signed. Past
// that the number cannot be passed on as it is, and is refused here, named;
// inside, the library says what is out of its range.
function pictureArgument(value, what, signed) {
  integerArgument(value, what);
  const [low, high] = signed ? [-(2 ** 31), 2 ** 31 - 1] : [0, 2 ** 32 - 1];
  if (value < 0 && !signed) throw new RangeError(`${what} ${value} is negative`);
  if (value < low || value > high) {
    throw new RangeError(`${what} ${value} is beyond the picture call's ${signed ? '32-bit signed' : '32-bit'} numbers (${low} to ${high})`);
  }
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

  // Decoded pixels (rows top to bottom, `channels` bytes a pixel: 1 grey,
  // 2 grey and alpha, 3 RGB, 4 RGBA, alpha not premultiplied) to the plain
  // bitmap file of one bit a pixel, by the library's picture call.
  function fromPicture(pixels, width, height, channels, options) {
    if (!(pixels instanceof Uint8Array || pixels instanceof Uint8ClampedArray)) {
      throw new TypeError('pixels must be a Uint8Array or Uint8ClampedArray');
    }
    pictureArgument(width, 'width', false);
    pictureArgument(height, 'height', false);
    pictureArgument(channels, 'channels', true);
    const settings = optionsArgument(options, { width: 0, height: 0, threshold: 128, dither: 'none', invert: false });
    pictureArgument(settings.width, 'options.width', false);
    pictureArgument(settings.height, 'options.height', false);
    pictureArgument(settings.threshold, 'threshold', true);
    if (typeof settings.dither !== 'string') throw new TypeError('dither must be a string');
    const bytes = pixels instanceof Uint8Array ? pixels : new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.length);
    return call(m._rt_picture, [bytes, encoder.encode(settings.dither)], width, height, channels,
      settings.width, settings.height, settings.threshold, settings.invert ? 1 : 0).bytes;
  }

  return { pack, crop, inspect, readHeader, readRows, bitmapHeader, fromPicture };
}

module.exports = { bind, RastError };
