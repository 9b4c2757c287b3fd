// Splits the colour-emoji font (Twemoji, COLR v0 glyphs with a CPAL palette) into pieces by Unicode
// range at build time, each with its own @font-face and unicode-range, so that a page loads only
// the pieces holding emoji it shows.
//
// A piece is named by the code points its emoji start with. Multi-character emoji (ZWJ sequences,
// skin tones, flags, tag flags) are GSUB ligatures whose glyph names spell the sequence
// ("u1f468_200d_1f469_200d_1f467"); each sequence goes whole into the piece of its first code
// point: that piece's cmap also holds every other code point of the sequence (and U+200D and
// U+FE0F), so the web view, which picks the font of a character cluster by its first character
// and then needs every character of the cluster in that font, draws the ligature. The
// unicode-range of a piece lists only the code points it starts emoji with, so ranges never
// overlap.
//
// A piece is cut by harfbuzz's subsetter keeping the glyph ids, and gets the COLR table cut to its
// glyphs and the whole palette (sfnt.ts): the subsetter's build in harfbuzzjs drops both colour
// tables, which would leave black outlines.
import * as hb from 'harfbuzzjs';
import wawoff2 from 'wawoff2';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { cutColrV0, readTables, subsetKeepingGlyphIds, writeTables } from './sfnt.ts';

export type CodeRange = readonly [number, number];

export interface EmojiPieceRule {
  /** Part of the file name: twemoji-<name>.woff2. */
  name: string;
  /** Ranges of the first code point of the emoji the piece draws. */
  starts: readonly CodeRange[];
}

const ZWJ = 0x200d;
const VS16 = 0xfe0f;
const KEYCAP = 0x20e3;
const EMOJI_PROBE = 0x1f408;

// By Unicode blocks of emoji. The people of the pictograph and supplemental blocks are pieces of
// their own: their hundreds of skin-tone, family and profession sequences would otherwise weigh
// on every page that shows one object or animal.
export const emojiPieceRules: readonly EmojiPieceRule[] = [
  // © ®, punctuation, arrows, technical, enclosed, geometric, misc symbols, dingbats, CJK marks,
  // mahjong, cards, enclosed letters and ideographs; the lone joiner, variation selector and
  // keycap mark too
  {
    name: 'symbols',
    starts: [
      [0xa9, 0xa9], [0xae, 0xae], [0x2000, 0x33ff], [VS16, VS16],
      [0x1f000, 0x1f1e5], [0x1f200, 0x1f2ff],
    ],
  },
  { name: 'flags', starts: [[0x1f1e6, 0x1f1ff]] },
  // nature, food, celebration, sport, buildings, skin tones; tag flags (U+1F3F4 and tags)
  { name: 'pictographs', starts: [[0x1f300, 0x1f3ff], [0xe0020, 0xe007f]] },
  // animals, objects, office, camera...
  { name: 'objects', starts: [[0x1f400, 0x1f465], [0x1f488, 0x1f5ff]] },
  { name: 'people', starts: [[0x1f466, 0x1f487]] },
  { name: 'faces', starts: [[0x1f600, 0x1f64f]] },
  { name: 'transport', starts: [[0x1f680, 0x1f8ff]] },
  { name: 'supplemental', starts: [[0x1f900, 0x1f9cf], [0x1f9e0, 0x1f9ff]] },
  { name: 'supplemental-people', starts: [[0x1f9d0, 0x1f9df]] },
  { name: 'extended', starts: [[0x1fa00, 0x1faff]] },
];

/** The interface's own sources, whose emoji make the piece every screen with icons loads. */
export const interfaceSources = resolve(import.meta.dirname, '../src');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'test' ? [] : sourceFiles(path);
    return /\.(tsx?|css)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Every emoji (a grapheme cluster) written in the sources under `dir`, tests left out. */
