import { describe, expect, it } from 'vitest';
import { frameInterval, gainFor, gateFrame, offsetTarget } from './analyser';

// A frame of 1024 bins with `around` placed at bins i-1, i, i+1.
function frameWith(i: number, prev: number, value: number, next: number): number[] {
  const f = new Array<number>(1024).fill(0);
  if (i > 0) f[i - 1] = prev;
  f[i] = value;
  if (i < 1023) f[i + 1] = next;
  return f;
}

describe('the noise gate and gain', () => {
  it.each([
    // [bin, previous, value, next, sensitivity, expected]
    [100, 90, 100, 110, 50, 125],
    [100, 90, 101, 110, 50, 126], // 126.25 truncated
    [100, 190, 200, 210, 100, 255], // capped
    [100, 0, 24, 0, 100, 0], // below 25 whatever the gain
    [100, 10, 25, 10, 50, 31], // 25 is not above 10 + 40
    [100, 10, 60, 10, 50, 0], // a lone spike among quiet bins
    [100, 30, 60, 30, 50, 75], // neighbours not quiet: kept
    [3, 255, 255, 255, 100, 0], // the five lowest bins are always 0
    [1023, 60, 60, 0, 50, 75], // the missing upper neighbour counts as 0: mean 30
    [1023, 0, 60, 0, 50, 0], // ... and with a quiet lower one it is a lone spike
  ])('bin %i between %i and %i and %i at sensitivity %i gives %i', (bin, prev, value, next, sensitivity, expected) => {
    const out = gateFrame(frameWith(bin, prev, value, next), gainFor(sensitivity));
    expect(out[bin]).toBe(expected);
  });

  it('gains run from 0.5 to 2 and the frame keeps its length and leaves its input alone', () => {
    expect([gainFor(0), gainFor(50), gainFor(100)]).toEqual([0.5, 1.25, 2]);
    const raw = new Uint8Array(1024).fill(200);
    const out = gateFrame(raw, 1.25);
    expect(out).toHaveLength(1024);
    expect(out.slice(0, 6)).toEqual([0, 0, 0, 0, 0, 250]);
    expect(raw[0]).toBe(200);
  });
});

describe('the frame cap and the offset', () => {
  it.each([
    ['low', 1000 / 30],
    ['medium', 1000 / 45],
    ['high', 1000 / 60],
    ['ultra', 0],
    ['anything', 1000 / 45],
  ])('%s: %f ms between frames', (smoothness, ms) => expect(frameInterval(smoothness)).toBeCloseTo(ms, 10));

  it.each([
    [0.1, -200, 3, null], // before the start: unchanged
    [1.0, 200, 3, 1.2],
    [2.9, 200, 3, null], // beyond the end
    [1.0, 0, 3, null],
    [0, 500, 0.5, 0.5], // the end itself is inside
  ])('at %f s an offset of %i ms in %f s of audio moves to %s', (at, offset, duration, expected) => {
    const t = offsetTarget(at, offset, duration);
    if (expected === null) expect(t).toBeNull();
    else expect(t).toBeCloseTo(expected, 10);
  });
});
