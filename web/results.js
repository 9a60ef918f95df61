// The one reader of what the WebAssembly module's calls give back (their C
// side is web/bindings.cpp), for the page and for the npm package (which
// takes this file as results.cjs). Each call returns a Result: its status
// (rt_status: 0, or the C interface's status), the library's message for it
// (rt_error), a JSON text (rt_text) and bytes (rt_bytes), each of the last
// three with its size (rt_error_size, ...); the caller reads them and hands
// the Result back with rt_release().

// A call that cannot even make its Result fails as the library does when
// its memory runs out: the C interface's status and rast_strerror()'s text.
export const OUT_OF_MEMORY = 12;
export const OUT_OF_MEMORY_TEXT = 'not enough memory';

const decoder = new TextDecoder();

function noResult() {
  return { status: OUT_OF_MEMORY, error: OUT_OF_MEMORY_TEXT, text: '', bytes: new Uint8Array(0) };
}

// Reads Result `r` of module `m` and releases it: { status, error, text,
// bytes }, the bytes copied out of the module's memory.
export function takeResult(m, r) {
  if (!r) return noResult();
  try {
    // The memory may have grown during the call: HEAPU8 is read afresh.
    const text = (p, n) => decoder.decode(m.HEAPU8.subarray(p, p + n));
    const bytes = m._rt_bytes(r);
    return {
      status: m._rt_status(r),
      error: text(m._rt_error(r), m._rt_error_size(r)),
      text: text(m._rt_text(r), m._rt_text_size(r)),
      bytes: m.HEAPU8.slice(bytes, bytes + m._rt_bytes_size(r)),
    };
  } finally {
    m._rt_release(r);
  }
}

// Copies `data` into the module's memory: its address, or 0 when the
// memory cannot grow. The caller frees it with m._free().
export function placeBytes(m, data) {
  const p = m._malloc(Math.max(data.length, 1));
  if (p) m.HEAPU8.set(data, p);
  return p;
}

// One call on copies of `inputs` (each passed as its address and length),
// then `rest`: its Result read, the copies freed.
export function callWith(m, fn, inputs, ...rest) {
  const placed = [];
  try {
    const args = [];
    for (const data of inputs) {
      const p = placeBytes(m, data);
      if (!p) return noResult();
      placed.push(p);
      args.push(p, data.length);
    }
    return takeResult(m, fn(...args, ...rest));
  } finally {
    for (const p of placed) m._free(p);
  }
}
