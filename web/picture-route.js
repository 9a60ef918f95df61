// Pictures (PNG, JPEG, GIF, BMP, WebP: decoded by the browser; PBM: by
// picture.js) turned into one bit a pixel by picture.js, shown beside
// their result at 1:1, and saved as a plain bitmap or as that bitmap packed
// by the same codec call as "Convert to PCX".
import { ui, say, fail, clearError, offer, outputName } from './dom.js';
import { bitmapHeaderCall, packBitmapCall } from './codec.js';
import { COLOUR, greyPixel } from './paint.js';

// The largest picture taken, in pixels: its RGBA and grey levels are held
// in the page.
const MAX_PIXELS = 50 * 1000 * 1000;
const Picture = window.RastPicture;

// The picture shown.
let current = null;

// A picture's pixels as grey levels: PBM by picture.js, every other
// format by the browser (its colours as stored, no colour management, and
// not premultiplied by alpha, which picture.js composites over white).
export async function decodePicture(entry, bytes) {
  const p = { problem: null, width: 0, height: 0, grey: null, rgba: null };
  entry.picture = p;
  entry.route = 'picture';
  entry.settings = { threshold: 128, dither: 'none', invert: false };
  try {
    if (entry.format.startsWith('PBM')) {
      const pbm = Picture.decodePbm(bytes);
      p.width = pbm.width;
      p.height = pbm.height;
      p.grey = pbm.grey;
      if (p.width * p.height > MAX_PIXELS) throw new Error('too many pixels');
    } else {
      const bitmap = await createImageBitmap(new Blob([bytes]),
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      p.width = bitmap.width;
      p.height = bitmap.height;
      if (p.width * p.height > MAX_PIXELS) {
        bitmap.close();
        throw new Error('too many pixels');
      }
      const canvas = document.createElement('canvas');
      canvas.width = p.width;
      canvas.height = p.height;
      const c = canvas.getContext('2d', { willReadFrequently: true });
      c.drawImage(bitmap, 0, 0);
      bitmap.close();
      p.rgba = c.getImageData(0, 0, p.width, p.height).data;
      p.grey = Picture.greyLevels(p.rgba, p.width, p.height);
    }
    if (p.width > 65535 || p.height > 65535) {
      p.problem = `${entry.name}: ${p.width} x ${p.height} pixels; a PCX file or a plain bitmap holds at most 65535 each way.`;
    }
  } catch (e) {
    p.grey = null;
    p.problem = e instanceof Picture.PbmError ? `${entry.name}: ${e.message}.`
      : e.message === 'too many pixels'
        ? `${entry.name}: ${p.width} x ${p.height} pixels is more than the page takes (${MAX_PIXELS} pixels).`
        : `${entry.name}: the browser cannot decode this ${entry.format} picture.`;
  }
}

// The picture and its 1-bit result, each at 1:1, and the settings that
// make the one from the other; redrawn on every change of a setting.
export function showPicture(entry) {
  current = entry;
  const p = entry.picture;
  const s = entry.settings;
  ui.threshold.value = ui.thresholdRange.value = String(s.threshold);
  ui.dither.value = s.dither;
  ui.pictureInvert.checked = s.invert;
  const usable = Boolean(p.grey) && !p.problem;
  for (const b of [ui.picturePcx, ui.pictureIcn]) b.disabled = !usable;
  const c = ui.pictureCanvas.getContext('2d');
  if (!p.grey) {
    ui.pictureCanvas.width = ui.resultCanvas.width = 1;
    ui.pictureCanvas.height = ui.resultCanvas.height = 1;
    return;
  }
  ui.pictureCanvas.width = p.width;
  ui.pictureCanvas.height = p.height;
  oneToOne(ui.pictureCanvas);
  const shown = c.createImageData(p.width, p.height);
  if (p.rgba) {
    shown.data.set(p.rgba);
  } else {
    const o = new Uint32Array(shown.data.buffer);
    for (let i = 0; i < p.grey.length; i++) o[i] = greyPixel(p.grey[i]);
  }
  c.putImageData(shown, 0, 0);
  renderPicture(entry);
}

// One canvas pixel on one pixel of the screen.
function oneToOne(canvas) {
  const dpr = window.devicePixelRatio || 1;
  canvas.style.width = `${canvas.width / dpr}px`;
  canvas.style.height = `${canvas.height / dpr}px`;
}

function renderPicture(entry) {
  const p = entry.picture;
  if (!p.grey) return;
  const t0 = performance.now();
  entry.bits = Picture.oneBit(p.grey, p.width, p.height, entry.settings);
  const ms = performance.now() - t0;
  ui.resultCanvas.width = p.width;
  ui.resultCanvas.height = p.height;
  oneToOne(ui.resultCanvas);
  const c = ui.resultCanvas.getContext('2d', { alpha: false });
  const img = c.createImageData(p.width, p.height);
  const o = new Uint32Array(img.data.buffer);
  for (let i = 0; i < entry.bits.length; i++) o[i] = entry.bits[i] ? COLOUR.white : COLOUR.black;
  c.putImageData(img, 0, 0);
  const d = ui.resultCanvas.dataset;
  d.threshold = entry.settings.threshold;
  d.dither = entry.settings.dither;
  d.invert = entry.settings.invert;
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

// The plain bitmap file's header for a size, written by the codec; a size
// that no header holds throws the codec's message.
function bitmapHeader(width, height) {
  const r = bitmapHeaderCall(width, height);
  if (r.error) throw new Error(r.error);
  return r.bytes;
}

// The result as a plain bitmap with its header, and that bitmap packed as
// rastpack packs it: the same codec call as "Convert to PCX".
function savePicture(kind) {
  const entry = current;
  if (!entry || !entry.bits) return;
  clearError();
  const p = entry.picture;
  let bitmap;
  try {
    bitmap = Picture.plainBitmap(entry.bits, p.width, p.height, bitmapHeader);
  } catch (e) {
    fail(`${entry.name}: ${e.message}.`);
    return;
  }
  let bytes = bitmap;
  if (kind === 'pcx') {
    const r = packBitmapCall(bitmap);
    if (r.error) {
      fail(r.error);
      return;
    }
    bytes = r.bytes;
  }
  const name = outputName(entry.name, kind === 'pcx' ? '.PCX' : '.ICN');
  offer(bytes, name);
  const s = entry.settings;
  say(`${entry.name} saved as ${name}: ${p.width} x ${p.height}, threshold ${s.threshold}, ${s.dither === 'none' ? 'no dithering' : ui.dither.selectedOptions[0].textContent}${s.invert ? ', inverted' : ''}; ${bytes.length} bytes.`);
}

ui.picturePcx.addEventListener('click', () => savePicture('pcx'));
ui.pictureIcn.addEventListener('click', () => savePicture('icn'));
