// The page's elements, looked up once, and its two message lines: the
// status line (what the file selected is, what was done) and the error
// line.

const $ = (id) => document.getElementById(id);

export const ui = {
  input: $('file-input'), drop: $('drop'), list: $('file-list'), status: $('status'),
  error: $('error'), work: $('work'), canvas: $('canvas'), stage: $('stage'),
  zoom: $('zoom'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), home: $('home'),
  bands: $('show-bands'), position: $('position'), report: $('report'),
  packForm: $('pack-form'), cropForm: $('crop-form'), packNote: $('pack-note'),
  width: $('width'), height: $('height'), invert: $('invert'),
  verdict: $('verdict'), foreign: $('foreign'), foreignText: $('foreign-text'),
  toPicture: $('to-picture'), picture: $('picture'), convert: $('convert'),
  threshold: $('threshold'), thresholdRange: $('threshold-range'), dither: $('dither'),
  pictureInvert: $('picture-invert'), pictureCanvas: $('picture-canvas'),
  resultCanvas: $('result-canvas'), picturePcx: $('picture-pcx'), pictureIcn: $('picture-icn'),
  pictureBytes: $('picture-bytes'), pictureProblem: $('picture-problem'), pictureRead: $('picture-read'),
  fit: $('fit'), fitDots: $('fit-dots'), fitMm: $('fit-mm'), fitDpi: $('fit-dpi'),
  fitSize: $('fit-size'), pictureZoom: $('picture-zoom'),
};

export function say(text) { ui.status.textContent = text; }

export function fail(text) {
  ui.error.textContent = text;
  ui.error.hidden = false;
}

export function clearError() {
  ui.error.hidden = true;
  ui.error.textContent = '';
}

// Offers `bytes` as a download named `name`, made in the page.
export function offer(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The name a program's default extension gives: the last extension of
// the name replaced (or one added), in upper case as the programs write it.
export function outputName(name, extension) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}
