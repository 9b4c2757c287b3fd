// Styles 5 to 7: the dot matrix, the polygon morph and the water ripples.
import { baseColor, cornerMarks, dot, elementValue, meanOf, radialBackground, rgba, rgbOf, tint, usedBins, type Renderer } from './draw';
import { parseHex } from './themes';

const GATE = 0.03;

export function dotMatrix(): Renderer {
  const cols = 32;
  const rows = 18;
  const cells = new Array<number>(cols * rows).fill(0);
  let phase = 0;
  return (ctx, f) => {
    const hex = baseColor(f.colors, '#ff00ff');
    const B = rgbOf(hex);
    const { width: w, height: h } = f;
    radialBackground(ctx, f, ['#08081a', '#020208'], 0.7 * Math.max(w, h));
    const cw = w / cols;
    const ch = h / rows;
    ctx.strokeStyle = rgba(B, 0.04);
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let c = 0; c <= cols; c++) {
      ctx.moveTo(c * cw, 0);
      ctx.lineTo(c * cw, h);
    }
    for (let r = 0; r <= rows; r++) {
      ctx.moveTo(0, r * ch);
      ctx.lineTo(w, r * ch);
    }
    ctx.stroke();
    phase += 0.03;
    for (let c = 0; c < cols; c++) {
      const v = elementValue(f, c, cols, 2);
      for (let r = 0; r < rows; r++) {
        let value = v * (1 - Math.abs(r - 9) / 9);
        if (value < GATE) value = 0;
        cells[r * cols + c] = 0.3 * cells[r * cols + c] + 0.7 * value;
      }
    }
    const at = (c: number, r: number) => cells[r * cols + c];
    const centre = (c: number, r: number): [number, number] => {
      const value = at(c, r);
      return [(c + 0.5) * cw + Math.sin(phase + 0.2 * c + 0.1 * r) * 2 * value, (r + 0.5) * ch + Math.sin(phase + 0.2 * c + 0.1 * r) * value];
    };
    ctx.lineWidth = 1;
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < cols; c++) {
        const a = at(c, r);
        if (a <= 0.4) continue;
        // Each neighbouring pair once: the four neighbours ahead of this cell.
        for (const [dc, dr] of [[1, 0], [0, 1], [1, 1], [-1, 1]]) {
          const nc = c + dc;
          const nr = r + dr;
          if (nc < 0 || nc >= cols || nr >= rows) continue;
          const b = at(nc, nr);
          if (b <= 0.4) continue;
          const [x1, y1] = centre(c, r);
          const [x2, y2] = centre(nc, nr);
          ctx.strokeStyle = rgba(B, 0.5 * Math.min(a, b));
          ctx.beginPath();
          ctx.moveTo(x1, y1);
          ctx.lineTo(x2, y2);
          ctx.stroke();
        }
      }
    }
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < cols; c++) {
        const value = at(c, r);
        if (value <= 0.02) continue;
        const [x, y] = centre(c, r);
        const d = value * 0.7 * Math.min(cw, ch);
        const color = value > 0.6 ? tint(B, 60, 60, 60) : B;
        if (value > 0.3) dot(ctx, x, y, d, rgba(color, 0.15 * value));
        dot(ctx, x, y, d / 2, rgba(color, 0.4 + 0.6 * value));
        if (value > 0.7) dot(ctx, x, y, d / 5, 'rgba(255, 255, 255, 0.9)');
      }
    }
    const y = (phase * 30) % h;
    const band = ctx.createLinearGradient(0, y - 20, 0, y + 20);
    band.addColorStop(0, rgba(B, 0));
    band.addColorStop(0.5, rgba(B, 0.08));
    band.addColorStop(1, rgba(B, 0));
    ctx.fillStyle = band;
    ctx.fillRect(0, y - 20, w, 40);
    cornerMarks(ctx, f, B, 20, 15, 0.5);
  };
}

