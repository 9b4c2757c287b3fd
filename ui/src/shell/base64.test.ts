import { describe, expect, it } from 'vitest';
import { fromBase64, toBase64 } from './base64';

// Every byte value once, as the shell's plugin answers it (the same text its own test expects).
const ALL_BYTES_BASE64 =
  'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==';

describe('base64', () => {
  it('decodes every byte value, the empty text and each padding', () => {
    expect(Array.from(fromBase64(ALL_BYTES_BASE64)!)).toEqual(Array.from({ length: 256 }, (_, i) => i));
    expect(toBase64(Uint8Array.from({ length: 256 }, (_, i) => i))).toBe(ALL_BYTES_BASE64);
    const cases: [string, string][] = [
      ['', ''],
      ['f', 'Zg=='],
      ['fo', 'Zm8='],
      ['foo', 'Zm9v'],
      ['foob', 'Zm9vYg=='],
      ['fooba', 'Zm9vYmE='],
      ['foobar', 'Zm9vYmFy'],
    ];
    for (const [plain, encoded] of cases) {
      expect(toBase64(new TextEncoder().encode(plain))).toBe(encoded);
      expect(new TextDecoder().decode(fromBase64(encoded))).toBe(plain);
    }
  });

  it('round-trips arbitrary bytes across the slices of both directions', () => {
    // Lengths around the slice sizes (8192 bytes one way, 32768 characters the other).
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) >>> 16;
    for (const length of [1, 2, 3, 8191, 8192, 8193, 24575, 24576, 24577, 100000]) {
      const bytes = Uint8Array.from({ length }, () => next() & 255);
      const text = toBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(fromBase64(text)).toEqual(bytes);
    }
  });

  it('refuses text that is not padded base64', () => {
    for (const text of ['A', 'AB', 'ABC', 'AB=C', 'A===', '====', 'AB\nC', 'AB C', 'AB-_', 'Zg==Zg==', '\u00e9\u00e9\u00e9\u00e9']) {
      expect(fromBase64(text)).toBeUndefined();
    }
  });
});
