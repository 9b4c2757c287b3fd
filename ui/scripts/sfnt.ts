// Reading and writing the table directory of an OpenType (sfnt) font, and cutting a COLR v0 table
// down to some glyphs: what the emoji font's split needs beyond harfbuzz's subsetter, which here
// leaves the colour tables out.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

export type Tables = Map<string, Uint8Array>;

export function readTables(font: Uint8Array): Tables {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const tables: Tables = new Map();
  const count = view.getUint16(4);
  for (let i = 0; i < count; i++) {
    const record = 12 + i * 16;
    const tag = String.fromCharCode(...font.subarray(record, record + 4));
    const offset = view.getUint32(record + 8);
    tables.set(tag, font.subarray(offset, offset + view.getUint32(record + 12)));
  }
  return tables;
}

function checksum(data: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) {
    const word = ((data[i] << 24) | ((data[i + 1] ?? 0) << 16) | ((data[i + 2] ?? 0) << 8) | (data[i + 3] ?? 0)) >>> 0;
    sum = (sum + word) >>> 0;
  }
  return sum;
}

/** A TrueType-outline font of these tables, with its checksums (head's adjustment included). */
export function writeTables(tables: Tables): Uint8Array {
  const tags = [...tables.keys()].sort();
  const count = tags.length;
  const pad = (n: number) => (n + 3) & ~3;
  let size = 12 + count * 16;
  for (const tag of tags) size += pad(tables.get(tag)!.length);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  const entrySelector = Math.floor(Math.log2(count));
  view.setUint32(0, 0x00010000);
  view.setUint16(4, count);
  view.setUint16(6, 16 * 2 ** entrySelector);
  view.setUint16(8, entrySelector);
  view.setUint16(10, count * 16 - 16 * 2 ** entrySelector);
  let offset = 12 + count * 16;
  let headOffset = -1;
  tags.forEach((tag, i) => {
    const data = new Uint8Array(tables.get(tag)!);
    if (tag === 'head') {
      new DataView(data.buffer).setUint32(8, 0);
      headOffset = offset;
    }
    const record = 12 + i * 16;
    for (let k = 0; k < 4; k++) out[record + k] = tag.charCodeAt(k);
    view.setUint32(record + 4, checksum(data));
    view.setUint32(record + 8, offset);
    view.setUint32(record + 12, data.length);
    out.set(data, offset);
    offset += pad(data.length);
  });
  if (headOffset >= 0) view.setUint32(headOffset + 8, (0xb1b0afba - checksum(out)) >>> 0);
  return out;
}

/** A COLR v0 table with only the colour glyphs of `glyphs` (glyph ids unchanged). */
export function cutColrV0(colr: Uint8Array, glyphs: ReadonlySet<number>): Uint8Array {
  const view = new DataView(colr.buffer, colr.byteOffset, colr.byteLength);
  if (view.getUint16(0) !== 0) throw new Error(`COLR version ${view.getUint16(0)}: only version 0 is cut`);
  const bases = view.getUint16(2);
  const basesAt = view.getUint32(4);
  const layersAt = view.getUint32(8);
  const kept: Array<{ gid: number; layers: Array<[number, number]> }> = [];
  for (let i = 0; i < bases; i++) {
    const at = basesAt + i * 6;
    const gid = view.getUint16(at);
    if (!glyphs.has(gid)) continue;
    const first = view.getUint16(at + 2);
    const layers: Array<[number, number]> = [];
    for (let l = 0; l < view.getUint16(at + 4); l++) {
      const layer = layersAt + (first + l) * 4;
      layers.push([view.getUint16(layer), view.getUint16(layer + 2)]);
    }
    kept.push({ gid, layers });
  }
  kept.sort((a, b) => a.gid - b.gid);
  const layerCount = kept.reduce((n, base) => n + base.layers.length, 0);
  const out = new Uint8Array(14 + kept.length * 6 + layerCount * 4);
  const w = new DataView(out.buffer);
  w.setUint16(2, kept.length);
  w.setUint32(4, 14);
  w.setUint32(8, 14 + kept.length * 6);
  w.setUint16(12, layerCount);
  let layer = 0;
  kept.forEach((base, i) => {
    w.setUint16(14 + i * 6, base.gid);
    w.setUint16(14 + i * 6 + 2, layer);
    w.setUint16(14 + i * 6 + 4, base.layers.length);
    for (const [gid, palette] of base.layers) {
      w.setUint16(14 + kept.length * 6 + layer * 4, gid);
      w.setUint16(14 + kept.length * 6 + layer * 4 + 2, palette);
      layer++;
    }
  });
  return out;
}

