// The page: opens files, shows each one on a canvas with its band table and
// the report beside it, and converts it with the codec compiled to
// WebAssembly (rasttools-core.js; its calls are in bindings.cpp). A picture
// (PNG, JPEG, GIF, BMP, WebP: decoded by the browser; PBM: by picture.js)
// is turned into one bit a pixel by the library's picture call in the same
// module, and packed by it. Nothing is sent anywhere: files are read with the File API and the
// results offered as downloads made in the page.
'use strict';

(() => {
  // Files are copied whole into the module's memory, which can grow to 2 GiB
  // and must also hold a conversion's output.
  const MAX_FILE = 256 * 1024 * 1024;
  // Zoom levels as canvas pixels per image pixel, num / den. Below 1 each
  // canvas pixel is the grey average of the den x den image pixels it
  // covers; at 1 and above each image pixel is a square of canvas pixels.
  const ZOOMS = [[1, 8], [1, 4], [1, 2], [1, 1], [2, 1], [3, 1], [4, 1], [6, 1], [8, 1],
    [12, 1], [16, 1], [24, 1], [32, 1]];
  const ONE = 3;
  const COLOUR = {
    white: 0xffffffff, black: 0xff000000, outside: 0xff6b6b6b,
    nodataA: 0xffc8c8c8, nodataB: 0xffe4e4e4, gutter: 0xfff2f2f2,
  };
  // The largest picture taken, in pixels: its decoded pixels are held in the
  // module's memory.
  const MAX_PIXELS = 50 * 1000 * 1000;
  const Picture = window.RastPicture;
  const BAND = '#0050ff';
  const BAND_BAD = '#e00000';
  const LABEL_FONT = '11px sans-serif';

  const $ = (id) => document.getElementById(id);
  const ui = {
    input: $('file-input'), drop: $('drop'), list: $('file-list'), status: $('status'),
    error: $('error'), work: $('work'), canvas: $('canvas'), stage: $('stage'),
    zoom: $('zoom'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), home: $('home'),
    bands: $('show-bands'), position: $('position'), report: $('report'),
    packForm: $('pack-form'), cropForm: $('crop-form'), packNote: $('pack-note'),
    width: $('width'), height: $('height'), invert: $('invert'),
    verdict: $('verdict'), foreign: $('foreign'), foreignText: $('foreign-text'),
    toPicture: $('to-picture'), picture: $('picture'), pictureNote: $('picture-note'),
    threshold: $('threshold'), thresholdRange: $('threshold-range'), dither: $('dither'),
    pictureInvert: $('picture-invert'), pictureCanvas: $('picture-canvas'),
    resultCanvas: $('result-canvas'), picturePcx: $('picture-pcx'), pictureIcn: $('picture-icn'),
    pictureBytes: $('picture-bytes'), pictureProblem: $('picture-problem'),
    fit: $('fit'), fitDots: $('fit-dots'), fitMm: $('fit-mm'), fitDpi: $('fit-dpi'),
    fitSize: $('fit-size'), pictureZoom: $('picture-zoom'),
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
      if (entry.format) {
        await decodePicture(entry, bytes);
        if (!entry.picture.ptr) {
          // Named like a picture but none: its bytes as a file.
          problems.push(`${entry.picture.problem} It is shown as a file.`);
          entry.format = null;
          entry.picture = null;
          entry.route = 'file';
          markFile(entry);
        }
      }
      last = entry;
    }
    if (last) select(last);
    if (problems.length) fail(problems.join('\n'));
  }

  // A picture's pixels, decoded, in the module's memory as the picture call
  // takes them: PBM by picture.js (one grey byte a pixel), every other
  // format by the browser, read back as the file holds them (RGBA, alpha
  // not premultiplied, no colour conversion; picture.js says how, and what
  // happens in a browser without WebGL). The module makes the bits from
  // them at each change of a setting.
  async function decodePicture(entry, bytes) {
    const p = { problem: null, width: 0, height: 0, channels: 0, ptr: 0, exact: true, bitmap: null };
    entry.picture = p;
    entry.route = 'picture';
    entry.settings = { width: 0, threshold: 128, dither: 'none', invert: false };
    entry.fit = { choice: 'picture', dots: '', mm: '', dpi: '203' };
    const room = (width, height, channels) => {
      p.width = width;
      p.height = height;
      if (width * height > MAX_PIXELS) throw new Error('too many pixels');
      p.ptr = codec._malloc(width * height * channels);
      if (!p.ptr) throw new Error('memory not enough');
      p.channels = channels;
    };
    try {
      if (entry.format.startsWith('PBM')) {
        const pbm = Picture.decodePbm(bytes);
        room(pbm.width, pbm.height, 1);
        codec.HEAPU8.set(pbm.grey, p.ptr);
      } else {
        const read = await Picture.readPixels(bytes, (width, height) => {
          room(width, height, 4);
          // Each tile's rows to their place in the picture's rows.
          return (x, y, w, h, rgba) => {
            const heap = codec.HEAPU8;
            for (let r = 0; r < h; r++) {
              heap.set(rgba.subarray(r * w * 4, (r + 1) * w * 4), p.ptr + ((y + r) * width + x) * 4);
            }
          };
        });
        p.bitmap = read.bitmap;
        p.exact = read.exact;
      }
    } catch (e) {
      freePicture(p);
      p.problem = e instanceof Picture.PbmError ? `${entry.name}: ${e.message}.`
        : e.message === 'too many pixels'
          ? `${entry.name}: ${p.width} x ${p.height} pixels is more than the page takes (${MAX_PIXELS} pixels).`
          : e.message === 'memory not enough' ? `${entry.name}: memory not enough.`
            : `${entry.name}: the browser cannot decode this ${entry.format} picture.`;
    }
  }

  function freePicture(p) {
    if (p.ptr) codec._free(p.ptr);
    p.ptr = 0;
    if (p.bitmap) p.bitmap.close();
    p.bitmap = null;
  }

  function addFile(name, bytes) {
    const ptr = codec._malloc(Math.max(bytes.length, 1));
    if (!ptr) return null;
    codec.HEAPU8.set(bytes, ptr);
    const entry = {
      name, ptr, size: bytes.length, view: null, report: null, problem: null,
      size_fields: { width: '640', height: '200' },
      // A picture format's name ("PNG", "PBM (raw)"), or null.
      format: Picture.pictureFormat(bytes), picture: null, route: 'file',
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
    entry.button = button;
    markFile(entry);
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

  function markFile(entry) {
    const ok = entry.report && entry.report.consistent;
    entry.button.className = entry.format ? 'mark-picture' : ok ? 'mark-ok' : 'mark-bad';
    entry.button.setAttribute('aria-label', `${entry.name}, ${entry.format ? 'picture' : ok ? 'consistent' : 'has a problem'}`);
  }

  // Gives the file's bytes back to the module.
  function closeFile(entry) {
    const at = files.indexOf(entry);
    files.splice(at, 1);
    entry.item.remove();
    codec._free(entry.ptr);
    if (entry.picture) freePicture(entry.picture);
    if (current === entry) {
      current = null;
      const next = files[Math.min(at, files.length - 1)];
      if (next) {
        select(next);
        next.button.focus();
        return;
      }
      ui.work.hidden = true;
      ui.picture.hidden = true;
      ui.input.focus();
    }
    if (!current) say(`Closed ${entry.name}.`);
  }

  function bytesOf(entry) { return codec.HEAPU8.subarray(entry.ptr, entry.ptr + entry.size); }

  // What the canvas shows of a file: size, and where its rows come from.
  function imageOf(entry) {
    const rep = entry.report;
    if (!rep) return { undrawable: entry.problem };
    if (entry.format) return { undrawable: `${entry.name} is a ${entry.format} picture, not a PCX or plain bitmap file` };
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
    clearError();
    if (entry.picture && entry.picture.problem) fail(entry.picture.problem);
    say(describe(entry));
    const asPicture = entry.route === 'picture';
    ui.picture.hidden = !asPicture;
    ui.work.hidden = asPicture;
    ui.foreign.hidden = true;
    if (asPicture) {
      showPicture(entry);
      return;
    }
    ui.foreign.hidden = !entry.format;
    if (entry.format) {
      ui.foreignText.textContent = `${entry.name} is a ${entry.format} picture, not a PCX or plain bitmap file: its bytes cannot be drawn or converted as one. `;
    }
    showReport(entry);
    showConvert(entry);
    if (!entry.view) entry.view = startView(imageOf(entry), gutterOf(entry));
    ui.zoom.value = String(entry.view.zoom);
    fitStage();
    sizeCanvas();
    draw();
  }

  // The status line: what the selected file is.
  function describe(entry) {
    const open = files.length > 1 ? ` (${files.length} files open)` : '';
    if (entry.format) {
      const p = entry.picture;
      const size = p && p.ptr ? `, ${p.width} x ${p.height} pixels` : '';
      return `${entry.name}: ${entry.format} picture${size}${entry.route === 'picture' ? '' : ', shown as a file'}${open}.`;
    }
    if (!entry.report) return `${entry.name}: ${entry.problem}${open}`;
    const verdict = entry.report.lines.find(([k]) => k === 'verdict');
    const kind = entry.report.format === 'PCX' ? 'PCX file' : 'plain bitmap file';
    return `${entry.name}: ${kind}, ${entry.size} bytes, ${verdict ? verdict[1] : ''}${open}.`;
  }

  function showReport(entry) {
    ui.report.textContent = '';
    ui.verdict.textContent = '';
    if (!entry.report) {
      ui.report.textContent = `file: ${entry.name}\n${entry.problem}\n`;
      return;
    }
    const verdict = entry.report.lines.find(([k]) => k === 'verdict');
    if (verdict) {
      ui.verdict.textContent = `Verdict: ${verdict[1]}`;
      ui.verdict.className = `verdict ${entry.report.consistent ? 'ok' : 'bad'}`;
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
    ui.packForm.hidden = !rep || isPcx || Boolean(entry.format);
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

  // Band labels stand in a gutter left of the image, never over it: as wide
  // as the widest label, and only while bands are shown.
  function bandLabels(band) {
    const bad = band.checked && !band.matches;
    return bad ? [`band ${band.index}`, `recorded ${band.size}`, `found ${band.found}`]
      : [`band ${band.index}`, `${band.size} bytes`];
  }

  function gutterOf(entry) {
    const bands = entry && entry.report && entry.report.bands;
    if (!ui.bands.checked || !bands || !bands.length || entry.format) return 0;
    ctx.font = LABEL_FONT;
    let w = 0;
    for (const band of bands) for (const line of bandLabels(band)) w = Math.max(w, ctx.measureText(line).width);
    return Math.ceil(w) + 12;
  }

  // The width the stage may take: its section's, less its border.
  const roomFor = () => Math.max(1, ui.stage.parentElement.clientWidth - 2) * (window.devicePixelRatio || 1);

  function startView(image, gutter) {
    const w = (roomFor() || 640) - gutter;
    let zoom = ONE;
    if (image.width) {
      while (zoom > 0 && image.width * ZOOMS[zoom][0] / ZOOMS[zoom][1] > w) zoom--;
      while (zoom < ONE + 4 && image.width * ZOOMS[zoom + 1][0] / ZOOMS[zoom + 1][1] <= w) zoom++;
    }
    return { zoom, x: 0, y: 0 };  // x, y: where image pixel (0, 0) is, right of the gutter
  }

  // The stage is no taller and no wider than the image at its zoom (and
  // the gutter), so that no grey area is left beside or below it (on a
  // phone above all).
  function fitStage() {
    if (!current || !current.view) return;
    const image = imageOf(current);
    const [num, den] = zoomOf(current.view);
    const dpr = window.devicePixelRatio || 1;
    const cap = Math.max(160, Math.round(window.innerHeight * (window.innerWidth <= 760 ? 0.5 : 0.6)));
    const want = image.undrawable ? 64 : Math.ceil(Math.ceil(image.height * num / den) / dpr);
    const h = `${Math.max(1, Math.min(cap, 720, want))}px`;
    if (ui.stage.style.height !== h) ui.stage.style.height = h;
    const w = image.undrawable ? ''
      : `${Math.ceil((Math.ceil(image.width * num / den) + gutterOf(current)) / dpr) + 2}px`;
    if (ui.stage.style.maxWidth !== w) ui.stage.style.maxWidth = w;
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

  function clampView(view, image, W, H) {
    const [num, den] = zoomOf(view);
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
    if (!current || current.route === 'picture') return;
    const image = imageOf(current);
    const view = current.view;
    const W = ui.canvas.width;
    const H = ui.canvas.height;
    const G = image.undrawable ? 0 : Math.min(gutterOf(current), W - 1);
    const pixels = ctx.createImageData(W, H);
    const out = new Uint32Array(pixels.data.buffer);
    out.fill(COLOUR.outside);
    if (image.undrawable) {
      ctx.putImageData(pixels, 0, 0);
      ctx.fillStyle = '#ffffff';
      ctx.font = '16px sans-serif';
      ctx.fillText(`Nothing to draw: ${image.undrawable}.`, 12, 28);
      ui.position.textContent = '';
      setData(view, null, 0);
      return;
    }
    for (let y = 0; y < H; y++) out.fill(COLOUR.gutter, y * W, y * W + G);
    clampView(view, image, W - G, H);
    const [num, den] = zoomOf(view);
    // The image rows and columns that any part of the canvas covers.
    const firstRow = Math.max(0, toImage(0, view.y, num, den));
    const lastRow = Math.min(image.height, toImage(H, view.y, num, den) + 1) - 1;
    const firstCol = Math.max(0, toImage(0, view.x, num, den));
    const lastCol = Math.min(image.width, toImage(W - G, view.x, num, den) + 1) - 1;
    const rows = lastRow >= firstRow ? rowsOf(current, image, firstRow, lastRow - firstRow + 1) : null;
    if (rows && rows.error) {
      fail(rows.error);
    } else if (rows) {
      paint(out, W, H, G, view, image, rows, firstRow, num, den);
    }
    ctx.putImageData(pixels, 0, 0);
    if (G) drawBands(current.report.bands, view, num, den, G, H);
    const scale = den === 1 ? `${num}:1` : `1:${den}, averaged`;
    ui.position.textContent = lastRow >= firstRow
      ? `Rows ${firstRow}–${lastRow} and columns ${firstCol}–${lastCol} of ${image.width} x ${image.height}, zoom ${scale}`
      : `${image.width} x ${image.height}, zoom ${scale}`;
    setData(view, image, G);
  }

  // The state of the view, for scripts that look at the canvas: originX is
  // the canvas column of image column 0 (the gutter's width included).
  function setData(view, image, gutter) {
    const [num, den] = zoomOf(view);
    const d = ui.canvas.dataset;
    d.zoom = `${num}/${den}`;
    d.originX = view.x + gutter;
    d.originY = view.y;
    d.gutter = gutter;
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

  const nodata = (cx, cy) => (((cx >> 3) + (cy >> 3)) & 1 ? COLOUR.nodataA : COLOUR.nodataB);
  const greyPixel = (g) => (0xff000000 | (g << 16) | (g << 8) | g) >>> 0;

  // 1 is white, as in a plain bitmap file (rastcrop copies the bits). At 1:1
  // and above each canvas pixel shows the image pixel under it; below, the
  // average of the den x den image pixels it covers that the data holds,
  // round(255 x white / counted), or the no-data pattern when it holds none.
  function paint(out, W, H, G, view, image, rows, firstRow, num, den) {
    const { data, rowBytes } = rows;
    const width = image.width;
    const bit = (r, ix) => {
      const byte = ix >> 3;
      const at = r * rowBytes + byte;
      if (r >= rows.count || byte >= rowBytes || at >= data.length) return -1;
      return (data[at] >> (7 - (ix & 7))) & 1;
    };
    for (let cy = 0; cy < H; cy++) {
      const iy = toImage(cy, view.y, num, den);
      if (iy < 0 || iy >= image.height) continue;
      const line = cy * W;
      for (let cx = G; cx < W; cx++) {
        const ix = toImage(cx - G, view.x, num, den);
        if (ix < 0 || ix >= width) continue;
        if (den === 1) {
          const b = bit(iy - firstRow, ix);
          out[line + cx] = b < 0 ? nodata(cx, cy) : b ? COLOUR.white : COLOUR.black;
          continue;
        }
        let white = 0;
        let counted = 0;
        for (let y = iy; y < Math.min(iy + den, image.height); y++) {
          for (let x = ix; x < Math.min(ix + den, width); x++) {
            const b = bit(y - firstRow, x);
            if (b >= 0) {
              counted++;
              white += b;
            }
          }
        }
        out[line + cx] = counted ? greyPixel(Math.floor((510 * white + counted) / (2 * counted))) : nodata(cx, cy);
      }
    }
  }

  // In the gutter: a line at the first row of each recorded band, and one
  // under the last, with the band's labels below its line where they fit; a
  // band whose recorded size does not match its data in red.
  function drawBands(bands, view, num, den, G, H) {
    ctx.font = LABEL_FONT;
    ctx.textBaseline = 'top';
    const at = (row) => view.y + Math.floor(row * num / den);
    bands.forEach((band, i) => {
      const bad = band.checked && !band.matches;
      const colour = bad ? BAND_BAD : BAND;
      const y = at(band.first_row);
      const next = at(band.first_row + band.rows);
      ctx.fillStyle = colour;
      if (y >= 0 && y < H) ctx.fillRect(0, y, G, 1);
      if (i === bands.length - 1 && next >= 0 && next < H) ctx.fillRect(0, next, G, 1);
      const lines = bandLabels(band);
      if (next - y >= 14 * lines.length + 4 && y + 14 * lines.length + 4 > 0 && y < H) {
        lines.forEach((text, k) => ctx.fillText(text, 4, y + 3 + 14 * k));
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
    cx -= Number(ui.canvas.dataset.gutter) || 0;
    // Keep the image point under (cx, cy) where it is.
    const px = (cx - view.x) * d0 / n0;
    const py = (cy - view.y) * d0 / n0;
    view.zoom = index;
    view.x = cx - px * n1 / d1;
    view.y = cy - py * n1 / d1;
    ui.zoom.value = String(index);
    fitStage();
    sizeCanvas();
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
    option.textContent = den === 1 ? `${num}:1${num === 1 ? ' (pixel for pixel)' : ''}` : `1:${den} (averaged)`;
    ui.zoom.append(option);
  });
  ui.zoom.addEventListener('change', () => setZoom(Number(ui.zoom.value), ...centre()));
  ui.zoomIn.addEventListener('click', () => current && setZoom(current.view.zoom + 1, ...centre()));
  ui.zoomOut.addEventListener('click', () => current && setZoom(current.view.zoom - 1, ...centre()));
  ui.home.addEventListener('click', () => { if (current) { current.view.x = 0; current.view.y = 0; draw(); } });
  ui.bands.addEventListener('change', () => { fitStage(); sizeCanvas(); draw(); });
  window.addEventListener('resize', fitStage);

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
      fitStage();
      sizeCanvas();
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

  // ------------------------------------------------------------ pictures

  // Where the pixels could not be read as the file holds them (no WebGL):
  // what that changes, said beside the picture.
  const NOT_EXACT = ' This browser gives the page no WebGL, so the pixels were read from a 2D canvas,'
    + ' which keeps colour premultiplied by alpha: partly transparent pixels are rounded, and their bits'
    + ' may differ from those Node, Python and rastpicture give for this file (opaque and fully'
    + ' transparent pixels are exact).';

  // The picture and its 1-bit result, side by side, and the settings that
  // make the one from the other; redrawn on every change of a setting.
  function showPicture(entry) {
    const p = entry.picture;
    const s = entry.settings;
    ui.threshold.value = ui.thresholdRange.value = String(s.threshold);
    ui.dither.value = s.dither;
    ui.pictureInvert.checked = s.invert;
    showFit(entry);
    ui.pictureNote.textContent = p.ptr
      ? `${entry.name}: ${entry.format} picture, ${p.width} x ${p.height} pixels.${p.exact ? '' : NOT_EXACT}`
      : `${entry.name}: nothing to show.`;
    ui.pictureNote.dataset.exact = String(p.exact);
    if (!p.ptr) {
      ui.pictureCanvas.width = ui.resultCanvas.width = 1;
      ui.pictureCanvas.height = ui.resultCanvas.height = 1;
      for (const b of [ui.picturePcx, ui.pictureIcn]) b.disabled = true;
      return;
    }
    ui.pictureCanvas.width = p.width;
    ui.pictureCanvas.height = p.height;
    const c = ui.pictureCanvas.getContext('2d');
    if (p.bitmap) {
      c.drawImage(p.bitmap, 0, 0);
    } else {
      const shown = c.createImageData(p.width, p.height);
      const o = new Uint32Array(shown.data.buffer);
      const grey = codec.HEAPU8.subarray(p.ptr, p.ptr + p.width * p.height);
      for (let i = 0; i < grey.length; i++) o[i] = greyPixel(grey[i]);
      c.putImageData(shown, 0, 0);
    }
    sizeShown(ui.pictureCanvas);
    renderPicture(entry);
  }

  // Each canvas at 1:1 (one canvas pixel on one pixel of the screen), or,
  // unless 1:1 is asked for, made smaller to fit the view: as wide as the
  // picture's section at most, and 70 % of the window's height.
  function sizeShown(canvas) {
    const dpr = window.devicePixelRatio || 1;
    let w = canvas.width / dpr;
    let h = canvas.height / dpr;
    const one = ui.picture.classList.contains('one-to-one');
    const scale = one ? 1 : Math.min(1, (ui.picture.clientWidth - 2) / w, (0.7 * window.innerHeight - 2) / h);
    w *= scale;
    h *= scale;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    canvas.dataset.fitted = String(scale < 1);
    return scale < 1;
  }

  function sizeBoth() {
    const a = sizeShown(ui.pictureCanvas);
    const b = sizeShown(ui.resultCanvas);
    const one = ui.picture.classList.contains('one-to-one');
    ui.pictureZoom.textContent = one ? 'Fit to the view' : 'Show 1:1';
    ui.pictureZoom.disabled = !one && !a && !b;
  }

  // The dithering's name in the module's memory, for the picture call.
  function withName(text, work) {
    const bytes = new TextEncoder().encode(text);
    const ptr = codec._malloc(Math.max(bytes.length, 1));
    if (!ptr) return null;
    codec.HEAPU8.set(bytes, ptr);
    try {
      return work(ptr, bytes.length);
    } finally {
      codec._free(ptr);
    }
  }

  // The library's picture call on the pixels in the module, with the
  // settings of the page: the plain bitmap file, drawn as the result.
  function renderPicture(entry) {
    const p = entry.picture;
    if (!p.ptr) return;
    const s = entry.settings;
    const t0 = performance.now();
    const r = withName(s.dither, (name, size) => call(codec._rt_picture, p.ptr, p.width * p.height * p.channels,
      name, size, p.width, p.height, p.channels, s.width, 0, s.threshold, s.invert ? 1 : 0));
    const ms = performance.now() - t0;
    let out = null;
    let problem = r ? r.error : 'memory not enough';
    if (r) {
      if (!problem) {
        entry.bitmap = r.copyBytes();
        out = JSON.parse(r.text);
      }
      r.release();
    }
    ui.pictureProblem.hidden = !problem;
    ui.pictureProblem.textContent = problem ? `${entry.name}: ${problem}.` : '';
    for (const b of [ui.picturePcx, ui.pictureIcn]) b.disabled = Boolean(problem);
    if (problem) {
      entry.bitmap = null;
      entry.output = null;
      ui.fitSize.textContent = '';
      ui.resultCanvas.width = ui.resultCanvas.height = 1;
      sizeBoth();
      return;
    }
    entry.output = out;
    showOutputSize(entry);
    ui.resultCanvas.width = out.width;
    ui.resultCanvas.height = out.height;
    const c = ui.resultCanvas.getContext('2d', { alpha: false });
    const img = c.createImageData(out.width, out.height);
    const o = new Uint32Array(img.data.buffer);
    const rowBytes = (out.width + 7) >> 3;
    const rows = entry.bitmap;
    for (let y = 0, i = 0; y < out.height; y++) {
      const row = 8 + y * rowBytes;
      for (let x = 0; x < out.width; x++, i++) {
        o[i] = rows[row + (x >> 3)] & (0x80 >> (x & 7)) ? COLOUR.white : COLOUR.black;
      }
    }
    c.putImageData(img, 0, 0);
    sizeBoth();
    const d = ui.resultCanvas.dataset;
    d.threshold = s.threshold;
    d.dither = s.dither;
    d.invert = s.invert;
    d.width = s.width;
    d.ms = ms.toFixed(3);
  }

  function setting(update) {
    if (!current || !current.picture) return;
    update(current.settings);
    showSettings(current.settings);
    renderPicture(current);
  }

  function showSettings(s) {
    if (String(s.threshold) !== ui.threshold.value) ui.threshold.value = String(s.threshold);
    ui.thresholdRange.value = String(s.threshold);
  }

  for (const field of [ui.threshold, ui.thresholdRange]) {
    field.addEventListener('input', () => {
      const v = Number(field.value);
      if (field.value === '' || !Number.isInteger(v)) return;
      setting((s) => { s.threshold = Math.max(0, Math.min(256, v)); });
    });
  }
  ui.threshold.addEventListener('change', () => showSettings(current.settings));
  ui.dither.addEventListener('change', () => setting((s) => { s.dither = ui.dither.value; }));
  ui.pictureInvert.addEventListener('change', () => setting((s) => { s.invert = ui.pictureInvert.checked; }));

  // ------------------------------------------------- fitting a printer

  // Dots across for a width in millimetres at a printer's dots per inch,
  // rounded half up: tenths of a millimetre, 254 to the inch.
  function dotsOf(mm, dpi) {
    const tenths = Math.round(mm * 10);
    return Math.floor((tenths * dpi * 2 + 254) / 508);
  }

  // The output width the choice gives: 0 (the picture's), a preset's dots,
  // the dots typed, or the millimetres typed at the dpi chosen; null while a
  // typed number is not a whole number of dots or millimetres above 0.
  function fitWidth(fit) {
    if (fit.choice === 'picture') return 0;
    if (fit.choice === 'dots') {
      const v = Number(fit.dots);
      return fit.dots !== '' && Number.isInteger(v) && v >= 1 ? v : null;
    }
    if (fit.choice === 'mm') {
      const v = Number(fit.mm);
      const dots = fit.mm !== '' && Number.isFinite(v) && v > 0 ? dotsOf(v, Number(fit.dpi)) : 0;
      return dots >= 1 ? dots : null;
    }
    return Number(fit.choice);
  }

  function showFit(entry) {
    const f = entry.fit;
    ui.fit.value = f.choice;
    ui.fit.options[0].textContent = `The picture's, ${entry.picture.width} pixels`;
    ui.fitDots.value = f.dots;
    ui.fitMm.value = f.mm;
    ui.fitDpi.value = f.dpi;
    ui.fitDots.hidden = f.choice !== 'dots';
    ui.fitMm.hidden = f.choice !== 'mm';
  }

  // The result's size in dots, and in millimetres at the dpi chosen.
  function showOutputSize(entry) {
    const { width, height } = entry.output;
    const dpi = Number(entry.fit.dpi);
    const mm = (dots) => (dots * 25.4 / dpi).toFixed(1);
    ui.fitSize.textContent = `${width} x ${height} dots, ${mm(width)} x ${mm(height)} mm at ${dpi} dpi`;
  }

  function fitChanged() {
    if (!current || !current.picture) return;
    const f = current.fit;
    f.choice = ui.fit.value;
    f.dots = ui.fitDots.value;
    f.mm = ui.fitMm.value;
    f.dpi = ui.fitDpi.value;
    showFit(current);
    const width = fitWidth(f);
    if (width === null) return;
    setting((s) => { s.width = width; });
  }
  for (const field of [ui.fit, ui.fitDpi]) field.addEventListener('change', fitChanged);
  for (const field of [ui.fitDots, ui.fitMm]) field.addEventListener('input', fitChanged);

  ui.pictureZoom.addEventListener('click', () => {
    ui.picture.classList.toggle('one-to-one');
    sizeBoth();
  });
  window.addEventListener('resize', () => { if (!ui.picture.hidden) sizeBoth(); });

  // The result as the picture call gave it, a plain bitmap with its header,
  // or that bitmap packed as rastpack packs it: the same codec call as
  // "Convert to PCX".
  function savePicture(kind) {
    const entry = current;
    if (!entry || !entry.bitmap) return;
    clearError();
    const bitmap = entry.bitmap;
    let bytes = bitmap;
    if (kind === 'pcx') {
      const ptr = codec._malloc(bitmap.length);
      if (!ptr) {
        fail(`${entry.name}: memory not enough.`);
        return;
      }
      codec.HEAPU8.set(bitmap, ptr);
      const r = call(codec._rt_pack, ptr, bitmap.length, 0, 0, 0);
      codec._free(ptr);
      try {
        if (r.error) {
          fail(r.error);
          return;
        }
        bytes = r.copyBytes();
      } finally {
        r.release();
      }
    }
    const name = outputName(entry.name, kind === 'pcx' ? '.PCX' : '.ICN');
    offer(bytes, name);
    const s = entry.settings;
    const { width, height } = entry.output;
    say(`${entry.name} saved as ${name}: ${width} x ${height}, threshold ${s.threshold}, ${s.dither === 'none' ? 'no dithering' : ui.dither.selectedOptions[0].textContent}${s.invert ? ', inverted' : ''}; ${bytes.length} bytes.`);
  }

  ui.picturePcx.addEventListener('click', () => savePicture('pcx'));
  ui.pictureIcn.addEventListener('click', () => savePicture('icn'));
  // The routes of a picture: its 1-bit result, or its bytes as a file.
  ui.pictureBytes.addEventListener('click', () => { if (current) { current.route = 'file'; select(current); } });
  ui.toPicture.addEventListener('click', () => { if (current && current.picture) { current.route = 'picture'; select(current); } });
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