export function emojiOfSources(dir: string): string[] {
  const segmenter = new Intl.Segmenter('en', { granularity: 'grapheme' });
  const found = new Set<string>();
  for (const file of sourceFiles(dir).sort()) {
    for (const line of readFileSync(file, 'utf8').split('\n')) {
      // eslint-disable-next-line no-control-regex -- the range of plain text starts at NUL
      if (!/[^\x00-\xa8]/.test(line)) continue;
      for (const { segment } of segmenter.segment(line)) {
        if (/\p{Extended_Pictographic}|\p{Regional_Indicator}/u.test(segment)) found.add(segment);
      }
    }
  }
  return [...found];
}

// A first character that starts more sequences than this (a person, a hand: skin tones, families,
// professions) stays in its block's piece rather than weighing on the interface's.
const MOST_SEQUENCES_IN_INTERFACE_PIECE = 6;

/**
 * The pieces for a font and the emoji the interface shows: first one piece of those emoji (the
 * icons, loaded by nearly every screen), then the pieces by block for the rest (what users write).
 */
export function emojiPieceRulesFor(contents: FontContents, interfaceEmoji: readonly string[]): EmojiPieceRule[] {
  const inFont = new Set(contents.codePoints);
  const sequencesFrom = new Map<number, number>();
  for (const sequence of contents.sequences) sequencesFrom.set(sequence[0], (sequencesFrom.get(sequence[0]) ?? 0) + 1);
  const starts = new Set<number>();
  for (const text of interfaceEmoji) {
    const cp = text.codePointAt(0)!;
    if (inFont.has(cp) && !drawnByTextFonts(cp) && (sequencesFrom.get(cp) ?? 0) <= MOST_SEQUENCES_IN_INTERFACE_PIECE) starts.add(cp);
  }
  // The joiner and the selectors are looked up on their own as well, and WebKitGTK looks up U+1F408
  // (🐈) whenever it draws a character with U+FE0F (to tell whether a font draws emoji): their
  // range goes with the piece that is loaded anyway.
  for (const cp of [ZWJ, VS16, KEYCAP, EMOJI_PROBE]) if (inFont.has(cp)) starts.add(cp);
  const icons = [...starts].sort((a, b) => a - b).map((cp) => [cp, cp] as const);
  return [{ name: 'interface', starts: icons }, ...emojiPieceRules];
}

// Code points of the font that are drawn by the text fonts: digits, '#' and '*' (and so the
// keycaps built on them), and the private-use glyph.
function drawnByTextFonts(cp: number): boolean {
  return cp < 0xa9 || (cp >= 0xe000 && cp <= 0xf8ff);
}

export function pieceOf(cp: number, rules: readonly EmojiPieceRule[] = emojiPieceRules): EmojiPieceRule | undefined {
  return rules.find((rule) => rule.starts.some(([lo, hi]) => cp >= lo && cp <= hi));
}

export interface FontContents {
  /** Code points of the cmap. */
  codePoints: number[];
  /** Multi-character emoji the font forms, as code point lists. */
  sequences: number[][];
}

interface FontGlyphs extends FontContents {
  glyphOf: Map<number, number>;
  /** The glyph of each sequence, in the same order. */
  sequenceGlyphs: number[];
  layersOf(gid: number): number[];
}

// harfbuzzjs frees its objects once they are collected.
export function withFace<T>(ttf: Uint8Array, run: (face: hb.Face, font: hb.Font) => T): T {
  const blob = new hb.Blob(ttf);
  const face = new hb.Face(blob, 0);
  return run(face, new hb.Font(face));
}

const sequenceName = /^u([0-9a-f]+(?:_[0-9a-f]+)+)$/;

export function readFontContents(ttf: Uint8Array): FontContents {
  const { codePoints, sequences } = readFontGlyphs(ttf);
  return { codePoints, sequences };
}

