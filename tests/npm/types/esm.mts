// Every call through `import`, as the ES module types give them.
import rt, { crop, fromPicture, inspect, load, pack, RastError, readHeader, readRows } from 'rasttools';
import type { Inspection, PcxHeader, PictureOptions, Rows } from 'rasttools';

const bitmap = new Uint8Array([1, 0, 1, 0, 16, 0, 2, 0, 0xaa, 0xaa, 0x55, 0x55]);
const pcx: Uint8Array = pack(bitmap, { width: 16, height: 2, reverse: false });
const back: Uint8Array = crop(pcx);
const report: Inspection = inspect(pcx, { name: 'a.pcx', form: 'brief' });
const header: PcxHeader = readHeader(pcx);
const rows: Rows = readRows(pcx, 0, header.height);
const settings: PictureOptions = { width: 16, threshold: 128, dither: 'bayer4', invert: false };
const picture: Uint8Array = fromPicture(new Uint8ClampedArray(4 * 2 * 4).fill(255), 4, 2, 4, settings);
const again = await load();
let status = 0;
try {
  rt.crop(new Uint8Array(3));
} catch (e) {
  if (e instanceof RastError) status = e.status;
}
console.log(JSON.stringify({
  pcx: Array.from(again.pack(bitmap)), back: Array.from(back), brief: report.report,
  rows: rows.count, status, same: again.pack === pack, picture: Array.from(picture.subarray(0, 8)),
}));
