// Styles 8 and 9: the spectrum rings and the VU meters.
import { baseColor, cornerMarks, dot, grid, meanOf, rgba, rgbOf, usedBins, type Renderer } from './draw';
import { parseHex, toHex, type Rgb } from './themes';

const hex2 = (v: number) => Math.max(0, Math.min(255, Math.floor(v))).toString(16).padStart(2, '0');

function along(colors: string[], t: number): string {
  if (colors.length === 1) return colors[0];
  const x = Math.max(0, Math.min(1, t)) * (colors.length - 1);
  const i = Math.min(colors.length - 2, Math.floor(x));
  const a = parseHex(colors[i]) ?? [255, 255, 255];
  const b = parseHex(colors[i + 1]) ?? [255, 255, 255];
  const u = x - i;
  return toHex([a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u]);
}

export function spectrumRings(): Renderer {
  const n = 64;
  const smoothed = new Array<number>(n).fill(0);
  let rotation = 0;
  return (ctx, f) => {
    const list = f.colors.filter((c) => parseHex(c));
    const colors = list.length > 1 ? list : [baseColor(list, '#00ffff'), '#ffffff'];
    const { width: w, height: h } = f;
    const cx = w / 2;
    const cy = h / 2;
    ctx.fillStyle = 'rgba(0, 0, 0, 0.2)';
    ctx.fillRect(0, 0, w, h);
    const bins = usedBins(f.range);
    for (let k = 0; k < n; k++) {
      const v = (f.data[Math.floor((k / n) * bins)] ?? 0) / 255;
      smoothed[k] = 0.7 * smoothed[k] + 0.3 * v;
    }
    const mean = smoothed.reduce((a, b) => a + b, 0) / n;
    rotation += 0.002 + 0.01 * mean;
    const R = 0.45 * Math.min(w, h);
    const depthMax = (0.75 * R) / 3;
    const slot = (Math.PI * 2) / n;
    for (let ring = 0; ring < 3; ring++) {
      const radius = 0.25 * R + (0.75 * R * ring) / 3;
      const fade = 1 - 0.2 * ring;
      for (let k = 0; k < n; k++) {
        const value = smoothed[(k + 10 * ring) % n];
        const depth = value * 0.9 * depthMax;
        if (depth < 2) continue;
        const a0 = rotation + 0.5 * ring + k * slot;
        const a1 = a0 + slot * 0.7;
        const color = along(colors, k / n);
        const g = ctx.createRadialGradient(cx, cy, radius, cx, cy, radius + depth);
        g.addColorStop(0, color + hex2(200 * fade));
        g.addColorStop(1, color + hex2(255 * fade * value));
        ctx.save();
        if (value > 0.6) {
          ctx.shadowBlur = 15;
          ctx.shadowColor = color;
        }
        ctx.fillStyle = g;
        ctx.beginPath();
        ctx.arc(cx, cy, radius + depth, a0, a1);
        ctx.arc(cx, cy, radius, a1, a0, true);
        ctx.closePath();
        ctx.fill();
        ctx.restore();
      }
    }
    const orb = ctx.createRadialGradient(cx, cy, 0, cx, cy, 0.25 * R * (0.8 + 0.4 * mean));
    orb.addColorStop(0, '#ffffffcc');
    orb.addColorStop(0.5, colors[0] + '88');
    orb.addColorStop(1, colors[0] + '00');
    ctx.fillStyle = orb;
    ctx.beginPath();
    ctx.arc(cx, cy, 0.25 * R * (0.8 + 0.4 * mean), 0, Math.PI * 2);
    ctx.fill();
    for (let i = 0; i < 8; i++) {
      const a = 2 * rotation + (i / 8) * Math.PI * 2;
      dot(ctx, cx + Math.cos(a) * 0.9 * R, cy + Math.sin(a) * 0.9 * R, 3, along(colors, i / 8), 10);
    }
  };
}

/** The meter's readout: -20 dB at the bottom of the scale, +10 at its top, -60 at silence. */
export function vuReadout(level: number): string {
  if (level <= 0) return '-60 dB';
  const db = Math.round(-20 + 30 * level);
  return `${db > 0 ? '+' : ''}${db} dB`;
}

interface Meter {
  level: number;
  peak: number;
  hold: number;
  trail: number[];
}

const SCALE: Array<[string, number]> = [['-20', 0], ['-10', 0.3], ['-5', 0.5], ['0', 0.65], ['+5', 0.8], ['+10', 1]];

