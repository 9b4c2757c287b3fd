// Styles 1 to 4: classic bars, symmetric bars, the smooth waveform and the radial spectrum.
import { baseColor, cornerMarks, dot, elementValue, grid, meanOf, radialBackground, rgba, rgbOf, scanBand, tint, usedBins, type Renderer } from './draw';

const GATE = 0.03;

export function classicBars(): Renderer {
  const n = 64;
  const peaks = new Array<number>(n).fill(0);
  let scan = 0;
  return (ctx, f) => {
    const B = rgbOf(baseColor(f.colors, '#00ffff'));
    const { width: w, height: h } = f;
    const bg = ctx.createLinearGradient(0, 0, 0, h);
    bg.addColorStop(0, '#0a0a12');
    bg.addColorStop(1, '#050508');
    ctx.fillStyle = bg;
    ctx.fillRect(0, 0, w, h);
    grid(ctx, f, 30, rgba(B, 0.07));
    scan = (scan + 1.5) % (h + 60);
    scanBand(ctx, f, scan - 30, 60, B, 0.1);
    const slot = w / n;
    const gap = Math.max(2, 0.2 * slot);
    const barW = slot - gap;
    for (let k = 0; k < n; k++) {
      const v = elementValue(f, k, n, 2);
      if (v < GATE) {
        peaks[k] = Math.max(0, peaks[k] - 0.02);
        continue;
      }
      const color = v > 0.7 ? tint(B, 100, -50, -100) : B;
      const bh = v * (h - 40);
      const x = k * slot + gap / 2;
      const bottom = h - 20;
      for (let z = 3; z >= 0; z--) {
        ctx.fillStyle = rgba(color, (0.15 - 0.04 * z) * v);
        ctx.fillRect(x - 3 * z, bottom - bh - 3 * z, barW + 6 * z, bh + 6 * z);
      }
      const g = ctx.createLinearGradient(0, bottom, 0, bottom - bh);
      g.addColorStop(0, rgba(color, 0.9));
      g.addColorStop(0.5, rgba(tint(color, 50, 50, 50), 1));
      g.addColorStop(1, 'rgba(255, 255, 255, 0.9)');
      ctx.fillStyle = g;
      ctx.fillRect(x, bottom - bh, barW, bh);
      peaks[k] = v > peaks[k] ? v : Math.max(0, peaks[k] - 0.01);
      if (peaks[k] > 0.05) {
        ctx.save();
        ctx.shadowBlur = 10;
        ctx.shadowColor = rgba(color, 1);
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(x, bottom - peaks[k] * (h - 40) - 3, barW, 3);
        ctx.restore();
      }
    }
    cornerMarks(ctx, f, B, 25, 15, 0.5);
  };
}

export function symmetricBars(): Renderer {
  const n = 48;
  let level = 0;
  return (ctx, f) => {
    const B = rgbOf(baseColor(f.colors, '#ff00ff'));
    const { width: w, height: h } = f;
    const cy = h / 2;
    ctx.fillStyle = '#050510';
    ctx.fillRect(0, 0, w, h);
    grid(ctx, f, 20, rgba(B, 0.05), false);
    level = 0.9 * level + 0.1 * meanOf(f.data, 0, usedBins(f.range));
    const band = ctx.createLinearGradient(0, cy - 50, 0, cy + 50);
    band.addColorStop(0, rgba(B, 0));
    band.addColorStop(0.5, rgba(B, (0.2 + 0.5 * level) * 0.3));
    band.addColorStop(1, rgba(B, 0));
    ctx.fillStyle = band;
    ctx.fillRect(0, cy - 50, w, 100);
    const slot = w / n;
    const gap = Math.max(3, 0.25 * slot);
    const barW = slot - gap;
    for (let k = 0; k < n; k++) {
      const v = elementValue(f, k, n, 2);
      if (v < GATE) continue;
      const color = v > 0.6 ? tint(B, 80, -30, 0) : B;
      const half = v * (h / 2 - 30);
      const x = k * slot + gap / 2;
      for (let z = 2; z >= 0; z--) {
        ctx.fillStyle = rgba(color, (0.2 - 0.06 * z) * v);
        ctx.fillRect(x - 2 * z, cy - half - 2 * z, barW + 4 * z, 2 * half + 4 * z);
      }
      const g = ctx.createLinearGradient(0, cy - half, 0, cy + half);
      g.addColorStop(0, rgba(color, 0.7));
      g.addColorStop(0.2, rgba(color, 1));
      g.addColorStop(0.5, 'rgba(255, 255, 255, 0.9)');
      g.addColorStop(0.8, rgba(color, 1));
      g.addColorStop(1, rgba(color, 0.7));
      ctx.fillStyle = g;
      ctx.fillRect(x, cy - half, barW, 2 * half);
      if (v > 0.5) {
        ctx.save();
        ctx.shadowBlur = 15;
        ctx.shadowColor = '#ffffff';
        ctx.fillStyle = `rgba(255, 255, 255, ${v})`;
        ctx.fillRect(x, cy - half - 4, barW, 4);
        ctx.fillRect(x, cy + half, barW, 4);
        ctx.restore();
      }
    }
    ctx.save();
    ctx.shadowBlur = 10;
    ctx.shadowColor = rgba(B, 1);
    ctx.strokeStyle = rgba(B, 0.8);
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(0, cy);
    ctx.lineTo(w, cy);
    ctx.stroke();
    ctx.restore();
    cornerMarks(ctx, f, B, 20, 15, 0.4);
  };
}

