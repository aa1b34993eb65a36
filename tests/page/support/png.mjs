// Reads back a PNG the browser wrote: its size, and how many colours its
// pixels use (up to a limit), so a screenshot can be checked to show
// something rather than nothing. Only what Chromium writes is read: 8-bit
// RGB or RGBA, not interlaced.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 2: 3, 6: 4 };  // colour type -> bytes per pixel at 8 bits

// Undoes the filter of each scanline in place (the PNG format's five
// filters); answers the rows.
function unfilter(data, width, height, bpp) {
  const stride = width * bpp;
  const rows = [];
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const start = y * (stride + 1);
    const type = data[start];
    const row = Buffer.from(data.subarray(start + 1, start + 1 + stride));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= bpp ? row[x - bpp] : 0;
      const b = previous[x];
      const c = x >= bpp ? previous[x - bpp] : 0;
      let add = 0;
      if (type === 1) add = a;
      else if (type === 2) add = b;
      else if (type === 3) add = (a + b) >> 1;
      else if (type === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (type !== 0) throw new Error(`unknown PNG filter ${type} in row ${y}`);
      row[x] = (row[x] + add) & 0xff;
    }
    rows.push(row);
    previous = row;
  }
  return rows;
}

// { width, height, colours } of the PNG file at `path`; colours counted up
// to `limit`. Throws when the file is missing or is not such a PNG.
export function readPng(path, { limit = 16 } = {}) {
  const bytes = readFileSync(path);
  if (bytes.length < SIGNATURE.length || !bytes.subarray(0, 8).equals(SIGNATURE)) {
    throw new Error(`${path} is not a PNG (${bytes.length} bytes)`);
  }
  let header = null;
  const compressed = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8],
        colourType: body[9], interlace: body[12] };
    } else if (type === 'IDAT') compressed.push(body);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  if (!header) throw new Error(`${path} has no PNG header`);
  const bpp = CHANNELS[header.colourType];
  if (header.depth !== 8 || !bpp || header.interlace !== 0) {
    throw new Error(`${path}: PNG form not read here (${JSON.stringify(header)})`);
  }
  const rows = unfilter(inflateSync(Buffer.concat(compressed)), header.width, header.height, bpp);
  const colours = new Set();
  for (const row of rows) {
    for (let x = 0; x < row.length && colours.size < limit; x += bpp) {
      colours.add(row.toString('hex', x, x + bpp));
    }
    if (colours.size >= limit) break;
  }
  return { width: header.width, height: header.height, colours: colours.size };
}
