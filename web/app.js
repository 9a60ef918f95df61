// The page: opens files, shows each one on a canvas with its band table and
// the report beside it, and converts it with the codec compiled to
// WebAssembly (rasttools-core.js; its calls are in bindings.cpp). Nothing is
// sent anywhere: files are read with the File API and the results offered
// as downloads made in the page.
'use strict';

(() => {
  // Files are copied whole into the module's memory, which can grow to 2 GiB
  // and must also hold a conversion's output.
  const MAX_FILE = 256 * 1024 * 1024;
  // Zoom levels as canvas pixels per image pixel, num / den. Below 1 the
  // image is sampled (every den-th pixel); at 1 and above it is exact.
  const ZOOMS = [[1, 8], [1, 4], [1, 2], [1, 1], [2, 1], [3, 1], [4, 1], [6, 1], [8, 1],
    [12, 1], [16, 1], [24, 1], [32, 1]];
  const ONE = 3;
  const COLOUR = {
    white: 0xffffffff, black: 0xff000000, outside: 0xff6b6b6b,
    nodataA: 0xffc8c8c8, nodataB: 0xffe4e4e4,
  };
  const BAND = '#0050ff';
  const BAND_BAD = '#e00000';

  const $ = (id) => document.getElementById(id);
  const ui = {
    input: $('file-input'), drop: $('drop'), list: $('file-list'), status: $('status'),
    error: $('error'), work: $('work'), canvas: $('canvas'), stage: $('stage'),
    zoom: $('zoom'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), home: $('home'),
    bands: $('show-bands'), position: $('position'), report: $('report'),
    packForm: $('pack-form'), cropForm: $('crop-form'), packNote: $('pack-note'),
    width: $('width'), height: $('height'), invert: $('invert'),
  };
  const ctx = ui.canvas.getContext('2d', { alpha: false });

  let codec = null;
  const files = [];
  let current = null;

  // ------------------------------------------------------------ the codec

  function base64Bytes(text) {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  }

  async function loadCodec() {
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
    return createRastModule({ wasmBinary });
  }

  const decoder = new TextDecoder();

  // Reads a Result of bindings.cpp and gives it back to the module.
  function take(result) {
    const m = codec;
    const str = (p, n) => decoder.decode(m.HEAPU8.subarray(p, p + n));
    const out = {
      error: str(m._rt_error(result), m._rt_error_size(result)),
      text: str(m._rt_text(result), m._rt_text_size(result)),
    };
    const p = m._rt_bytes(result);
    out.copyBytes = () => m.HEAPU8.slice(p, p + m._rt_bytes_size(result));
    out.release = () => m._rt_release(result);
    return out;
  }

  const call = (fn, ...args) => take(fn(...args));

  // ---------------------------------------------------------- messages

  function say(text) { ui.status.textContent = text; }
  function fail(text) {
    ui.error.textContent = text;
    ui.error.hidden = false;
  }
  function clearError() {
    ui.error.hidden = true;
    ui.error.textContent = '';
  }

  // ------------------------------------------------------------- files

  async function openFiles(list) {
    clearError();
    const problems = [];
    let last = null;
    for (const file of list) {
      if (file.size > MAX_FILE) {
        problems.push(`${file.name}: too large for the page (${file.size} bytes; it takes up to ${MAX_FILE} bytes).`);
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        problems.push(`${file.name}: can not open.`);
        continue;
      }
      const entry = addFile(file.name, bytes);
      if (!entry) {
        problems.push(`${file.name}: memory not enough.`);
        continue;
      }
      if (entry.problem) problems.push(entry.problem);
      last = entry;
    }
    if (last) {
      select(last);
      say(`Opened ${last.name}${files.length > 1 ? ` (${files.length} files open)` : ''}.`);
    }
    if (problems.length) fail(problems.join('\n'));
  }

  function addFile(name, bytes) {
    const ptr = codec._malloc(Math.max(bytes.length, 1));
    if (!ptr) return null;
    codec.HEAPU8.set(bytes, ptr);
    const entry = {
      name, ptr, size: bytes.length, view: null, report: null, problem: null,
      size_fields: { width: '640', height: '200' },
    };
    const r = call(codec._rt_report, ptr, bytes.length);
    if (r.error) {
      entry.problem = r.error;
    } else {
      entry.report = JSON.parse(r.text);
    }
    r.release();
    files.push(entry);
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.className = entry.report && entry.report.consistent ? 'mark-ok' : 'mark-bad';
    button.setAttribute('aria-label', `${name}, ${entry.report && entry.report.consistent ? 'consistent' : 'has a problem'}`);
    button.addEventListener('click', () => select(entry));
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.setAttribute('aria-label', `Close ${name}`);
    close.addEventListener('click', () => closeFile(entry));
    item.append(button, close);
    ui.list.append(item);
    entry.button = button;
    entry.item = item;
    return entry;
  }

  // Gives the file's bytes back to the module.
  function closeFile(entry) {
    const at = files.indexOf(entry);
    files.splice(at, 1);
    entry.item.remove();
    codec._free(entry.ptr);
    if (current === entry) {
      current = null;
      const next = files[Math.min(at, files.length - 1)];
      if (next) {
        select(next);
        next.button.focus();
      } else {
        ui.work.hidden = true;
        ui.input.focus();
      }
    }
    say(`Closed ${entry.name}.`);
  }

  function bytesOf(entry) { return codec.HEAPU8.subarray(entry.ptr, entry.ptr + entry.size); }

  // What the canvas shows of a file: size, and where its rows come from.
  function imageOf(entry) {
    const rep = entry.report;
    if (!rep) return { undrawable: entry.problem };
    if (rep.format === 'PCX') {
      // How many rows, and (in rowsOf) the bytes of each, the library says.
      const im = rep.image;
      return {
        kind: 'pcx', width: im.width, height: im.rows,
        undrawable: im.undrawable || (im.width === 0 ? 'the width is 0' : null),
      };
    }
    const b = rep.bitmap;
    const width = b.has_header ? b.width : fieldValue(ui.width, 640);
    if (!width) return { undrawable: 'the width is 0' };
    const rowBytes = Math.ceil(width / 8);
    const rows = Math.ceil(b.data_bytes / rowBytes);
    return {
      kind: 'bitmap', width, rowBytes, offset: b.data_offset,
      height: Math.max(b.has_header ? b.height : 0, rows),
    };
  }

  function fieldValue(input, fallback) {
    const v = Number.parseInt(input.value, 10);
    return Number.isFinite(v) && v >= 1 && v <= 65535 ? v : fallback;
  }

  function select(entry) {
    current = entry;
    for (const f of files) f.button.setAttribute('aria-current', f === entry ? 'true' : 'false');
    ui.work.hidden = false;
    showReport(entry);
    showConvert(entry);
    sizeCanvas();
    if (!entry.view) entry.view = startView(imageOf(entry));
    ui.zoom.value = String(entry.view.zoom);
    draw();
  }

  function showReport(entry) {
    ui.report.textContent = '';
    if (!entry.report) {
      ui.report.textContent = `file: ${entry.name}\n${entry.problem}\n`;
      return;
    }
    const bad = new Set((entry.report.bands || []).filter((b) => b.checked && !b.matches).map((b) => `band ${b.index}`));
    const lines = [['file', entry.name], ...entry.report.lines];
    for (const [key, value] of lines) {
      const span = document.createElement('span');
      span.textContent = `${key}: ${value}\n`;
      if (key === 'verdict') span.className = entry.report.consistent ? 'ok' : 'bad';
      if (key.startsWith('problem ')) span.className = 'bad';
      if (bad.has(key)) span.className = 'bad';
      ui.report.append(span);
    }
  }

  function showConvert(entry) {
    const rep = entry.report;
    const isPcx = rep && rep.format === 'PCX';
    ui.packForm.hidden = !rep || isPcx;
    ui.cropForm.hidden = !isPcx;
    if (rep && !isPcx) {
      const b = rep.bitmap;
      ui.width.disabled = b.has_header;
      ui.height.disabled = b.has_header;
      ui.packNote.textContent = b.has_header
        ? `The bitmap header gives the size: ${b.width} x ${b.height}.`
        : 'The file has no bitmap header: give its width and height.';
      // A header's size is shown in the fields; a file without one keeps
      // what was typed for it.
      const size = b.has_header ? { width: b.width, height: b.height } : entry.size_fields;
      ui.width.value = size.width;
      ui.height.value = size.height;
    }
  }

  // ------------------------------------------------------------ drawing

  function zoomOf(view) { return ZOOMS[view.zoom]; }

  function startView(image) {
    const w = ui.stage.clientWidth || 640;
    let zoom = ONE;
    if (image.width) {
      while (zoom > 0 && image.width * ZOOMS[zoom][0] / ZOOMS[zoom][1] > w) zoom--;
      while (zoom < ONE + 4 && image.width * ZOOMS[zoom + 1][0] / ZOOMS[zoom + 1][1] <= w) zoom++;
    }
    return { zoom, x: 0, y: 0 };  // x, y: canvas pixel of image pixel (0, 0)
  }

  function sizeCanvas() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.floor(ui.stage.clientWidth * dpr));
    const h = Math.max(1, Math.floor(ui.stage.clientHeight * dpr));
    if (ui.canvas.width !== w || ui.canvas.height !== h) {
      ui.canvas.width = w;
      ui.canvas.height = h;
      ui.canvas.style.width = `${w / dpr}px`;
      ui.canvas.style.height = `${h / dpr}px`;
    }
  }

  function clampView(view, image) {
    const [num, den] = zoomOf(view);
    const W = ui.canvas.width;
    const H = ui.canvas.height;
    const iw = Math.ceil(image.width * num / den);
    const ih = Math.ceil(image.height * num / den);
    // The image stays on the canvas: its top left corner at most at the
    // canvas's, its bottom right corner at least at the canvas's.
    view.x = Math.round(Math.min(0, Math.max(view.x, W - iw)));
    view.y = Math.round(Math.min(0, Math.max(view.y, H - ih)));
  }

  // The image pixel under canvas pixel c, for an origin at canvas pixel o.
  const toImage = (c, o, num, den) => Math.floor((c - o) * den / num);

  function draw() {
    if (!current) return;
    const image = imageOf(current);
    const view = current.view;
    const W = ui.canvas.width;
    const H = ui.canvas.height;
    const pixels = ctx.createImageData(W, H);
    const out = new Uint32Array(pixels.data.buffer);
    out.fill(COLOUR.outside);
    if (image.undrawable) {
      ctx.putImageData(pixels, 0, 0);
      ctx.fillStyle = '#ffffff';
      ctx.font = '16px sans-serif';
      ctx.fillText(`Nothing to draw: ${image.undrawable}.`, 12, 28);
      ui.position.textContent = '';
      setData(view, null);
      return;
    }
    clampView(view, image);
    const [num, den] = zoomOf(view);
    const firstRow = Math.max(0, toImage(0, view.y, num, den));
    const lastRow = Math.min(image.height - 1, toImage(H - 1, view.y, num, den));
    const firstCol = Math.max(0, toImage(0, view.x, num, den));
    const lastCol = Math.min(image.width - 1, toImage(W - 1, view.x, num, den));
    const rows = lastRow >= firstRow ? rowsOf(current, image, firstRow, lastRow - firstRow + 1) : null;
    if (rows && rows.error) {
      fail(rows.error);
    } else if (rows) {
      paint(out, W, H, view, image, rows, firstRow, num, den);
    }
    ctx.putImageData(pixels, 0, 0);
    if (ui.bands.checked && current.report && current.report.bands) drawBands(current.report.bands, view, num, den, W, H);
    const scale = den === 1 ? `${num}:1` : `1:${den}`;
    ui.position.textContent = lastRow >= firstRow
      ? `Rows ${firstRow}–${lastRow} and columns ${firstCol}–${lastCol} of ${image.width} x ${image.height}, zoom ${scale}`
      : `${image.width} x ${image.height}, zoom ${scale}`;
    setData(view, image);
  }

  // The state of the view, for scripts that look at the canvas.
  function setData(view, image) {
    const [num, den] = zoomOf(view);
    const d = ui.canvas.dataset;
    d.zoom = `${num}/${den}`;
    d.originX = view.x;
    d.originY = view.y;
    d.imageWidth = image ? image.width : 0;
    d.imageHeight = image ? image.height : 0;
    d.moduleBytes = codec.HEAPU8.length;
  }

  // Decodes only the rows on the canvas: a PCX file from the band that
  // holds the first of them; a plain bitmap by slicing.
  function rowsOf(entry, image, first, count) {
    if (image.kind === 'bitmap') {
      const all = bytesOf(entry);
      const start = image.offset + first * image.rowBytes;
      const data = all.subarray(Math.min(start, all.length), Math.min(start + count * image.rowBytes, all.length));
      return { data, rowBytes: image.rowBytes, count: Math.ceil(data.length / image.rowBytes) };
    }
    const r = call(codec._rt_rows, entry.ptr, entry.size, first, count);
    try {
      if (r.error) return { error: r.error };
      const info = JSON.parse(r.text);
      return { data: r.copyBytes(), rowBytes: info.row_bytes, count: info.count };
    } finally {
      r.release();
    }
  }

  function paint(out, W, H, view, image, rows, firstRow, num, den) {
    const { data, rowBytes } = rows;
    const width = image.width;
    for (let cy = 0; cy < H; cy++) {
      const iy = toImage(cy, view.y, num, den);
      if (iy < 0 || iy >= image.height) continue;
      const r = iy - firstRow;
      const base = r * rowBytes;
      const line = cy * W;
      for (let cx = 0; cx < W; cx++) {
        const ix = toImage(cx, view.x, num, den);
        if (ix < 0 || ix >= width) continue;
        const byte = ix >> 3;
        const at = base + byte;
        if (r >= rows.count || byte >= rowBytes || at >= data.length) {
          out[line + cx] = ((cx >> 3) + (cy >> 3)) & 1 ? COLOUR.nodataA : COLOUR.nodataB;
        } else {
          // 1 is white, as in a plain bitmap file (rastcrop copies the bits).
          out[line + cx] = (data[at] >> (7 - (ix & 7))) & 1 ? COLOUR.white : COLOUR.black;
        }
      }
    }
  }

  // A line across the canvas at the first row of each recorded band, and
  // one under the last, with a label; a band whose recorded size does not
  // match its data in red.
  function drawBands(bands, view, num, den, W, H) {
    ctx.font = '12px sans-serif';
    ctx.textBaseline = 'top';
    const at = (row) => view.y + Math.floor(row * num / den);
    bands.forEach((band, i) => {
      const bad = band.checked && !band.matches;
      const colour = bad ? BAND_BAD : BAND;
      const y = at(band.first_row);
      if (y >= 0 && y < H) {
        ctx.fillStyle = colour;
        ctx.fillRect(0, y, W, 1);
        const label = bad
          ? `band ${band.index}: recorded ${band.size} bytes, found ${band.found}`
          : `band ${band.index} (rows ${band.first_row}–${band.first_row + band.rows - 1}), ${band.size} bytes`;
        const tw = Math.ceil(ctx.measureText(label).width) + 8;
        ctx.fillRect(0, y + 1, tw, 16);
        ctx.fillStyle = '#ffffff';
        ctx.fillText(label, 4, y + 3);
      }
      if (i === bands.length - 1) {
        const end = at(band.first_row + band.rows);
        if (end >= 0 && end < H) {
          ctx.fillStyle = colour;
          ctx.fillRect(0, end, W, 1);
        }
      }
    });
  }

  // -------------------------------------------------------- zoom and pan

  function setZoom(index, cx, cy) {
    if (!current || !current.view) return;
    const view = current.view;
    index = Math.max(0, Math.min(ZOOMS.length - 1, index));
    if (index === view.zoom) return;
    const [n0, d0] = zoomOf(view);
    const [n1, d1] = ZOOMS[index];
    // Keep the image point under (cx, cy) where it is.
    const px = (cx - view.x) * d0 / n0;
    const py = (cy - view.y) * d0 / n0;
    view.zoom = index;
    view.x = cx - px * n1 / d1;
    view.y = cy - py * n1 / d1;
    ui.zoom.value = String(index);
    draw();
  }

  function pan(dx, dy) {
    if (!current || !current.view) return;
    current.view.x += dx;
    current.view.y += dy;
    draw();
  }

  function centre() { return [ui.canvas.width / 2, ui.canvas.height / 2]; }

  ZOOMS.forEach(([num, den], i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = den === 1 ? `${num}:1${num === 1 ? ' (pixel for pixel)' : ''}` : `1:${den} (sampled)`;
    ui.zoom.append(option);
  });
  ui.zoom.addEventListener('change', () => setZoom(Number(ui.zoom.value), ...centre()));
  ui.zoomIn.addEventListener('click', () => current && setZoom(current.view.zoom + 1, ...centre()));
  ui.zoomOut.addEventListener('click', () => current && setZoom(current.view.zoom - 1, ...centre()));
  ui.home.addEventListener('click', () => { if (current) { current.view.x = 0; current.view.y = 0; draw(); } });
  ui.bands.addEventListener('change', draw);

  ui.canvas.addEventListener('keydown', (e) => {
    const step = e.shiftKey ? ui.canvas.height / 2 : 32;
    const keys = {
      ArrowLeft: () => pan(step, 0), ArrowRight: () => pan(-step, 0),
      ArrowUp: () => pan(0, step), ArrowDown: () => pan(0, -step),
      PageUp: () => pan(0, ui.canvas.height), PageDown: () => pan(0, -ui.canvas.height),
      Home: () => ui.home.click(),
      End: () => pan(-Infinity, -Infinity),
      '+': () => ui.zoomIn.click(), '=': () => ui.zoomIn.click(), '-': () => ui.zoomOut.click(),
    };
    if (keys[e.key]) {
      e.preventDefault();
      keys[e.key]();
    }
  });

  let drag = null;
  ui.canvas.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, y: e.clientY };
    ui.canvas.setPointerCapture(e.pointerId);
    ui.canvas.classList.add('dragging');
  });
  ui.canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const dpr = window.devicePixelRatio || 1;
    const dx = Math.round((e.clientX - drag.x) * dpr);
    const dy = Math.round((e.clientY - drag.y) * dpr);
    if (dx || dy) {
      drag = { x: e.clientX, y: e.clientY };
      pan(dx, dy);
    }
  });
  const endDrag = () => { drag = null; ui.canvas.classList.remove('dragging'); };
  ui.canvas.addEventListener('pointerup', endDrag);
  ui.canvas.addEventListener('pointercancel', endDrag);
  ui.canvas.addEventListener('wheel', (e) => {
    if (!current) return;
    e.preventDefault();
    const dpr = window.devicePixelRatio || 1;
    if (e.ctrlKey) {
      const rect = ui.canvas.getBoundingClientRect();
      setZoom(current.view.zoom + (e.deltaY < 0 ? 1 : -1), (e.clientX - rect.left) * dpr, (e.clientY - rect.top) * dpr);
    } else {
      pan(-Math.round(e.deltaX * dpr), -Math.round(e.deltaY * dpr));
    }
  }, { passive: false });

  new ResizeObserver(() => { sizeCanvas(); draw(); }).observe(ui.stage);
  for (const field of [ui.width, ui.height]) {
    field.addEventListener('input', () => {
      if (!current || !current.report || current.report.format !== 'bitmap' || current.report.bitmap.has_header) return;
      current.size_fields[field.id] = field.value;
      draw();
    });
  }

  // ---------------------------------------------------------- converting

  // The name a program's default extension gives: the last extension of
  // the name replaced (or one added), in upper case as the programs write it.
  function outputName(name, extension) {
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + extension;
  }

  function offer(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A field as given: the library says what is out of range.
  function typed(field) { return Math.trunc(Number(field.value)) || 0; }

  function convert(kind) {
    if (!current) return;
    clearError();
    const entry = current;
    const t0 = performance.now();
    const r = kind === 'pack'
      ? call(codec._rt_pack, entry.ptr, entry.size, typed(ui.width), typed(ui.height), ui.invert.checked ? 1 : 0)
      : call(codec._rt_crop, entry.ptr, entry.size);
    const ms = performance.now() - t0;
    try {
      if (r.error) {
        fail(r.error);
        say('');
        return;
      }
      const name = outputName(entry.name, kind === 'pack' ? '.PCX' : '.ICN');
      const bytes = r.copyBytes();
      offer(bytes, name);
      say(`${kind === 'pack' ? 'Packed' : 'Cropped'} ${entry.name} into ${name}: ${bytes.length} bytes in ${ms.toFixed(1)} ms.`);
      ui.status.dataset.ms = ms.toFixed(3);
    } finally {
      r.release();
    }
  }

  ui.packForm.addEventListener('submit', (e) => { e.preventDefault(); convert('pack'); });
  ui.cropForm.addEventListener('submit', (e) => { e.preventDefault(); convert('crop'); });

  // -------------------------------------------------------- opening files

  ui.input.addEventListener('change', () => {
    const list = Array.from(ui.input.files);
    ui.input.value = '';
    if (codec) openFiles(list);
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    ui.drop.classList.add('over');
  });
  document.addEventListener('dragleave', (e) => {
    if (e.target === document.documentElement || e.relatedTarget === null) ui.drop.classList.remove('over');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    if (codec && e.dataTransfer && e.dataTransfer.files.length) openFiles(Array.from(e.dataTransfer.files));
  });

  loadCodec().then((m) => {
    codec = m;
    say('Ready: open a file.');
    document.body.dataset.ready = 'true';
  }, (e) => {
    fail(`The codec could not be loaded (${e.message}). Open rasttools.html, the one-file page, when the page is not served.`);
    say('');
  });
})();
