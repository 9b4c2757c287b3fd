import { describe, expect, it } from 'vitest';
import { largestFitting, neededWidth } from './fitRow';

describe('fitting the tab labels', () => {
  it.each([
    ['labels that fit keep their size', { room: 1000, gap: 16, widths: [100, 100] }, 216 + 10 + 4],
    ['the widest label has room to grow', { room: 1000, gap: 0, widths: [300, 100] }, 400 + 30 + 4],
    ['no labels', { room: 100, gap: 16, widths: [] }, 0],
  ])('%s', (_name, row, width) => {
    expect(neededWidth(row)).toBeCloseTo(width, 6);
  });

  // Label widths that grow with the scale but not in proportion (a zoomed page, a floor on the
  // font size): the search finds the largest scale that fits all the same.
  const laidOut = (room: number, base: readonly number[], floor = 0) => (scale: number) =>
    neededWidth({ room, gap: 16, widths: base.map((w) => Math.max(floor, w * (0.4 + 0.6 * scale))) }) <= room;
  const BASE = [135, 62, 88, 163, 71, 88, 96, 103];

  it.each([
    ['room for all at full size', 2000, 0, 1],
    ['a narrow window', 805, 0, null],
    ['so narrow that nothing fits', 200, 0, 0.35],
    ['a floor on the label width', 805, 80, null],
  ])('%s', (_name, room, floor, expected) => {
    const fits = laidOut(room, BASE, floor);
    const scale = largestFitting(fits);
    if (expected !== null) expect(scale).toBe(expected);
    else {
      expect(fits(scale)).toBe(true);
      expect(fits(scale + 0.011)).toBe(false);
      expect(scale).toBeGreaterThan(0.35);
      expect(scale).toBeLessThan(1);
    }
  });
});