interface SubsetterExports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  malloc(size: number): number;
  free(ptr: number): void;
  hb_blob_create(data: number, length: number, mode: number, user: number, destroy: number): number;
  hb_blob_destroy(blob: number): void;
  hb_blob_get_data(blob: number, length: number): number;
  hb_blob_get_length(blob: number): number;
  hb_face_create(blob: number, index: number): number;
  hb_face_destroy(face: number): void;
  hb_face_reference_blob(face: number): number;
  hb_set_add(set: number, value: number): void;
  hb_set_clear(set: number): void;
  hb_set_invert(set: number): void;
  hb_subset_input_create_or_fail(): number;
  hb_subset_input_destroy(input: number): void;
  hb_subset_input_set(input: number, which: number): number;
  hb_subset_input_unicode_set(input: number): number;
  hb_subset_input_glyph_set(input: number): number;
  hb_subset_input_get_flags(input: number): number;
  hb_subset_input_set_flags(input: number, flags: number): void;
  hb_subset_or_fail(face: number, input: number): number;
}

let subsetter: Promise<SubsetterExports> | undefined;
function loadSubsetter(): Promise<SubsetterExports> {
  subsetter ??= (async () => {
    const wasm = readFileSync(createRequire(import.meta.url).resolve('harfbuzzjs/dist/harfbuzz-subset.wasm'));
    const { instance } = await WebAssembly.instantiate(wasm);
    const exports = instance.exports as unknown as SubsetterExports;
    exports._initialize();
    return exports;
  })();
  return subsetter;
}

const HB_MEMORY_MODE_WRITABLE = 2;
const HB_SUBSET_SETS_LAYOUT_FEATURE_TAG = 6;
const HB_SUBSET_FLAGS_RETAIN_GIDS = 0x2;

/**
 * The font cut by harfbuzz's subsetter to these code points and glyphs (and what its layout
 * closure adds), every glyph keeping its id, so that tables carried over by hand stay right.
 */
export async function subsetKeepingGlyphIds(font: Uint8Array, unicodes: Iterable<number>, glyphs: Iterable<number>): Promise<Uint8Array> {
  const hbs = await loadSubsetter();
  const input = hbs.hb_subset_input_create_or_fail();
  if (!input) throw new Error('harfbuzz could not create a subset input');
  const data = hbs.malloc(font.length);
  new Uint8Array(hbs.memory.buffer).set(font, data);
  const blob = hbs.hb_blob_create(data, font.length, HB_MEMORY_MODE_WRITABLE, 0, 0);
  const face = hbs.hb_face_create(blob, 0);
  hbs.hb_blob_destroy(blob);
  try {
    const features = hbs.hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    hbs.hb_set_clear(features);
    hbs.hb_set_invert(features); // every layout feature
    hbs.hb_subset_input_set_flags(input, hbs.hb_subset_input_get_flags(input) | HB_SUBSET_FLAGS_RETAIN_GIDS);
    const unicodeSet = hbs.hb_subset_input_unicode_set(input);
    for (const cp of unicodes) hbs.hb_set_add(unicodeSet, cp);
    const glyphSet = hbs.hb_subset_input_glyph_set(input);
    for (const gid of glyphs) hbs.hb_set_add(glyphSet, gid);
    const cut = hbs.hb_subset_or_fail(face, input);
    if (!cut) throw new Error('harfbuzz could not subset the font');
    const result = hbs.hb_face_reference_blob(cut);
    // the memory may have grown meanwhile: a fresh view
    const bytes = new Uint8Array(hbs.memory.buffer, hbs.hb_blob_get_data(result, 0), hbs.hb_blob_get_length(result)).slice();
    hbs.hb_blob_destroy(result);
    hbs.hb_face_destroy(cut);
    if (bytes.length === 0) throw new Error('harfbuzz made an empty subset of the font');
    return bytes;
  } finally {
    hbs.hb_face_destroy(face);
    hbs.hb_subset_input_destroy(input);
    hbs.free(data);
  }
}