export function polygonMorph(): Renderer {
  const n = 48;
  let turn = 0;
  const history: Array<Array<[number, number]>> = [];
  const smooth = (ctx: CanvasRenderingContext2D, pts: Array<[number, number]>) => {
    ctx.beginPath();
    const mid = (i: number): [number, number] => {
      const a = pts[i % pts.length];
      const b = pts[(i + 1) % pts.length];
      return [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    };
    const start = mid(0);
    ctx.moveTo(start[0], start[1]);
    for (let i = 1; i <= pts.length; i++) {
      const p = pts[i % pts.length];
      const m = mid(i);
      ctx.quadraticCurveTo(p[0], p[1], m[0], m[1]);
    }
    ctx.closePath();
  };
  return (ctx, f) => {
    const hex = baseColor(f.colors, '#ff6600');
    const B = rgbOf(hex);
    const { width: w, height: h } = f;
    const cx = w / 2;
    const cy = h / 2;
    const r0 = 0.22 * Math.min(w, h);
    radialBackground(ctx, f, ['#0c0c18', '#060610', '#020205'], 0.8 * Math.max(w, h));
    ctx.strokeStyle = rgba(B, 0.04);
    ctx.lineWidth = 1;
    for (let row = 0, y = 0; y < h + 40; row++, y += 34.64) {
      for (let x = row % 2 ? 30 : 0; x < w + 40; x += 60) {
        ctx.beginPath();
        for (let s = 0; s < 6; s++) {
          const a = (s / 6) * Math.PI * 2;
          const px = x + 20 * Math.cos(a);
          const py = y + 20 * Math.sin(a);
          if (s === 0) ctx.moveTo(px, py);
          else ctx.lineTo(px, py);
        }
        ctx.closePath();
        ctx.stroke();
      }
    }
    turn += 0.008;
    const values: number[] = [];
    const pts: Array<[number, number]> = [];
    for (let k = 0; k < n; k++) {
      let v = elementValue(f, k, n, 3);
      if (v < GATE) v = 0;
      values.push(v);
      const a = (k / n) * Math.PI * 2 + turn;
      const r = r0 + v * 0.8 * r0;
      pts.push([cx + Math.cos(a) * r, cy + Math.sin(a) * r]);
    }
    history.unshift(pts);
    if (history.length > 6) history.pop();
    for (let age = history.length - 1; age >= 1; age--) {
      ctx.strokeStyle = rgba(B, (1 - age / history.length) * 0.15);
      ctx.lineWidth = 2;
      smooth(ctx, history[age]);
      ctx.stroke();
    }
    for (let k = 0; k < 5; k++) {
      ctx.strokeStyle = rgba(B, 0.05);
      ctx.beginPath();
      ctx.arc(cx, cy, 1.6 * r0 + 25 * k, 0, Math.PI * 2);
      ctx.stroke();
    }
    const fill = ctx.createRadialGradient(cx, cy, 0, cx, cy, 1.8 * r0);
    fill.addColorStop(0, rgba(B, 0.4));
    fill.addColorStop(0.5, rgba(B, 0.15));
    fill.addColorStop(1, rgba(B, 0.05));
    ctx.fillStyle = fill;
    smooth(ctx, pts);
    ctx.fill();
    for (let z = 3; z >= 0; z--) {
      ctx.strokeStyle = rgba(B, 0.15 - 0.04 * z);
      ctx.lineWidth = 8 + 5 * z;
      smooth(ctx, pts);
      ctx.stroke();
    }
    ctx.save();
    ctx.shadowBlur = 20;
    ctx.shadowColor = hex;
    ctx.strokeStyle = rgba(B, 1);
    ctx.lineWidth = 3;
    smooth(ctx, pts);
    ctx.stroke();
    ctx.restore();
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.5)';
    ctx.lineWidth = 1;
    smooth(ctx, pts);
    ctx.stroke();
    for (let k = 0; k < n; k += 3) if (values[k] > 0.5) dot(ctx, pts[k][0], pts[k][1], 12 * values[k], rgba(B, 0.5), 10, hex);
    const m = meanOf(f.data, 3, usedBins(f.range));
    dot(ctx, cx, cy, 0.25 * r0 + m * 0.1 * r0, rgba(tint(B, 60, 60, 60), 0.9), 25, hex);
    cornerMarks(ctx, f, B, 25, 15, 0.4);
  };
}

