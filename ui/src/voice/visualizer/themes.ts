// The colour list a visualizer theme gives, from the velm's favourite colour C.
import { DEFAULT_VISUALIZER_SETTINGS as DEFAULT_SETTINGS, type VisualizerSettings } from '../../common/visualizerSettings';
import type { VisualizerSettingsResponse } from '../../shell/generated/commands';
import { readRecord, unreadAsEmpty } from '../../shell/readers';
export {
  DEFAULT_VISUALIZER_SETTINGS as DEFAULT_SETTINGS,
  visualizerSettingsText as settingsText,
  type VisualizerSettings,
} from '../../common/visualizerSettings';

/**
 * Every key of the defaults, each taking the reply's value unless it is absent, null or not of its
 * type (a text where a number is): then the default stays.
 */
export function withDefaults(reply: unknown): VisualizerSettings {
  const value = unreadAsEmpty<VisualizerSettingsResponse>(readRecord('VisualizerSettingsResponse', reply).value);
  const pick = <K extends keyof VisualizerSettings>(key: K): VisualizerSettings[K] => value[key] ?? DEFAULT_SETTINGS[key];
  return {
    enabled: pick('enabled'),
    waveform_style: pick('waveform_style'),
    color_theme: pick('color_theme'),
    gradient_style: pick('gradient_style'),
    sensitivity: pick('sensitivity'),
    animation_smoothness: pick('animation_smoothness'),
    audio_offset_ms: pick('audio_offset_ms'),
    frequency_range: pick('frequency_range'),
    output_monitor: pick('output_monitor'),
  };
}

const FIXED: Record<string, string[]> = {
  rainbow: ['#ff0000', '#ff7f00', '#ffff00', '#00ff00', '#0000ff', '#4b0082', '#9400d3'],
  'neon-cyan': ['#00ffff', '#00ccff'],
  'electric-purple': ['#bf00ff', '#ff00ff'],
  'matrix-green': ['#00ff00', '#003300'],
  fire: ['#ff0000', '#ff7700', '#ffff00'],
  ice: ['#00ffff', '#0088ff', '#ffffff'],
};

export type Rgb = [number, number, number];

export function parseHex(hex: string): Rgb | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const clamp = (v: number) => Math.max(0, Math.min(255, Math.round(v)));
export const toHex = ([r, g, b]: Rgb) => `#${[r, g, b].map((c) => clamp(c).toString(16).padStart(2, '0')).join('')}`;

export function complement(hex: string): string {
  const c = parseHex(hex);
  return c ? toHex([255 - c[0], 255 - c[1], 255 - c[2]]) : hex;
}

function rgbToHsl([r, g, b]: Rgb): [number, number, number] {
  const [rn, gn, bn] = [r / 255, g / 255, b / 255];
  const max = Math.max(rn, gn, bn);
  const min = Math.min(rn, gn, bn);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h = max === rn ? (gn - bn) / d + (gn < bn ? 6 : 0) : max === gn ? (bn - rn) / d + 2 : (rn - gn) / d + 4;
  h *= 60;
  return [h, s, l];
}

function hslToRgb(h: number, s: number, l: number): Rgb {
  const hue = (((h % 360) + 360) % 360) / 360;
  if (s === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    let x = t;
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (x < 1 / 6) return p + (q - p) * 6 * x;
    if (x < 1 / 2) return q;
    if (x < 2 / 3) return p + (q - p) * (2 / 3 - x) * 6;
    return p;
  };
  return [channel(hue + 1 / 3) * 255, channel(hue) * 255, channel(hue - 1 / 3) * 255];
}

/** The colour with its hue turned by this many degrees, saturation and lightness kept. */
export function shiftHue(hex: string, degrees: number): string {
  const c = parseHex(hex);
  if (!c) return hex;
  const [h, s, l] = rgbToHsl(c);
  return toHex(hslToRgb(h + degrees, s, l));
}

/**
 * The colours of a theme. `place` is where they are drawn: the visualizer window spreads
 * "gradient-analogous" over three hues, the overlay keeps C alone.
 */
export function themeColors(theme: string, gradient: string, favourite: string, place: 'window' | 'overlay'): string[] {
  if (theme === 'velm-color') {
    if (gradient === 'gradient-dark') return [favourite, '#000000'];
    if (gradient === 'gradient-complementary') return [favourite, complement(favourite)];
    if (gradient === 'gradient-analogous' && place === 'window') return [shiftHue(favourite, 30), favourite, shiftHue(favourite, -30)];
    return [favourite];
  }
  return FIXED[theme] ?? [favourite];
}
