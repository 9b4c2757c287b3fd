// What the style renderers share: the bins they read, colours with opacity and tints, the corner
// marks, and the renderer's shape.
import { parseHex, type Rgb } from './themes';

/** One redraw of a style: the frame (1024 magnitudes), its colours, the size and the share of bins. */
export interface Frame {
  data: ArrayLike<number>;
  colors: string[];
  width: number;
  height: number;
  range: number;
  /** Styles 10 to 12 only. */
  avatar?: HTMLImageElement | null;
  avatarState?: 'none' | 'loading' | 'ready' | 'failed';
}

/** A style with its own memories (peaks, trails, particles); made afresh when the style is chosen. */
export type Renderer = (ctx: CanvasRenderingContext2D, frame: Frame) => void;

/** The bins a style uses: the lowest share `range` per cent of the 1024. */
export const usedBins = (range: number) => Math.floor((1024 * range) / 100);

/** The bin element k of n reads. */
export const elementBin = (k: number, n: number, bins: number) => Math.floor((k / n) * bins);

/** Element k of n as 0..1; the first `skip` bins count as silence. */
export function elementValue(f: Frame, k: number, n: number, skip: number): number {
  const bin = elementBin(k, n, usedBins(f.range));
  if (bin < skip) return 0;
  return (f.data[bin] ?? 0) / 255;
}

export function meanOf(data: ArrayLike<number>, from: number, to: number): number {
  if (to <= from) return 0;
  let sum = 0;
  for (let i = from; i < to; i++) sum += data[i] ?? 0;
  return sum / (to - from) / 255;
}

export function baseColor(colors: string[], fallback: string): string {
  return colors[0] && parseHex(colors[0]) ? colors[0] : fallback;
}

export function rgbOf(hex: string): Rgb {
  return parseHex(hex) ?? [0, 255, 255];
}

const clampChannel = (v: number) => Math.max(0, Math.min(255, Math.round(v)));

export function rgba(c: Rgb | string, alpha: number): string {
  const [r, g, b] = typeof c === 'string' ? rgbOf(c) : c;
  return `rgba(${clampChannel(r)}, ${clampChannel(g)}, ${clampChannel(b)}, ${Math.max(0, Math.min(1, alpha))})`;
}

export const tint = ([r, g, b]: Rgb, dr: number, dg: number, db: number): Rgb => [
  clampChannel(r + dr),
  clampChannel(g + dg),
  clampChannel(b + db),
];

/** Four L-shaped marks, arm length a at distance d from the edges, 2 px wide at opacity o. */
export function cornerMarks(ctx: CanvasRenderingContext2D, f: Frame, color: Rgb, a: number, d: number, o: number) {
  const { width: w, height: h } = f;
  ctx.save();
  ctx.strokeStyle = rgba(color, o);
  ctx.lineWidth = 2;
  ctx.beginPath();
  for (const [x, y, sx, sy] of [
    [d, d, 1, 1],
    [w - d, d, -1, 1],
    [d, h - d, 1, -1],
    [w - d, h - d, -1, -1],
  ]) {
    ctx.moveTo(x, y + sy * a);
    ctx.lineTo(x, y);
    ctx.lineTo(x + sx * a, y);
  }
  ctx.stroke();
  ctx.restore();
}

export function grid(ctx: CanvasRenderingContext2D, f: Frame, step: number, style: string, vertical = true) {
  ctx.save();
  ctx.strokeStyle = style;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let y = 0; y <= f.height; y += step) {
    ctx.moveTo(0, y);
    ctx.lineTo(f.width, y);
  }
  if (vertical) {
    for (let x = 0; x <= f.width; x += step) {
      ctx.moveTo(x, 0);
      ctx.lineTo(x, f.height);
    }
  }
  ctx.stroke();
  ctx.restore();
}

/** A horizontal band of height `band` centred at y, brightest in its middle. */
export function scanBand(ctx: CanvasRenderingContext2D, f: Frame, y: number, band: number, color: Rgb, alpha: number) {
  const g = ctx.createLinearGradient(0, y - band / 2, 0, y + band / 2);
  g.addColorStop(0, rgba(color, 0));
  g.addColorStop(0.5, rgba(color, alpha));
  g.addColorStop(1, rgba(color, 0));
  ctx.fillStyle = g;
  ctx.fillRect(0, y - band / 2, f.width, band);
}

export function radialBackground(ctx: CanvasRenderingContext2D, f: Frame, stops: string[], reach: number) {
  const g = ctx.createRadialGradient(f.width / 2, f.height / 2, 0, f.width / 2, f.height / 2, reach);
  stops.forEach((s, i) => g.addColorStop(stops.length === 1 ? 0 : i / (stops.length - 1), s));
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, f.width, f.height);
}

export function dot(ctx: CanvasRenderingContext2D, x: number, y: number, r: number, fill: string, glow = 0, glowColor = fill) {
  ctx.save();
  if (glow > 0) {
    ctx.shadowBlur = glow;
    ctx.shadowColor = glowColor;
  }
  ctx.fillStyle = fill;
  ctx.beginPath();
  ctx.arc(x, y, Math.max(0, r), 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
}
