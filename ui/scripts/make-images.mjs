// Draws the splash banner and the page icon as PNG files (run by hand: node scripts/make-images.mjs).
// The images are committed; this script only documents how they were made.
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function png(w, h, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0;
    rgba.copy(raw, y * (w * 4 + 1) + 1, y * w * 4, (y + 1) * w * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function canvas(w, h) {
  const px = Buffer.alloc(w * h * 4);
  const set = (x, y, [r, g, b, a]) => {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const i = (y * w + x) * 4;
    const al = a / 255;
    px[i] = Math.round(px[i] * (1 - al) + r * al);
    px[i + 1] = Math.round(px[i + 1] * (1 - al) + g * al);
    px[i + 2] = Math.round(px[i + 2] * (1 - al) + b * al);
    px[i + 3] = Math.max(px[i + 3], a);
  };
  const rect = (x0, y0, rw, rh, c) => {
    for (let y = y0; y < y0 + rh; y++) for (let x = x0; x < x0 + rw; x++) set(x, y, c);
  };
  return { w, h, px, set, rect };
}

// 5 x 7 glyphs for the letters of the product name.
const glyphs = {
  V: ['10001', '10001', '10001', '10001', '01010', '01010', '00100'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
  L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
  M: ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
  S: ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
};
function text(c, str, x0, y0, cell, colourAt) {
  let x = x0;
  for (const ch of str) {
    const g = glyphs[ch];
    g.forEach((row, gy) =>
      [...row].forEach((bit, gx) => {
        if (bit === '1') c.rect(x + gx * cell, y0 + gy * cell, cell - 2, cell - 2, colourAt(x + gx * cell));
      }),
    );
    x += 6 * cell;
  }
}
const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));
const violet = [167, 139, 250, 255];
const cyan = [6, 182, 212, 255];

// Banner: 840 x 520 (shown at most 420 x 260), transparent, with the name on a soft glow.
{
  const c = canvas(840, 520);
  for (let y = 0; y < c.h; y++)
    for (let x = 0; x < c.w; x++) {
      const d = Math.hypot((x - 420) / 420, (y - 260) / 260);
      if (d < 1) c.set(x, y, [40, 20, 80, Math.round(90 * (1 - d))]);
    }
  const cell = 18;
  const width = 5 * 6 * cell - cell;
  text(c, 'VELMS', (840 - width) / 2, 197, cell, (x) => mix(violet, cyan, x / 840));
  writeFileSync(new URL('../public/velms_banner.png', import.meta.url), png(c.w, c.h, c.px));
}

// Icon: 64 x 64 rounded square with a "V", wrapped as a one-image ICO file.
{
  const c = canvas(64, 64);
  for (let y = 0; y < 64; y++)
    for (let x = 0; x < 64; x++) {
      const dx = Math.max(0, Math.abs(x - 31.5) - 22);
      const dy = Math.max(0, Math.abs(y - 31.5) - 22);
      if (Math.hypot(dx, dy) < 10) c.set(x, y, mix([10, 14, 23, 255], [36, 43, 61, 255], y / 64));
    }
  text(c, 'V', 17, 11, 6, (x) => mix(violet, cyan, x / 64));
  const image = png(64, 64, c.px);
  const header = Buffer.alloc(22);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(1, 4);
  header[6] = 64;
  header[7] = 64;
  header.writeUInt16LE(1, 10);
  header.writeUInt16LE(32, 12);
  header.writeUInt32LE(image.length, 14);
  header.writeUInt32LE(22, 18);
  writeFileSync(new URL('../public/velms.ico', import.meta.url), Buffer.concat([header, image]));
}
