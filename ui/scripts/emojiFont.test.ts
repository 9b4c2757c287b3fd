// @vitest-environment node
import * as hb from 'harfbuzzjs';
import { readFileSync } from 'node:fs';
import {
  emojiFontFaces,
  emojiFontSource,
  emojiOfSources,
  emojiPieceRulesFor,
  interfaceSources,
  planPieces,
  readFontContents,
  splitEmojiFont,
  toTrueType,
  unicodeRange,
  withFace,
  type EmojiPiece,
} from './emojiFont.ts';

interface Shaped {
  glyphs: number[];
  layers: number[];
}

function shape(face: hb.Face, font: hb.Font, text: string): Shaped {
  const buffer = new hb.Buffer();
  buffer.addText(text);
  buffer.guessSegmentProperties();
  hb.shape(font, buffer);
  const glyphs = buffer.getGlyphInfos().map((info) => info.codepoint);
  return { glyphs, layers: glyphs.map((gid) => face.getGlyphColorLayers(gid).length) };
}

interface LoadedFont {
  codePoints: Set<number>;
  shape(text: string): Shaped;
  tables: string[];
}

function load(ttf: Uint8Array): LoadedFont {
  return withFace(ttf, (face, font) => ({
    codePoints: new Set(face.collectUnicodes()),
    shape: (text: string) => shape(face, font, text),
    tables: ['COLR', 'CPAL', 'GSUB'].filter((tag) => face.referenceTable(tag) !== undefined),
  }));
}

// unicode-range descriptors of the generated style sheet, per font file
function rangesOfSheet(css: string): Map<string, Array<[number, number]>> {
  const out = new Map<string, Array<[number, number]>>();
  for (const rule of css.matchAll(/@font-face\s*{([^}]*)}/g)) {
    const file = /url\('\.\/([^']+)'\)/.exec(rule[1])![1];
    const ranges = /unicode-range:\s*([^;]+);/.exec(rule[1])![1].split(',').map((run) => {
      const [lo, hi] = run.trim().replace(/^U\+/, '').split('-');
      return [parseInt(lo, 16), parseInt(hi ?? lo, 16)] as [number, number];
    });
    out.set(file, ranges);
  }
  return out;
}

describe('the colour-emoji font split by Unicode range', () => {
  let full: LoadedFont;
  let ttfOfFull: Uint8Array;
  let pieces: EmojiPiece[];
  let loaded: Map<string, LoadedFont>;
  let sheet: Map<string, Array<[number, number]>>;

  beforeAll(async () => {
    const woff2 = readFileSync(emojiFontSource);
    ttfOfFull = await toTrueType(woff2);
    full = load(ttfOfFull);
    pieces = await splitEmojiFont(woff2, emojiPieceRulesFor(readFontContents(ttfOfFull), emojiOfSources(interfaceSources)));
    loaded = new Map();
    for (const piece of pieces) loaded.set(piece.file, load(await toTrueType(piece.woff2)));
    sheet = rangesOfSheet(emojiFontFaces(pieces));
  }, 120_000);

  // The face the web view takes for a cluster: the one whose range holds its first code point.
  const faceFor = (cp: number) => [...sheet].filter(([, ranges]) => ranges.some(([lo, hi]) => cp >= lo && cp <= hi));

  it('gives every code point to at most one face, and every emoji of the font to one', () => {
    const owner = new Map<number, string>();
    for (const [file, ranges] of sheet) {
      for (const [lo, hi] of ranges) {
        expect(lo).toBeLessThanOrEqual(hi);
        for (let cp = lo; cp <= hi; cp++) {
          expect(owner.get(cp), `U+${cp.toString(16)} in ${file} and ${owner.get(cp)}`).toBeUndefined();
          owner.set(cp, file);
          expect(loaded.get(file)!.codePoints.has(cp), `U+${cp.toString(16)} in the range of ${file}`).toBe(true);
        }
      }
    }
    // Digits, '#' and '*' (keycap bases) and the private-use glyph stay with the text fonts.
    const emoji = [...full.codePoints].filter((cp) => cp >= 0xa9 && !(cp >= 0xe000 && cp <= 0xf8ff));
    expect(emoji.filter((cp) => !owner.has(cp)).map((cp) => cp.toString(16))).toEqual([]);
    expect(owner.has(0x31)).toBe(false);
  });

  it('keeps the colour glyph tables in every piece, each much smaller than the whole font', () => {
    const whole = readFileSync(emojiFontSource).length;
    for (const piece of pieces) {
      expect(loaded.get(piece.file)!.tables, piece.file).toEqual(expect.arrayContaining(['COLR', 'CPAL']));
      expect(piece.woff2.length, piece.file).toBeLessThan(whole / 4);
    }
  });

  // Draws a cluster from the face the web view takes for it (the one whose range holds its first
  // code point): every code point in that piece's cmap, the same glyphs' colour layers as the
  // whole font.
  function expectDrawnByItsPiece(text: string) {
    const faces = faceFor(text.codePointAt(0)!);
    expect(faces.map(([file]) => file), text).toHaveLength(1);
    const piece = loaded.get(faces[0][0])!;
    for (const ch of text) expect(piece.codePoints.has(ch.codePointAt(0)!), `${text}: U+${ch.codePointAt(0)!.toString(16)}`).toBe(true);
    const shaped = piece.shape(text);
    expect(shaped.glyphs, text).not.toContain(0);
    expect(shaped.layers, text).toEqual(full.shape(text).layers);
    expect(shaped.layers.every((n) => n > 0), `${text} in colour`).toBe(true);
  }

  it('draws every emoji and sequence of the font from the one face its first character picks', () => {
    const emoji = [...full.codePoints].filter((cp) => cp >= 0xa9 && !(cp >= 0xe000 && cp <= 0xf8ff) && full.shape(String.fromCodePoint(cp)).layers[0] > 0);
    const sequences = readFontContents(ttfOfFull).sequences.filter((sequence) => sequence[0] >= 0xa9);
    expect(sequences.length).toBeGreaterThan(1000);
    for (const cp of emoji) expectDrawnByItsPiece(String.fromCodePoint(cp));
    for (const sequence of sequences) expectDrawnByItsPiece(String.fromCodePoint(...sequence));
  });

  it('draws every emoji the interface\'s sources use (as written, selectors and joiners included)', () => {
    const used = emojiOfSources(interfaceSources).filter((text) => {
      const whole = full.shape(text);
      // a symbol the font never had (✓, ★) stays with the text fonts
      return full.codePoints.has(text.codePointAt(0)!) && !whole.glyphs.includes(0) && whole.layers.every((n) => n > 0);
    });
    expect(used).toEqual(expect.arrayContaining(['⚙️', '📷', '🔄', '🔊', '🧑‍🎤']));
    for (const text of used) expectDrawnByItsPiece(text);
  });
});