function readFontGlyphs(ttf: Uint8Array): FontGlyphs {
  return withFace(ttf, (face, font) => {
    const codePoints = Array.from(face.collectUnicodes());
    const glyphOf = new Map(codePoints.map((cp) => [cp, font.nominalGlyph(cp)!]));
    const sequences: number[][] = [];
    const sequenceGlyphs: number[] = [];
    const glyphs = readGlyphCount(ttf);
    for (let gid = 0; gid < glyphs; gid++) {
      const match = sequenceName.exec(font.glyphName(gid));
      if (!match) continue;
      sequences.push(match[1].split('_').map((hex) => parseInt(hex, 16)));
      sequenceGlyphs.push(gid);
    }
    const layersOf = (gid: number) => face.getGlyphColorLayers(gid).map((layer) => layer.glyph);
    return { codePoints, sequences, glyphOf, sequenceGlyphs, layersOf };
  });
}

// numGlyphs of the 'maxp' table.
function readGlyphCount(ttf: Uint8Array): number {
  const view = new DataView(ttf.buffer, ttf.byteOffset, ttf.byteLength);
  const tables = view.getUint16(4);
  for (let i = 0; i < tables; i++) {
    const record = 12 + i * 16;
    const tag = String.fromCharCode(...ttf.subarray(record, record + 4));
    if (tag === 'maxp') return view.getUint16(view.getUint32(record + 8) + 4);
  }
  throw new Error('the emoji font has no maxp table');
}

export interface EmojiPiecePlan {
  name: string;
  /** Code points the piece starts emoji with: its unicode-range. */
  starts: number[];
  /** Every code point its cmap keeps. */
  keeps: number[];
}

/** Which code points each piece starts emoji with and keeps; throws on a code point no rule takes. */
export function planPieces(contents: FontContents, rules: readonly EmojiPieceRule[] = emojiPieceRules): EmojiPiecePlan[] {
  const plans = new Map(rules.map((rule) => [rule.name, { starts: new Set<number>(), keeps: new Set<number>([ZWJ, VS16]) }]));
  const planOf = (cp: number) => {
    const rule = pieceOf(cp, rules);
    if (!rule) throw new Error(`no emoji font piece takes U+${cp.toString(16).toUpperCase()}`);
    return plans.get(rule.name)!;
  };
  for (const cp of contents.codePoints) {
    if (drawnByTextFonts(cp)) continue;
    const plan = planOf(cp);
    plan.starts.add(cp);
    plan.keeps.add(cp);
  }
  for (const sequence of contents.sequences) {
    if (drawnByTextFonts(sequence[0])) continue;
    const plan = planOf(sequence[0]);
    for (const cp of sequence) plan.keeps.add(cp);
  }
  // The keycap mark and the tags start no emoji; they join the range of the piece named for them
  // so that a stray one still finds the font.
  for (const cp of contents.codePoints) {
    if (cp === KEYCAP || (cp >= 0xe0020 && cp <= 0xe007f)) planOf(cp).starts.add(cp);
  }
  const sorted = (set: Set<number>) => [...set].sort((a, b) => a - b);
  return rules
    .map((rule) => ({ name: rule.name, ...plans.get(rule.name)! }))
    .filter((plan) => plan.starts.size > 0)
    .map((plan) => ({ name: plan.name, starts: sorted(plan.starts), keeps: sorted(plan.keeps) }));
}

/** Sorted code points as the runs of a unicode-range descriptor ("U+1F4F7, U+1F600-1F64F"). */
export function unicodeRange(codePoints: readonly number[]): string {
  const runs: string[] = [];
  const hex = (cp: number) => cp.toString(16).toUpperCase();
  for (let i = 0; i < codePoints.length; ) {
    let j = i;
    while (j + 1 < codePoints.length && codePoints[j + 1] === codePoints[j] + 1) j++;
    runs.push(i === j ? `U+${hex(codePoints[i])}` : `U+${hex(codePoints[i])}-${hex(codePoints[j])}`);
    i = j + 1;
  }
  return runs.join(', ');
}

export interface EmojiPiece extends EmojiPiecePlan {
  file: string;
  woff2: Buffer;
}

export const emojiFamily = 'Twemoji';

