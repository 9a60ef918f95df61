// Every call through `require()`, as the CommonJS types give them: load()
// and RastError, the calls from load().
import rasttools = require('rasttools');
import type { Inspection, PcxHeader, PictureOptions, Rows } from 'rasttools';

async function main(): Promise<void> {
  const rt = await rasttools.load();
  const bitmap = new Uint8Array([1, 0, 1, 0, 16, 0, 2, 0, 0xaa, 0xaa, 0x55, 0x55]);
  const pcx: Uint8Array = rt.pack(bitmap, { width: 16, height: 2 });
  const back: Uint8Array = rt.crop(pcx);
  const report: Inspection = rt.inspect(pcx, { name: 'a.pcx', form: 'brief' });
  const header: PcxHeader = rt.readHeader(pcx);
  const rows: Rows = rt.readRows(pcx, 0, header.height);
  const settings: PictureOptions = { width: 16, threshold: 128, dither: 'bayer4', invert: false };
  const picture: Uint8Array = rt.fromPicture(new Uint8Array(4 * 2).fill(255), 4, 2, 1, settings);
  let status = 0;
  try {
    rt.crop(new Uint8Array(3));
  } catch (e) {
    if (e instanceof rasttools.RastError) status = e.status;
  }
  console.log(JSON.stringify({
    pcx: Array.from(rt.pack(bitmap)), back: Array.from(back), brief: report.report,
    rows: rows.count, status, same: (await rasttools.load()).pack === rt.pack,
    picture: Array.from(picture.subarray(0, 8)),
  }));
}
main();
