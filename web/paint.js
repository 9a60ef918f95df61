// The image's pixels on the canvas: the colours, and each canvas pixel
// from the image pixels under it at a zoom of num / den.

export const COLOUR = {
  white: 0xffffffff, black: 0xff000000, outside: 0xff6b6b6b,
  nodataA: 0xffc8c8c8, nodataB: 0xffe4e4e4, gutter: 0xfff2f2f2,
};

// The image pixel under canvas pixel c, for an origin at canvas pixel o.
export const toImage = (c, o, num, den) => Math.floor((c - o) * den / num);

const nodata = (cx, cy) => (((cx >> 3) + (cy >> 3)) & 1 ? COLOUR.nodataA : COLOUR.nodataB);
export const greyPixel = (g) => (0xff000000 | (g << 16) | (g << 8) | g) >>> 0;

// 1 is white, as in a plain bitmap file (rastcrop copies the bits). At 1:1
// and above each canvas pixel shows the image pixel under it; below, the
// average of the den x den image pixels it covers that the data holds,
// round(255 x white / counted), or the no-data pattern when it holds none.
export function paint(out, W, H, G, view, image, rows, firstRow, num, den) {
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

