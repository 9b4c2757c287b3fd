import { describe, expect, it } from 'vitest';
import { complement, shiftHue, themeColors, withDefaults, DEFAULT_SETTINGS } from './themes';

describe('colour themes', () => {
  it.each([
    ['velm-color', 'solid', 'window', ['#00ff88']],
    ['velm-color', 'gradient-dark', 'window', ['#00ff88', '#000000']],
    ['velm-color', 'gradient-complementary', 'overlay', ['#00ff88', '#ff0077']],
    ['velm-color', 'gradient-analogous', 'overlay', ['#00ff88']],
    ['velm-color', 'gradient-analogous', 'window', [shiftHue('#00ff88', 30), '#00ff88', shiftHue('#00ff88', -30)]],
    ['velm-color', 'swirl', 'window', ['#00ff88']],
    ['rainbow', 'solid', 'window', ['#ff0000', '#ff7f00', '#ffff00', '#00ff00', '#0000ff', '#4b0082', '#9400d3']],
    ['neon-cyan', 'solid', 'overlay', ['#00ffff', '#00ccff']],
    ['electric-purple', '', 'window', ['#bf00ff', '#ff00ff']],
    ['matrix-green', '', 'window', ['#00ff00', '#003300']],
    ['fire', '', 'window', ['#ff0000', '#ff7700', '#ffff00']],
    ['ice', '', 'window', ['#00ffff', '#0088ff', '#ffffff']],
    ['plaid', '', 'window', ['#00ff88']],
  ])('%s with %s in the %s', (theme, gradient, place, expected) => {
    expect(themeColors(theme, gradient, '#00ff88', place as 'window' | 'overlay')).toEqual(expected);
  });

  it('hue turns keep saturation and lightness and give three distinct colours', () => {
    expect(shiftHue('#ff0000', 120)).toBe('#00ff00');
    expect(shiftHue('#ff0000', -120)).toBe('#0000ff');
    expect(shiftHue('#00ff88', 30)).not.toBe('#00ff88');
    expect(complement('#123456')).toBe('#edcba9');
  });

  it('a loaded record keeps its values and fills what is absent or null', () => {
    expect(withDefaults({ enabled: true, output_monitor: null, sensitivity: 0, zeta: 1 })).toEqual({
      ...DEFAULT_SETTINGS,
      enabled: true,
      sensitivity: 0,
    });
    expect(withDefaults(null)).toEqual(DEFAULT_SETTINGS);
  });

  it.each([
    ['sensitivity', 'lots'],
    ['sensitivity', 12.5],
    ['enabled', 'yes'],
    ['color_theme', 7],
    ['audio_offset_ms', [1]],
  ])('a %s of %j keeps its default; the other values are taken', (key, mistyped) => {
    const read = withDefaults({ frequency_range: 40, [key]: mistyped });
    expect(read).toEqual({ ...DEFAULT_SETTINGS, frequency_range: 40 });
    expect(Object.values(read).some((v) => typeof v === 'number' && Number.isNaN(v))).toBe(false);
  });
});