export function smoothWaveform(): Renderer {
  const n = 128;
  let phase = 0;
  const history: number[][] = [];
  const curve = (ctx: CanvasRenderingContext2D, f: Frame2, values: number[], ph: number) => {
    const { width: w, height: h } = f;
    ctx.beginPath();
    for (let k = 0; k < n; k++) {
      const x = (k / (n - 1)) * w;
      const y = h / 2 + Math.sin((4 * Math.PI * k) / n + ph) * values[k] * 0.35 * h;
      if (k === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
  };
  return (ctx, f) => {
    const hex = baseColor(f.colors, '#00ff88');
    const B = rgbOf(hex);
    const { width: w, height: h } = f;
    radialBackground(ctx, f, ['#0a0a15', '#030308'], 0.7 * Math.max(w, h));
    ctx.strokeStyle = rgba(B, 0.05);
    ctx.lineWidth = 1;
    for (const share of [0.25, 0.5, 0.75]) {
      ctx.beginPath();
      ctx.moveTo(0, share * h);
      ctx.lineTo(w, share * h);
      ctx.stroke();
    }
    phase += 0.02;
    const values: number[] = [];
    for (let k = 0; k < n; k++) {
      const v = elementValue(f, k, n, 2);
      values.push(v < GATE ? 0 : v);
    }
    history.unshift(values);
    if (history.length > 5) history.pop();
    ctx.lineCap = 'round';
    for (let age = history.length - 1; age >= 1; age--) {
      ctx.strokeStyle = rgba(B, (1 - age / history.length) * 0.2);
      ctx.lineWidth = Math.max(0.5, 3 - 0.5 * age);
      curve(ctx, f, history[age], phase - 0.2 * age);
      ctx.stroke();
    }
    for (let z = 3; z >= 0; z--) {
      ctx.strokeStyle = rgba(B, 0.15 - 0.04 * z);
      ctx.lineWidth = 10 + 6 * z;
      curve(ctx, f, values, phase);
      ctx.stroke();
    }
    const g = ctx.createLinearGradient(0, 0, w, 0);
    g.addColorStop(0, rgba(B, 1));
    g.addColorStop(0.5, rgba(tint(B, 80, 80, 80), 1));
    g.addColorStop(1, rgba(B, 1));
    ctx.strokeStyle = g;
    ctx.lineWidth = 4;
    curve(ctx, f, values, phase);
    ctx.stroke();
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.7)';
    ctx.lineWidth = 1.5;
    curve(ctx, f, values, phase);
    ctx.stroke();
    for (let k = 0; k < n; k += 6) {
      if (values[k] <= 0.4) continue;
      const x = (k / (n - 1)) * w;
      const y = h / 2 + Math.sin((4 * Math.PI * k) / n + phase) * values[k] * 0.35 * h;
      dot(ctx, x, y, 8 * values[k], 'rgba(255, 255, 255, 0.8)', 12, hex);
    }
    cornerMarks(ctx, f, B, 20, 15, 0.4);
  };
}
type Frame2 = { width: number; height: number };

export function radialSpectrum(): Renderer {
  const n = 72;
  const peaks = new Array<number>(n).fill(0);
  let turn = 0;
  return (ctx, f) => {
    const hex = baseColor(f.colors, '#00ffff');
    const B = rgbOf(hex);
    const { width: w, height: h } = f;
    const cx = w / 2;
    const cy = h / 2;
    const min = Math.min(w, h);
    const r0 = 0.12 * min;
    const L = 0.35 * min;
    radialBackground(ctx, f, ['#0a0a15', '#020205'], 0.7 * Math.max(w, h));
    ctx.strokeStyle = rgba(B, 0.06);
    ctx.lineWidth = 1;
    for (let r = r0; r <= r0 + L; r += 40) {
      ctx.beginPath();
      ctx.arc(cx, cy, r, 0, Math.PI * 2);
      ctx.stroke();
    }
    for (let s = 0; s < 12; s++) {
      const a = (s / 12) * Math.PI * 2;
      ctx.beginPath();
      ctx.moveTo(cx + Math.cos(a) * r0, cy + Math.sin(a) * r0);
      ctx.lineTo(cx + Math.cos(a) * (r0 + L), cy + Math.sin(a) * (r0 + L));
      ctx.stroke();
    }
    turn += 0.003;
    ctx.lineCap = 'round';
    for (let k = 0; k < n; k++) {
      const v = elementValue(f, k, n, 2);
      peaks[k] = v > peaks[k] ? v : Math.max(0, peaks[k] - 0.015);
      const a = -Math.PI / 2 + (k / n) * Math.PI * 2 + turn;
      const cos = Math.cos(a);
      const sin = Math.sin(a);
      if (peaks[k] > 0.05) dot(ctx, cx + cos * (r0 + peaks[k] * L + 8), cy + sin * (r0 + peaks[k] * L + 8), 2, '#ffffff');
      if (v < GATE) continue;
      const color = v > 0.7 ? tint(B, 80, -40, 0) : B;
      const end = r0 + v * L;
      for (let z = 2; z >= 0; z--) {
        ctx.strokeStyle = rgba(color, (0.15 - 0.05 * z) * v);
        ctx.lineWidth = 6 + 4 * z;
        ctx.beginPath();
        ctx.moveTo(cx + cos * r0, cy + sin * r0);
        ctx.lineTo(cx + cos * end, cy + sin * end);
        ctx.stroke();
      }
      const g = ctx.createLinearGradient(cx + cos * r0, cy + sin * r0, cx + cos * end, cy + sin * end);
      g.addColorStop(0, 'rgba(255, 255, 255, 0.9)');
      g.addColorStop(0.4, rgba(color, 1));
      g.addColorStop(1, rgba(color, 0.8));
      ctx.strokeStyle = g;
      ctx.lineWidth = 4;
      ctx.beginPath();
      ctx.moveTo(cx + cos * r0, cy + sin * r0);
      ctx.lineTo(cx + cos * end, cy + sin * end);
      ctx.stroke();
      if (v > 0.6) dot(ctx, cx + cos * end, cy + sin * end, 4 * v, '#ffffff');
    }
    const m = meanOf(f.data, 2, usedBins(f.range));
    const halo = ctx.createRadialGradient(cx, cy, r0 * 0.5, cx, cy, 1.5 * r0);
    halo.addColorStop(0, rgba(B, 0.3 + 0.4 * m));
    halo.addColorStop(1, rgba(B, 0));
    ctx.fillStyle = halo;
    ctx.beginPath();
    ctx.arc(cx, cy, 1.5 * r0, 0, Math.PI * 2);
    ctx.fill();
    const orb = ctx.createRadialGradient(cx, cy, 0, cx, cy, r0);
    orb.addColorStop(0, 'rgba(255, 255, 255, 0.9)');
    orb.addColorStop(0.5, rgba(B, 0.6));
    orb.addColorStop(1, rgba(B, 0.1));
    dot(ctx, cx, cy, r0, 'transparent', 30 + 20 * m, hex);
    ctx.fillStyle = orb;
    ctx.beginPath();
    ctx.arc(cx, cy, r0, 0, Math.PI * 2);
    ctx.fill();
    cornerMarks(ctx, f, B, 25, 15, 0.4);
  };
}
