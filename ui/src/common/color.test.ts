import { describe, expect, it } from 'vitest';
import { parseHexColor, rgbaOr, velmColor } from './color';

describe('colours', () => {
  it.each([
    ['#00ff88', { r: 0, g: 255, b: 136 }],
    ['00FF88', { r: 0, g: 255, b: 136 }],
    ['#AbCdEf', { r: 171, g: 205, b: 239 }],
    ['#0f8', null],
    ['red', null],
    ['#00ff8880', null],
    ['', null],
  ])('parseHexColor(%j)', (text, rgb) => {
    expect(parseHexColor(text)).toEqual(rgb);
  });

  it('draws a velm without a favourite colour in #00ff88', () => {
    expect(velmColor('')).toBe('#00ff88');
    expect(velmColor('  ')).toBe('#00ff88');
    expect(velmColor(null)).toBe('#00ff88');
    expect(velmColor('#123456')).toBe('#123456');
  });

  it('falls back to the appended opacity digits where the colour does not parse', () => {
    expect(rgbaOr('#ff0000', 0.05, '0D')).toBe('rgba(255, 0, 0, 0.05)');
    expect(rgbaOr('red', 0.05, '0D')).toBe('red0D');
  });
});
