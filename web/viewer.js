// The viewer: the file selected drawn on the canvas at a zoom, panned by
// keys, mouse and touch, with its band table's boundaries in a gutter left
// of the image, and the line under it that says which rows and columns the
// canvas shows. Only the rows on the canvas are decoded (rt_rows, through
// codec.js), so a header that claims 65535 x 65535 pixels costs no memory.
import { ui, fail } from './dom.js';
import { fileBytes, moduleBytes, rowsCall } from './codec.js';
import { COLOUR, toImage, paint } from './paint.js';

// Zoom levels as canvas pixels per image pixel, num / den. Below 1 each
// canvas pixel is the grey average of the den x den image pixels it
// covers; at 1 and above each image pixel is a square of canvas pixels.
const ZOOMS = [[1, 8], [1, 4], [1, 2], [1, 1], [2, 1], [3, 1], [4, 1], [6, 1], [8, 1],
  [12, 1], [16, 1], [24, 1], [32, 1]];
const ONE = 3;
const BAND = '#0050ff';
const BAND_BAD = '#e00000';
const LABEL_FONT = '11px sans-serif';

const ctx = ui.canvas.getContext('2d', { alpha: false });

// The file on the canvas, or null while none is (a picture is shown, or no
// file is open).
let shown = null;

// Shows `entry` on the canvas, at the zoom and place it was left at.
export function showImage(entry) {
  shown = entry;
  if (!entry.view) entry.view = startView(imageOf(entry), gutterOf(entry));
  ui.zoom.value = String(entry.view.zoom);
  fitStage();
  sizeCanvas();
  draw();
}

export function showNoImage() { shown = null; }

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
// phone above all); and as tall as the image up to its cap, so that the
// canvas inside its border shows every row. Its size is set border
// included (box-sizing: border-box).
function fitStage() {
  if (!shown || !shown.view) return;
  const image = imageOf(shown);
  const [num, den] = zoomOf(shown.view);
  const dpr = window.devicePixelRatio || 1;
  const style = getComputedStyle(ui.stage);
  const borderX = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
  const borderY = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
  const cap = Math.max(160, Math.round(window.innerHeight * (window.innerWidth <= 760 ? 0.5 : 0.6)));
  const want = image.undrawable ? 64 : Math.ceil(Math.ceil(image.height * num / den) / dpr);
  const h = `${Math.max(1, Math.min(cap, 720, want + borderY))}px`;
  if (ui.stage.style.height !== h) ui.stage.style.height = h;
  const w = image.undrawable ? ''
    : `${Math.ceil((Math.ceil(image.width * num / den) + gutterOf(shown)) / dpr) + borderX}px`;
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

function draw() {
  if (!shown) return;
  const image = imageOf(shown);
  const view = shown.view;
  const W = ui.canvas.width;
  const H = ui.canvas.height;
  const G = image.undrawable ? 0 : Math.min(gutterOf(shown), W - 1);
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
  // The image rows and columns that any part of the canvas covers: those
  // under its first and last pixel, each of which covers den of them below
  // 1:1.
  const firstRow = Math.max(0, toImage(0, view.y, num, den));
  const lastRow = Math.min(image.height - 1, toImage(H - 1, view.y, num, den) + den - 1);
  const firstCol = Math.max(0, toImage(0, view.x, num, den));
  const lastCol = Math.min(image.width - 1, toImage(W - G - 1, view.x, num, den) + den - 1);
  const rows = lastRow >= firstRow ? rowsOf(shown, image, firstRow, lastRow - firstRow + 1) : null;
  if (rows && rows.error) {
    fail(rows.error);
  } else if (rows) {
    paint(out, W, H, G, view, image, rows, firstRow, num, den);
  }
  ctx.putImageData(pixels, 0, 0);
  if (G) drawBands(shown.report.bands, view, num, den, G, H);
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
  d.moduleBytes = moduleBytes();
}

// Decodes only the rows on the canvas: a PCX file from the band that
// holds the first of them; a plain bitmap by slicing.
function rowsOf(entry, image, first, count) {
  if (image.kind === 'bitmap') {
    const all = fileBytes(entry.ptr, entry.size);
    const start = image.offset + first * image.rowBytes;
    const data = all.subarray(Math.min(start, all.length), Math.min(start + count * image.rowBytes, all.length));
    return { data, rowBytes: image.rowBytes, count: Math.ceil(data.length / image.rowBytes) };
  }
  const r = rowsCall(entry.ptr, entry.size, first, count);
  if (r.error) return { error: r.error };
  const info = JSON.parse(r.text);
  return { data: r.bytes, rowBytes: info.row_bytes, count: info.count };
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
  if (!shown || !shown.view) return;
  const view = shown.view;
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
  if (!shown || !shown.view) return;
  shown.view.x += dx;
  shown.view.y += dy;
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
ui.zoomIn.addEventListener('click', () => shown && setZoom(shown.view.zoom + 1, ...centre()));
ui.zoomOut.addEventListener('click', () => shown && setZoom(shown.view.zoom - 1, ...centre()));
ui.home.addEventListener('click', () => { if (shown) { shown.view.x = 0; shown.view.y = 0; draw(); } });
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
  if (!shown) return;
  e.preventDefault();
  const dpr = window.devicePixelRatio || 1;
  if (e.ctrlKey) {
    const rect = ui.canvas.getBoundingClientRect();
    setZoom(shown.view.zoom + (e.deltaY < 0 ? 1 : -1), (e.clientX - rect.left) * dpr, (e.clientY - rect.top) * dpr);
  } else {
    pan(-Math.round(e.deltaX * dpr), -Math.round(e.deltaY * dpr));
  }
}, { passive: false });

new ResizeObserver(() => { sizeCanvas(); draw(); }).observe(ui.stage);
for (const field of [ui.width, ui.height]) {
  field.addEventListener('input', () => {
    if (!shown || !shown.report || shown.report.format !== 'bitmap' || shown.report.bitmap.has_header) return;
    shown.size_fields[field.id] = field.value;
    fitStage();
    sizeCanvas();
    draw();
  });
}
