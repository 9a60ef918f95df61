// The page: opens files, shows each one on a canvas with its band table and
// the report beside it, and converts it with the codec compiled to
// WebAssembly; a picture is turned into one bit a pixel and packed by the
// same codec. Nothing is sent anywhere: files are read with the File API
// and the results offered as downloads made in the page. The modules, each
// imported before those that import it:
//   results.js        the reader of the module's results (shared with the npm package)
//   dom.js            the page's elements, the status and error lines, downloads
//   codec.js          the module loaded, and the calls the page makes on it
//   paint.js          the image's pixels on the canvas at a zoom
//   viewer.js         the canvas: zoom, pan, the rows drawn, the band gutter
//   report.js         rastinfo's report beside the image
//   convert.js        the conversion forms
//   picture-route.js  a picture to one bit, and saving the result
//   files.js          the file list, and what selecting a file shows
//   app.js            this file: opening files, and loading the codec
import { ui, say, fail } from './dom.js';
import { loadCodec, codecReady } from './codec.js';
import { openFiles } from './files.js';

ui.input.addEventListener('change', () => {
  const list = Array.from(ui.input.files);
  ui.input.value = '';
  if (codecReady()) openFiles(list);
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
  if (codecReady() && e.dataTransfer && e.dataTransfer.files.length) openFiles(Array.from(e.dataTransfer.files));
});

loadCodec().then(() => {
  say('Ready: open a file.');
  document.body.dataset.ready = 'true';
}, (e) => {
  fail(`The codec could not be loaded (${e.message}). Open rasttools.html, the one-file page, when the page is not served.`);
  say('');
});
