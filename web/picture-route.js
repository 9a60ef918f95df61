// Pictures (PNG, JPEG, GIF, BMP, WebP: decoded by the browser; PBM: by
// picture.js) turned into one bit a pixel by the library's picture call in
// the module, the same call Node, Python and rastpicture make; shown beside
// their result, fitted to the view or at 1:1; brought to a printer's width;
// and saved as the plain bitmap the call gives or as that bitmap packed by
// the same codec call as "Convert to PCX".
import { ui, say, fail, clearError, offer, outputName } from './dom.js';
import { placePixels, freeFile, fileBytes, pictureCall, packBitmapCall } from './codec.js';
import { COLOUR, greyPixel } from './paint.js';

// The largest picture taken, in pixels: its decoded pixels are held in the
// module's memory.
const MAX_PIXELS = 50 * 1000 * 1000;
const Picture = window.RastPicture;

// The picture shown.
let current = null;

// A picture's pixels, decoded, in the module's memory as the picture call
// takes them: PBM by picture.js (one grey byte a pixel), every other
// format by the browser, read back as the file holds them (RGBA, alpha not
// premultiplied, no colour conversion; picture.js says how, and what
// happens in a browser without WebGL). The module makes the bits from them
// at each change of a setting.
// What the page refuses of a picture that decodes: its text, which the
// picture's problem line gives after its name.
class Refusal extends Error {}

export async function decodePicture(entry, bytes) {
  const p = { problem: null, width: 0, height: 0, channels: 0, ptr: 0, exact: true, bitmap: null };
  entry.picture = p;
  entry.route = 'picture';
  entry.settings = { width: 0, threshold: 128, dither: 'none', invert: false };
  entry.fit = { choice: 'picture', dots: '', mm: '', dpi: '203' };
  const room = (width, height, channels) => {
    p.width = width;
    p.height = height;
    if (width * height > MAX_PIXELS) {
      throw new Refusal(`${width} x ${height} pixels is more than the page takes (${MAX_PIXELS} pixels)`);
    }
    p.ptr = placePixels(width * height * channels);
    if (!p.ptr) throw new Refusal('memory not enough');
    p.channels = channels;
  };
  try {
    if (entry.format.startsWith('PBM')) {
      const pbm = Picture.decodePbm(bytes);
      room(pbm.width, pbm.height, 1);
      fileBytes(p.ptr, pbm.grey.length).set(pbm.grey);
    } else {
      const read = await Picture.readPixels(bytes, (width, height) => {
        room(width, height, 4);
        // Each tile's rows to their place in the picture's rows.
        return (x, y, w, h, rgba) => {
          for (let r = 0; r < h; r++) {
            fileBytes(p.ptr + ((y + r) * width + x) * 4, w * 4).set(rgba.subarray(r * w * 4, (r + 1) * w * 4));
          }
        };
      });
      p.bitmap = read.bitmap;
      p.exact = read.exact;
    }
  } catch (e) {
    freePicture(p);
    p.problem = e instanceof Picture.PbmError || e instanceof Refusal ? `${entry.name}: ${e.message}.`
      : `${entry.name}: the browser cannot decode this ${entry.format} picture.`;
  }
}

// Gives a picture's pixels back to the module, and its decoded bitmap to
// the browser.
export function freePicture(p) {
  if (p.ptr) freeFile(p.ptr);
  p.ptr = 0;
  if (p.bitmap) p.bitmap.close();
  p.bitmap = null;
}

// Where the pixels could not be read as the file holds them (no WebGL):
// what that changes, said beside the picture.
const NOT_EXACT = 'This browser gives the page no WebGL, so the pixels were read from a 2D canvas,'
  + ' which keeps colour premultiplied by alpha: partly transparent pixels are rounded, and their bits'
  + ' may differ from those Node, Python and rastpicture give for this file (opaque and fully'
  + ' transparent pixels are exact).';

// The picture and its 1-bit result, side by side, and the settings that
// make the one from the other; redrawn on every change of a setting.
export function showPicture(entry) {
  current = entry;
  const p = entry.picture;
  const s = entry.settings;
  ui.threshold.value = ui.thresholdRange.value = String(s.threshold);
  ui.dither.value = s.dither;
  ui.pictureInvert.checked = s.invert;
  showFit(entry);
  ui.pictureRead.hidden = p.exact;
  ui.pictureRead.textContent = p.exact ? '' : NOT_EXACT;
  ui.pictureRead.dataset.exact = String(p.exact);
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
    const grey = fileBytes(p.ptr, p.width * p.height);
    for (let i = 0; i < grey.length; i++) o[i] = greyPixel(grey[i]);
    c.putImageData(shown, 0, 0);
  }
  renderPicture(entry);
}