export function vuMeters(): Renderer {
  const meters: Meter[] = [0, 1].map(() => ({ level: 0, peak: 0, hold: 0, trail: [] }));
  let scan = 0;
  const start = 1.15 * Math.PI;
  const end = -0.15 * Math.PI;
  const angleAt = (t: number) => start + (end - start) * t;
  return (ctx, f) => {
    const B = rgbOf(baseColor(f.colors, '#00ffff'));
    const { width: w, height: h } = f;
    const bg = ctx.createLinearGradient(0, 0, 0, h);
    bg.addColorStop(0, '#0a0a15');
    bg.addColorStop(0.5, '#05051a');
    bg.addColorStop(1, '#0a0a15');
    ctx.fillStyle = bg;
    ctx.fillRect(0, 0, w, h);
    grid(ctx, f, 40, 'rgba(100, 100, 150, 0.1)');
    scan = (scan + 2) % h;
    ctx.fillStyle = rgba(B, 0.05);
    ctx.fillRect(0, scan, w, 3);
    const bins = usedBins(f.range);
    const half = Math.floor(bins / 2);
    const targets = [meanOf(f.data, 0, half), meanOf(f.data, half, bins)];
    const radius = Math.min(0.22 * w, 0.35 * h);
    const cy = 0.55 * h;
    const centres = [w / 2 - 0.05 * w - radius, w / 2 + 0.05 * w + radius];
    ctx.fillStyle = rgba(B, 0.9);
    ctx.font = `bold ${Math.max(12, Math.round(h * 0.03))}px monospace`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('// AUDIO LEVEL //', w / 2, 0.12 * h);
    meters.forEach((m, i) => {
      const target = targets[i];
      m.level = target > m.level ? m.level + 0.2 * (target - m.level) : Math.max(target, m.level - 0.08);
      m.level = Math.max(0, Math.min(1, m.level));
      if (m.level > m.peak) {
        m.peak = m.level;
        m.hold = 45;
      } else if (m.hold > 0) {
        m.hold--;
      } else {
        m.peak = Math.max(0, m.peak - 0.015);
      }
      drawMeter(ctx, centres[i], cy, radius, m, B, i === 0 ? 'L' : 'R', angleAt);
    });
    cornerMarks(ctx, f, B, 30, 20, 0.5);
  };
}

function segmentColor(t: number, B: Rgb): string {
  if (t < 0.6) return rgba(B, 1);
  if (t < 0.8) {
    const u = (t - 0.6) / 0.2;
    return rgba([B[0] + (255 - B[0]) * u, B[1] + (200 - B[1]) * u, B[2] * (1 - u)], 1);
  }
  return rgba([255, 50, 50], 1);
}

function drawMeter(ctx: CanvasRenderingContext2D, cx: number, cy: number, r: number, m: Meter, B: Rgb, label: string, angleAt: (t: number) => number) {
  const segments = 20;
  const gap = 0.02;
  ctx.lineWidth = Math.max(6, r * 0.12);
  for (let s = 0; s < segments; s++) {
    const t0 = s / segments;
    const t1 = (s + 1) / segments;
    const mid = (t0 + t1) / 2;
    const lit = mid <= m.level;
    const atPeak = m.peak > 0.05 && Math.abs(mid - m.peak) < 0.06;
    ctx.strokeStyle = atPeak ? '#ffffff' : segmentColor(mid, B);
    ctx.globalAlpha = lit || atPeak ? 1 : 0.15;
    // The scale's angles are counted upwards; the canvas counts them downwards.
    ctx.beginPath();
    ctx.arc(cx, cy, r, -angleAt(t0) + gap / 2, -angleAt(t1) - gap / 2);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
  ctx.font = `${Math.max(10, Math.round(r * 0.09))}px monospace`;
  ctx.textAlign = 'center';
  for (const [text, t] of SCALE) {
    const a = angleAt(t);
    ctx.fillStyle = t >= 0.65 ? '#ff4444' : rgba(B, 0.8);
    ctx.fillText(text, cx + Math.cos(a) * r * 1.2, cy - Math.sin(a) * r * 1.2);
  }
  const angle = angleAt(m.level);
  m.trail.unshift(angle);
  if (m.trail.length > 8) m.trail.pop();
  m.trail.forEach((a, i) => {
    ctx.strokeStyle = i === 0 ? '#ffffff' : rgba(B, 0.3 * (1 - i / 8));
    ctx.lineWidth = i === 0 ? 3 : 2;
    ctx.beginPath();
    ctx.moveTo(cx, cy);
    ctx.lineTo(cx + Math.cos(a) * 0.95 * r, cy - Math.sin(a) * 0.95 * r);
    ctx.stroke();
  });
  dot(ctx, cx, cy, Math.max(4, r * 0.05), rgba(B, 1), 10);
  ctx.fillStyle = m.level > 0.7 ? '#ff4444' : rgba(B, 1);
  ctx.font = `bold ${Math.max(14, Math.round(r * 0.16))}px monospace`;
  ctx.fillText(vuReadout(m.level), cx, cy + r * 0.35);
  ctx.fillStyle = rgba(B, 0.9);
  ctx.font = `bold ${Math.max(12, Math.round(r * 0.14))}px monospace`;
  ctx.fillText(label, cx, cy + r * 0.6);
  const lamp = m.peak > 0.7;
  const lampY = cy - r * 1.42;
  dot(ctx, cx - r * 0.12, lampY, Math.max(5, r * 0.04), lamp ? '#ff3333' : 'rgba(80, 20, 20, 0.8)', lamp ? 15 : 0, '#ff0000');
  ctx.fillStyle = lamp ? '#ff6666' : 'rgba(150, 80, 80, 0.6)';
  ctx.font = `${Math.max(10, Math.round(r * 0.08))}px monospace`;
  ctx.textAlign = 'left';
  ctx.fillText('PEAK', cx - r * 0.05, lampY);
  ctx.textAlign = 'center';
}
