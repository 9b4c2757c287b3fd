import { describe, expect, it } from 'vitest';
import { elementBin, usedBins, type Frame } from './draw';
import { vuReadout } from './meters';
import { STYLES, styleForKey } from './styles';

// A 2D context that records what is drawn: every method accepts anything, gradients are stubs.
function recordingContext() {
  const calls: Array<{ name: string; args: unknown[]; fill?: unknown }> = [];
  const state: Record<string, unknown> = {};
  const gradient = () => ({ addColorStop: () => undefined });
  const ctx = new Proxy(state, {
    get(target, prop: string) {
      if (prop in target) return target[prop];
      if (prop === 'createLinearGradient' || prop === 'createRadialGradient') return gradient;
      return (...args: unknown[]) => {
        calls.push({ name: prop, args, fill: target.fillStyle });
      };
    },
    set(target, prop: string, value) {
      target[prop] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return { ctx, calls };
}

const frame = (data: number[], extra: Partial<Frame> = {}): Frame => ({ data, colors: ['#00ff88', '#000000'], width: 1280, height: 720, range: 20, ...extra });
const zeros = new Array<number>(1024).fill(0);
const loud = Array.from({ length: 1024 }, (_, i) => (i < 5 ? 0 : 120 + ((i * 37) % 135)));

describe('the twelve styles', () => {
  it('are labelled in order and picked by their keys', () => {
    expect(Object.keys(STYLES).map(Number)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(STYLES[8].label).toBe('8. Spectrum Rings');
    expect(STYLES[12].label).toBe('12. Avatar Cosmic');
    const keys: Array<[string, number | null]> = [
      ['1', 1], ['5', 5], ['9', 9], ['0', 10], ['-', 11], ['_', 11], ['=', 12], ['+', 12], ['v', null], ['a', null], ['10', null],
    ];
    for (const [key, style] of keys) expect(styleForKey(key)).toBe(style);
  });

  it.each(Object.keys(STYLES).map(Number))('style %i draws silence and a loud voice, again and again', (n) => {
    const draw = STYLES[n].make();
    const { ctx, calls } = recordingContext();
    for (let i = 0; i < 30; i++) draw(ctx, frame(i % 2 ? loud : zeros));
    draw(ctx, frame(loud, { colors: [], width: 300, height: 200, range: 100 }));
    draw(ctx, frame(loud, { range: 1 }));
    expect(calls.length).toBeGreaterThan(0);
  });

  it('the used bins and the bins the bars read', () => {
    expect([usedBins(20), usedBins(100), usedBins(1)]).toEqual([204, 1024, 10]);
    expect([elementBin(0, 64, 204), elementBin(1, 64, 204), elementBin(63, 64, 204)]).toEqual([0, 3, 200]);
  });

  it('classic bars on silence draw the background, grid, scan band and corners but no bar', () => {
    const { ctx, calls } = recordingContext();
    STYLES[1].make()(ctx, frame(zeros));
    const rects = calls.filter((c) => c.name === 'fillRect');
    // background and scan band only: a bar would add its glow layers and its body
    expect(rects).toHaveLength(2);
    expect(calls.some((c) => c.name === 'stroke')).toBe(true);
    const { ctx: ctx2, calls: loudCalls } = recordingContext();
    STYLES[1].make()(ctx2, frame(loud));
    expect(loudCalls.filter((c) => c.name === 'fillRect').length).toBeGreaterThan(60 * 5);
  });

  it('the avatar styles show the placeholder without an avatar', () => {
    for (const n of [10, 11, 12]) {
      const { ctx, calls } = recordingContext();
      STYLES[n].make()(ctx, frame(loud));
      expect(calls.filter((c) => c.name === 'fillText').map((c) => c.args[0])).toContain('No avatar');
    }
    const { ctx, calls } = recordingContext();
    STYLES[10].make()(ctx, frame(loud, { avatarState: 'loading' }));
    expect(calls.filter((c) => c.name === 'fillText').map((c) => c.args[0])).toContain('Loading...');
  });

  it.each([
    [0.5, '-5 dB'],
    [0.9, '+7 dB'],
    [0, '-60 dB'],
    [1, '+10 dB'],
  ])('the VU meter at %f reads %s', (level, text) => expect(vuReadout(level)).toBe(text));
});
