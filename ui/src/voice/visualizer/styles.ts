// The twelve visualizer styles: their labels, the keys that pick them and their renderers.
import { avatarRenderer } from './avatar';
import { classicBars, radialSpectrum, smoothWaveform, symmetricBars } from './bars';
import type { Renderer } from './draw';
import { dotMatrix, polygonMorph, waterRipples } from './fields';
import { spectrumRings, vuMeters } from './meters';

export interface Style {
  label: string;
  /** Styles 10 to 12 draw the avatar and redraw only when their inputs change. */
  avatar: boolean;
  make: () => Renderer;
}

export const STYLES: Record<number, Style> = {
  1: { label: '1. Classic Bars', avatar: false, make: classicBars },
  2: { label: '2. Symmetric Bars', avatar: false, make: symmetricBars },
  3: { label: '3. Smooth Waveform', avatar: false, make: smoothWaveform },
  4: { label: '4. Radial Spectrum', avatar: false, make: radialSpectrum },
  5: { label: '5. Dot Matrix', avatar: false, make: dotMatrix },
  6: { label: '6. Polygon Morph', avatar: false, make: polygonMorph },
  7: { label: '7. Water Ripples', avatar: false, make: () => waterRipples() },
  8: { label: '8. Spectrum Rings', avatar: false, make: spectrumRings },
  9: { label: '9. VU Meters', avatar: false, make: vuMeters },
  10: { label: '10. Avatar Glow', avatar: true, make: () => avatarRenderer(2) },
  11: { label: '11. Avatar Spectrum', avatar: true, make: () => avatarRenderer(4) },
  12: { label: '12. Avatar Cosmic', avatar: true, make: () => avatarRenderer(6) },
};

/** The style a key picks, or null for any other key. */
export function styleForKey(key: string): number | null {
  if (key.length === 1 && key >= '1' && key <= '9') return Number(key);
  if (key === '0') return 10;
  if (key === '-' || key === '_') return 11;
  if (key === '=' || key === '+') return 12;
  return null;
}

export const isToggleKey = (key: string) => key === 'v' || key === 'V';
