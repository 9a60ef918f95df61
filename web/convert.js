// Converting the file selected: a plain bitmap to PCX (the width, height
// and invert fields standing for rastpack's -X, -Y and -R when the file has
// no bitmap header), a PCX file to a plain bitmap, each offered as a
// download with exactly the bytes the program writes.
import { ui, say, fail, clearError, offer, outputName } from './dom.js';
import { packCall, cropCall } from './codec.js';

// The file the forms are for.
let shown = null;

export function showConvert(entry) {
  shown = entry;
  const rep = entry.report;
  const isPcx = rep && rep.format === 'PCX';
  ui.packForm.hidden = !rep || isPcx || Boolean(entry.format);
  ui.cropForm.hidden = !isPcx;
  // A file that converts to neither (a picture seen as a file) has no
  // section to show.
  ui.convert.hidden = ui.packForm.hidden && ui.cropForm.hidden;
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

// A field as given: the library says what is out of range.
function typed(field) { return Math.trunc(Number(field.value)) || 0; }

function convert(kind) {
  if (!shown) return;
  clearError();
  const entry = shown;
  const t0 = performance.now();
  const r = kind === 'pack'
    ? packCall(entry.ptr, entry.size, typed(ui.width), typed(ui.height), ui.invert.checked)
    : cropCall(entry.ptr, entry.size);
  const ms = performance.now() - t0;
  if (r.error) {
    fail(r.error);
    say('');
    return;
  }
  const name = outputName(entry.name, kind === 'pack' ? '.PCX' : '.ICN');
  offer(r.bytes, name);
  say(`${kind === 'pack' ? 'Packed' : 'Cropped'} ${entry.name} into ${name}: ${r.bytes.length} bytes in ${ms.toFixed(1)} ms.`);
  ui.status.dataset.ms = ms.toFixed(3);
}

ui.packForm.addEventListener('submit', (e) => { e.preventDefault(); convert('pack'); });
ui.cropForm.addEventListener('submit', (e) => { e.preventDefault(); convert('crop'); });