// A canvas at 1:1 (one canvas pixel on one pixel of the screen), or,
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

// Both canvases sized; the button between fitted and 1:1 says what it does,
// and is there to click when either is larger than the view.
function sizeBoth() {
  const a = sizeShown(ui.pictureCanvas);
  const b = sizeShown(ui.resultCanvas);
  const one = ui.picture.classList.contains('one-to-one');
  ui.pictureZoom.textContent = one ? 'Fit to the view' : 'Show 1:1';
  ui.pictureZoom.disabled = !one && !a && !b;
}

// The library's picture call on the pixels in the module, with the
// settings of the page: the plain bitmap file, drawn as the result. A
// refusal (a width no plain bitmap holds) is the library's sentence.
function renderPicture(entry) {
  const p = entry.picture;
  if (!p.ptr) return;
  const s = entry.settings;
  const t0 = performance.now();
  const r = pictureCall(p.ptr, p.width, p.height, p.channels, s);
  const ms = performance.now() - t0;
  const problem = r.status ? `${entry.name}: ${r.error}.` : '';
  ui.pictureProblem.hidden = !problem;
  ui.pictureProblem.textContent = problem;
  for (const b of [ui.picturePcx, ui.pictureIcn]) b.disabled = Boolean(problem);
  if (problem) {
    entry.bitmap = null;
    entry.output = null;
    ui.fitSize.textContent = '';
    ui.resultCanvas.width = ui.resultCanvas.height = 1;
    sizeBoth();
    return;
  }
  entry.bitmap = r.bytes;
  entry.output = JSON.parse(r.text);
  const { width, height } = entry.output;
  showOutputSize(entry);
  ui.resultCanvas.width = width;
  ui.resultCanvas.height = height;
  const c = ui.resultCanvas.getContext('2d', { alpha: false });
  const img = c.createImageData(width, height);
  const o = new Uint32Array(img.data.buffer);
  const rowBytes = (width + 7) >> 3;
  const rows = entry.bitmap;
  for (let y = 0, i = 0; y < height; y++) {
    const row = 8 + y * rowBytes;
    for (let x = 0; x < width; x++, i++) {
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

// --------------------------------------------------- fitting a printer

// Dots across for a width in millimetres at a printer's dots per inch,
// rounded half up: in tenths of a millimetre, 254 to the inch.
function dotsOf(mm, dpi) {
  const tenths = Math.round(mm * 10);
  return Math.floor((tenths * dpi * 2 + 254) / 508);
}

// The output width the choice gives: 0 (the picture's), a preset's dots,
// the dots typed, or the millimetres typed at the dpi chosen; null while a
// typed number gives no whole number of dots above 0.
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

// The result's size in millimetres at the dpi chosen, and in dots when
// they are not the picture's pixels (which the status line gives).
function showOutputSize(entry) {
  const { width, height } = entry.output;
  const p = entry.picture;
  const dpi = Number(entry.fit.dpi);
  const mm = (dots) => (dots * 25.4 / dpi).toFixed(1);
  const dots = width === p.width && height === p.height ? '' : `${width} x ${height} dots, `;
  ui.fitSize.textContent = `${dots}${mm(width)} x ${mm(height)} mm at ${dpi} dpi`;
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

// ------------------------------------------------------------- saving

// The result as the picture call gave it, a plain bitmap with its header,
// or that bitmap packed as rastpack packs it: the same codec call as
// "Convert to PCX".
function savePicture(kind) {
  const entry = current;
  if (!entry || !entry.bitmap) return;
  clearError();
  let bytes = entry.bitmap;
  if (kind === 'pcx') {
    const r = packBitmapCall(entry.bitmap);
    if (r.error) {
      fail(r.error);
      return;
    }
    bytes = r.bytes;
  }
  const name = outputName(entry.name, kind === 'pcx' ? '.PCX' : '.ICN');
  offer(bytes, name);
  const s = entry.settings;
  const { width, height } = entry.output;
  say(`${entry.name} saved as ${name}: ${width} x ${height}, threshold ${s.threshold}, ${s.dither === 'none' ? 'no dithering' : ui.dither.selectedOptions[0].textContent}${s.invert ? ', inverted' : ''}; ${bytes.length} bytes.`);
}

ui.picturePcx.addEventListener('click', () => savePicture('pcx'));
ui.pictureIcn.addEventListener('click', () => savePicture('icn'));
