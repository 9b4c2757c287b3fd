// Colour helpers for drawing a velm in its favourite colour.

export const DEFAULT_VELM_COLOR = '#00ff88';

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** Six hexadecimal digits, with or without a leading "#", any case; anything else is null. */
export function parseHexColor(text: string): Rgb | null {
  const match = /^#?([0-9a-fA-F]{6})$/.exec(text.trim());
  if (!match) return null;
  const n = parseInt(match[1], 16);
  return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255 };
}

/** The velm's colour: its favourite colour, or the default green when it has none. */
export function velmColor(favorite: string | null | undefined): string {
  return favorite && favorite.trim() !== '' ? favorite : DEFAULT_VELM_COLOR;
}

/** rgba(c, a) when c parses, else c followed by the given two opacity digits. */
export function rgbaOr(color: string, alpha: number, hexAlpha: string): string {
  const rgb = parseHexColor(color);
  return rgb ? `rgba(${rgb.r}, ${rgb.g}, ${rgb.b}, ${alpha})` : `${color}${hexAlpha}`;
}
