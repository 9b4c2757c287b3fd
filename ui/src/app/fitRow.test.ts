import { describe, expect, it } from 'vitest';
import { neededWidth, nextScale } from './fitRow';

describe('fitting the tab labels', () => {
  it.each([
    ['labels that fit keep their size', { room: 1000, gap: 16, widths: [100, 100] }, 1],
    ['labels too wide shrink in proportion', { room: 500, gap: 16, widths: [300, 300] }, (500 - 20) / (650 - 20)],
    ['no smaller than readable', { room: 50, gap: 16, widths: [300, 300] }, 0.35],
    ['a row not laid out is left alone', { room: 0, gap: 16, widths: [300, 300] }, 1],
    ['no labels', { room: 100, gap: 16, widths: [] }, 1],
  ])('%s', (_name, row, scale) => {
    expect(nextScale(1, row)).toBeCloseTo(scale, 6);
  });

  it('a shrunk row then fits, with room for the enlarged current label', () => {
    const row = { room: 900, gap: 16, widths: [180, 260, 120, 150, 140, 160, 170] };
    const scale = nextScale(1, row);
    const shrunk = { ...row, widths: row.widths.map((w) => w * scale) };
    expect(neededWidth(shrunk)).toBeLessThanOrEqual(row.room + 1e-9);
    expect(nextScale(scale, shrunk)).toBe(scale);
  });
});
