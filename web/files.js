// The file list: each file opened is read whole into the module's memory
// and inspected once; its button says what it is (a mark for consistent,
// for a problem, for a picture) and selects it, its x closes it. Selecting
// a file shows it: a picture on its route to one bit, every other file on
// the canvas with its report and its conversion.
import { ui, say, fail, clearError } from './dom.js';
import { placeFile, freeFile, reportCall } from './codec.js';
import { showImage, showNoImage } from './viewer.js';
import { showReport } from './report.js';
import { showConvert } from './convert.js';
import { decodePicture, showPicture, freePicture } from './picture-route.js';

// Files are copied whole into the module's memory, which can grow to 2 GiB
// and must also hold a conversion's output.
const MAX_FILE = 256 * 1024 * 1024;
const Picture = window.RastPicture;

const files = [];
let current = null;

export async function openFiles(list) {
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

function addFile(name, bytes) {
  const ptr = placeFile(bytes);
  if (!ptr) return null;
  const entry = {
    name, ptr, size: bytes.length, view: null, report: null, problem: null,
    size_fields: { width: '640', height: '200' },
    // A picture format's name ("PNG", "PBM (raw)"), or null.
    format: Picture.pictureFormat(bytes), picture: null, route: 'file',
  };
  const r = reportCall(ptr, bytes.length, name);
  if (r.error) {
    entry.problem = r.error;
  } else {
    entry.report = JSON.parse(r.text);
  }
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
  freeFile(entry.ptr);
  if (entry.picture) freePicture(entry.picture);
  if (current === entry) {
    current = null;
    showNoImage();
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
    showNoImage();
    showPicture(entry);
    return;
  }
  ui.foreign.hidden = !entry.format;
  if (entry.format) {
    ui.foreignText.textContent = `${entry.name} is a ${entry.format} picture, not a PCX or plain bitmap file: its bytes cannot be drawn or converted as one. `;
  }
  showReport(entry);
  showConvert(entry);
  showImage(entry);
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

// The routes of a picture: its 1-bit result, or its bytes as a file.
ui.pictureBytes.addEventListener('click', () => { if (current) { current.route = 'file'; select(current); } });
ui.toPicture.addEventListener('click', () => { if (current && current.picture) { current.route = 'picture'; select(current); } });