/** The pieces of the font, as WOFF2 files. */
export async function splitEmojiFont(woff2: Uint8Array, rules: readonly EmojiPieceRule[] = emojiPieceRules): Promise<EmojiPiece[]> {
  const ttf = await toTrueType(woff2);
  const contents = readFontGlyphs(ttf);
  const tables = readTables(ttf);
  const colr = tables.get('COLR');
  const cpal = tables.get('CPAL');
  if (!colr || !cpal) throw new Error('the emoji font has no COLR/CPAL colour tables');
  const pieces: EmojiPiece[] = [];
  for (const plan of planPieces(contents, rules)) {
    const glyphs = glyphsOf(contents, plan.keeps);
    const cut = readTables(await subsetKeepingGlyphIds(ttf, plan.keeps, glyphs));
    cut.set('COLR', cutColrV0(colr, glyphs));
    cut.set('CPAL', cpal);
    const out = Buffer.from(await wawoff2.compress(writeTables(cut)));
    pieces.push({ ...plan, file: `twemoji-${plan.name}.woff2`, woff2: out });
  }
  return pieces;
}

// The glyphs of these code points and of every sequence made only of them (what the subsetter's
// ligature closure keeps), with their colour layers.
function glyphsOf(contents: FontGlyphs, keeps: readonly number[]): Set<number> {
  const kept = new Set(keeps);
  const glyphs = new Set<number>([0]);
  for (const cp of keeps) glyphs.add(contents.glyphOf.get(cp)!);
  contents.sequences.forEach((sequence, i) => {
    if (sequence.every((cp) => kept.has(cp))) glyphs.add(contents.sequenceGlyphs[i]);
  });
  for (const gid of [...glyphs]) for (const layer of contents.layersOf(gid)) glyphs.add(layer);
  return glyphs;
}

export async function toTrueType(font: Uint8Array): Promise<Uint8Array> {
  const isWoff2 = String.fromCharCode(...font.subarray(0, 4)) === 'wOF2';
  return isWoff2 ? new Uint8Array(await wawoff2.decompress(Buffer.from(font))) : font;
}

/** One @font-face per piece, its file named relative to the style sheet. */
export function emojiFontFaces(pieces: readonly Pick<EmojiPiece, 'file' | 'starts'>[]): string {
  return pieces
    .map((piece) =>
      [
        '@font-face {',
        `  font-family: '${emojiFamily}';`,
        '  font-style: normal;',
        '  font-weight: 400;',
        '  font-display: swap;',
        `  src: url('./${piece.file}') format('woff2');`,
        `  unicode-range: ${unicodeRange(piece.starts)};`,
        '}',
      ].join('\n'),
    )
    .join('\n');
}

export const emojiFontSource = createRequire(import.meta.url).resolve('twemoji-colr-font/twemoji.woff2');

/**
 * Writes the pieces and their style sheet (faces.css) into `dir`, unless they are there already for
 * this font and this split; returns the style sheet's path.
 */
export async function writeEmojiFontPieces(dir: string): Promise<string> {
  const font = readFileSync(emojiFontSource);
  const key = createHash('sha256')
    .update(font)
    .update(readFileSync(new URL(import.meta.url)))
    .update(readFileSync(new URL('./sfnt.ts', import.meta.url)))
    .update(emojiOfSources(interfaceSources).join(' '))
    .digest('hex');
  const sheet = join(dir, 'faces.css');
  const stamp = join(dir, 'stamp');
  if (existsSync(sheet) && existsSync(stamp) && readFileSync(stamp, 'utf8') === key) return sheet;
  mkdirSync(dir, { recursive: true });
  const rules = emojiPieceRulesFor(readFontContents(await toTrueType(font)), emojiOfSources(interfaceSources));
  const pieces = await splitEmojiFont(font, rules);
  // Written beside and renamed, so a build that reads the folder meanwhile sees whole files.
  const put = (path: string, data: string | Buffer) => {
    writeFileSync(`${path}.${process.pid}.tmp`, data);
    renameSync(`${path}.${process.pid}.tmp`, path);
  };
  for (const piece of pieces) put(join(dir, piece.file), piece.woff2);
  put(sheet, `/* Generated from twemoji-colr-font by scripts/emojiFont.ts. */\n${emojiFontFaces(pieces)}\n`);
  put(stamp, key);
  return sheet;
}