interface Ripple {
  x: number;
  y: number;
  radius: number;
  max: number;
  intensity: number;
  hue: number;
}

function hueOf(hex: string): number {
  const c = parseHex(hex) ?? [0, 255, 255];
  const [r, g, b] = c.map((x) => x / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  if (max === min) return 0;
  const d = max - min;
  const h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return h * 60;
}

export function waterRipples(now: () => number = () => performance.now(), random: () => number = Math.random): Renderer {
  const ripples: Ripple[] = [];
  let smoothedBass = 0;
  let lastOnset = -Infinity;
  let lastLevel = -Infinity;
  return (ctx, f) => {
    const hue = hueOf(baseColor(f.colors, '#00ffff'));
    const { width: w, height: h } = f;
    const cx = w / 2;
    const cy = h / 2;
    const max = Math.max(w, h);
    ctx.fillStyle = 'rgba(0, 5, 15, 0.15)';
    ctx.fillRect(0, 0, w, h);
    radialBackground(ctx, f, [`hsla(${hue}, 60%, 8%, 0.3)`, 'hsla(0, 0%, 0%, 0)'], 0.7 * max);
    const bins = usedBins(f.range);
    const level = meanOf(f.data, 0, bins);
    const bass = meanOf(f.data, 0, Math.max(1, Math.floor(bins * 0.2)));
    const onset = bass - smoothedBass;
    smoothedBass = 0.8 * bass + 0.2 * smoothedBass;
    const t = now();
    const add = (x: number, y: number, intensity: number) => {
      ripples.push({ x, y, radius: 0, max: 0.8 * max * (0.5 + 0.5 * intensity), intensity, hue: hue + (random() * 60 - 30) });
      while (ripples.length > 20) ripples.shift();
    };
    if (onset > 0.1 && t - lastOnset > 100) {
      lastOnset = t;
      add(cx, cy, bass);
    } else if (level > 0.2 && t - lastLevel > 300) {
      lastLevel = t;
      add(cx + (random() * 0.3 - 0.15) * w, cy + (random() * 0.3 - 0.15) * h, 0.7 * level);
    }
    for (let i = ripples.length - 1; i >= 0; i--) {
      const r = ripples[i];
      r.radius += 3 + 5 * r.intensity;
      if (r.radius >= r.max) {
        ripples.splice(i, 1);
        continue;
      }
      const life = 1 - r.radius / r.max;
      for (let k = 0; k < 3; k++) {
        const radius = r.radius - 20 * k;
        if (radius < 0) continue;
        const a = life * (1 - 0.3 * k) * r.intensity;
        for (const [s, l, o, width] of [
          [80, 50 + 15 * k, 0.3 * a, 8 - 2 * k],
          [90, 70 + 15 * k, 0.8 * a, 3 - k],
          [100, 80, a, 1],
        ]) {
          ctx.strokeStyle = `hsla(${r.hue}, ${s}%, ${Math.min(100, l)}%, ${o})`;
          ctx.lineWidth = Math.max(0.5, width);
          ctx.beginPath();
          ctx.arc(r.x, r.y, radius, 0, Math.PI * 2);
          ctx.stroke();
        }
      }
      if (life > 0.3) {
        const count = Math.floor(8 * r.intensity);
        for (let s = 0; s < count; s++) {
          const a = (s / Math.max(1, count)) * Math.PI * 2 + r.radius * 0.01;
          dot(ctx, r.x + Math.cos(a) * r.radius, r.y + Math.sin(a) * r.radius, 2, `hsla(${r.hue}, 100%, 85%, ${life})`);
        }
      }
    }
    const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, 100 + 150 * bass);
    glow.addColorStop(0, `hsla(${hue}, 80%, 60%, ${0.1 + 0.4 * bass})`);
    glow.addColorStop(1, `hsla(${hue}, 80%, 60%, 0)`);
    ctx.fillStyle = glow;
    ctx.fillRect(cx - 250, cy - 250, 500, 500);
  };
}