describe('planning the pieces', () => {
  const rules = [
    { name: 'a', starts: [[0x2600, 0x27bf]] as const },
    { name: 'b', starts: [[0x1f400, 0x1f4ff], [0x1f3fb, 0x1f3ff]] as const },
  ];

  it.each([
    {
      what: 'a sequence goes whole, with the joiner and selector, to the piece of its first code point',
      contents: { codePoints: [0x2764, 0x1f468, 0x1f3fd], sequences: [[0x1f468, 0x200d, 0x2764, 0xfe0f, 0x200d, 0x1f468]] },
      starts: { a: [0x2764], b: [0x1f3fd, 0x1f468] },
      keeps: { a: [0x200d, 0x2764, 0xfe0f], b: [0x200d, 0x2764, 0xfe0f, 0x1f3fd, 0x1f468] },
    },
    {
      what: 'keycaps stay with the text fonts and a piece with nothing to start is left out',
      contents: { codePoints: [0x31, 0x1f44d], sequences: [[0x31, 0xfe0f, 0x20e3]] },
      starts: { b: [0x1f44d] },
      keeps: { b: [0x200d, 0xfe0f, 0x1f44d] },
    },
  ])('$what', ({ contents, starts, keeps }) => {
    const plans = planPieces(contents, rules);
    expect(Object.fromEntries(plans.map((p) => [p.name, p.starts]))).toEqual(starts);
    expect(Object.fromEntries(plans.map((p) => [p.name, p.keeps]))).toEqual(keeps);
  });

  it('gives the interface\'s emoji a piece of their own, leaving a first character of many sequences to its block', () => {
    const people = Array.from({ length: 7 }, (_, i) => [0x1f9d1, 0x200d, 0x1f3a4 + i]);
    const contents = { codePoints: [0x2699, 0x1f9d1, 0x200d, 0xfe0f, 0x1f408, 0x1f3a4, 0x1f600], sequences: people };
    const [first, ...blocks] = emojiPieceRulesFor(contents, ['⚙️', '🧑‍🎤', '🚫']);
    expect(first.name).toBe('interface');
    // ⚙ and the characters the web view looks up beside any emoji; not 🧑 (seven sequences), not
    // 🚫 (no glyph in this font)
    expect(first.starts).toEqual([[0x200d, 0x200d], [0x2699, 0x2699], [0xfe0f, 0xfe0f], [0x1f408, 0x1f408]]);
    expect(blocks.map((rule) => rule.name)).toContain('supplemental-people');
  });

  it('refuses a code point no piece takes, so a new font version cannot drop glyphs unseen', () => {
    expect(() => planPieces({ codePoints: [0x1fb00], sequences: [] }, rules)).toThrow(/U\+1FB00/);
  });

  it.each([
    [[0x2600], 'U+2600'],
    [[0xa9, 0xae, 0x2600, 0x2601, 0x2602, 0x1f600], 'U+A9, U+AE, U+2600-2602, U+1F600'],
  ])('writes %j as "%s"', (codePoints, range) => {
    expect(unicodeRange(codePoints)).toBe(range);
  });
});
