// Styles 10 to 12: the velm's avatar in a glow that follows the voice, at intensity 2 (glow),
// 4 (spectrum) or 6 (cosmic).
import { baseColor, dot, meanOf, rgba, rgbOf, usedBins, type Renderer } from './draw';

interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  life: number;
  max: number;
  star: boolean;
}

export const particleCap = (intensity: number) => 30 + 20 * intensity;

export function avatarRenderer(intensity: number, random: () => number = Math.random): Renderer {
  const I = intensity;
  let tau = 0;
  const particles: Particle[] = [];
  const trail: Array<[number, number]> = [];
  let lightning: { points: Array<[number, number]>; life: number } | null = null;
  const stars = Array.from({ length: 100 }, () => [random(), random(), random() * Math.PI * 2] as [number, number, number]);

  return (ctx, f) => {
    const B = rgbOf(baseColor(f.colors, '#00ffff'));
    const { width: w, height: h } = f;
    const cx = w / 2;
    const cy = h / 2;
    const R = 0.45 * Math.min(w, h);
    ctx.clearRect(0, 0, w, h);
    tau += 0.03 + 0.015 * I;
    const bins = usedBins(f.range);
    const bass = meanOf(f.data, 0, Math.max(1, Math.floor(bins * 0.3)));
    const treble = meanOf(f.data, Math.floor(bins * 0.6), bins);
    const level = meanOf(f.data, 0, bins);
    const color = (opacity: number, offset = 0) =>
      I >= 4 ? `hsla(${(20 * tau + offset) % 360}, 80%, 60%, ${opacity})` : rgba(B, opacity);
    const cosmic = I >= 6;

    if (cosmic) {
      for (let k = 0; k < 3; k++) {
        const nx = cx + Math.cos(tau * 0.1 + k * 2) * R * 0.8;
        const ny = cy + Math.sin(tau * 0.13 + k * 2) * R * 0.6;
        const g = ctx.createRadialGradient(nx, ny, 0, nx, ny, R);
        g.addColorStop(0, color(0.12, 40 * k));
        g.addColorStop(1, color(0, 40 * k));
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, w, h);
      }
      const count = 50 + Math.floor(50 * level);
      for (let s = 0; s < count; s++) {
        const [sx, sy, ph] = stars[s];
        dot(ctx, sx * w, sy * h, 1.2, `rgba(255, 255, 255, ${0.3 + 0.5 * Math.abs(Math.sin(tau + ph))})`);
      }
    }

    for (let k = Math.min(I, 4) - 1; k >= 0; k--) {
      const outer = R * (1 + 0.3 * k + 0.3 * level);
      const g = ctx.createRadialGradient(cx, cy, 0.2 * R, cx, cy, outer);
      g.addColorStop(0, color(0.25 / (k + 1), 30 * k));
      g.addColorStop(1, color(0, 30 * k));
      ctx.fillStyle = g;
      ctx.beginPath();
      ctx.arc(cx, cy, outer, 0, Math.PI * 2);
      ctx.fill();
    }

    for (let k = 0; k < I + 2; k++) {
      const pulse = (Math.sin(tau * (1 + 0.2 * I) + 0.4 * k) + 1) / 2;
      ctx.strokeStyle = color((0.2 - 0.02 * k) * (0.5 + level), 15 * k);
      ctx.lineWidth = 2 + level * 0.5 * I;
      ctx.beginPath();
      ctx.arc(cx, cy, 0.55 * R + 0.12 * R * k + pulse * level * 0.2 * R, 0, Math.PI * 2);
      ctx.stroke();
    }

    if (I >= 4 && level > 0.05) {
      const points = 64 + 16 * I;
      const used = Math.min(64, bins);
      ctx.beginPath();
      for (let p = 0; p <= points; p++) {
        const v = (f.data[Math.floor(((p % points) / points) * used)] ?? 0) / 255;
        const a = (p / points) * Math.PI * 2 + tau * 0.2;
        const r = 0.6 * R + v * R * (0.1 + 0.03 * I);
        if (p === 0) ctx.moveTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
        else ctx.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
      }
      ctx.closePath();
      ctx.strokeStyle = color(0.8, 60);
      ctx.lineWidth = 2;
      ctx.stroke();
      if (cosmic) {
        ctx.fillStyle = color(0.15, 60);
        ctx.fill();
      }
      const polygons = cosmic ? 4 : 2;
      for (let q = 0; q < polygons; q++) {
        const sides = 3 + q;
        const orbit = 0.8 * R + 0.1 * R * q;
        const a = tau * (0.3 + 0.1 * q) + q;
        const px = cx + Math.cos(a) * orbit;
        const py = cy + Math.sin(a) * orbit;
        const size = 10 + 20 * level;
        ctx.beginPath();
        for (let s = 0; s <= sides; s++) {
          const b = (s / sides) * Math.PI * 2 + tau;
          if (s === 0) ctx.moveTo(px + Math.cos(b) * size, py + Math.sin(b) * size);
          else ctx.lineTo(px + Math.cos(b) * size, py + Math.sin(b) * size);
        }
        ctx.strokeStyle = color(0.7, 90 + 20 * q);
        ctx.lineWidth = 2;
        ctx.stroke();
      }
      if (treble > 0.2) {
        const count = cosmic ? 16 : 12;
        for (let s = 0; s < count; s++) {
          const a = (s / count) * Math.PI * 2 - tau * 0.5;
          dot(ctx, cx + Math.cos(a) * 0.75 * R, cy + Math.sin(a) * 0.75 * R, 2 + 4 * treble, color(0.9, 120));
        }
      }
    }

    if (cosmic && level > 0.3) {
      ctx.beginPath();
      for (let p = 0; p < 200; p++) {
        const a = p * 0.15 + tau;
        const r = (p / 200) * R * 0.9;
        if (p === 0) ctx.moveTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
        else ctx.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
      }
      ctx.strokeStyle = color(0.25, 100);
      ctx.lineWidth = 1;
      ctx.stroke();
    }

    const radius = 0.9 * R * 0.5;
    const scale = 1 + Math.sin(0.5 * tau) * (0.015 + 0.005 * I) + bass * (0.05 + 0.02 * I);
    const ar = radius * scale;
    const halo = ctx.createRadialGradient(cx, cy, ar, cx, cy, ar * (1.3 + 0.1 * I));
    halo.addColorStop(0, color(0.5));
    halo.addColorStop(1, color(0));
    ctx.fillStyle = halo;
    ctx.beginPath();
    ctx.arc(cx, cy, ar * (1.3 + 0.1 * I), 0, Math.PI * 2);
    ctx.fill();
    if (f.avatar && f.avatarState === 'ready') {
      ctx.save();
      ctx.beginPath();
      ctx.arc(cx, cy, ar, 0, Math.PI * 2);
      ctx.clip();
      const img = f.avatar;
      const fit = Math.max((2 * ar) / (img.naturalWidth || 1), (2 * ar) / (img.naturalHeight || 1));
      const iw = (img.naturalWidth || 1) * fit;
      const ih = (img.naturalHeight || 1) * fit;
      ctx.drawImage(img, cx - iw / 2, cy - ih / 2, iw, ih);
      ctx.fillStyle = color(level * (0.1 + 0.03 * I));
      ctx.fillRect(cx - ar, cy - ar, 2 * ar, 2 * ar);
      ctx.restore();
      ctx.strokeStyle = color(0.9);
      ctx.lineWidth = 3 + level * (3 + I);
      ctx.beginPath();
      ctx.arc(cx, cy, ar, 0, Math.PI * 2);
      ctx.stroke();
      ctx.strokeStyle = 'rgba(255, 255, 255, 0.6)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(cx, cy, ar - 4, 0, Math.PI * 2);
      ctx.stroke();
    } else {
      const loading = f.avatarState === 'loading';
      if (!loading) {
        ctx.strokeStyle = color(0.8);
        ctx.lineWidth = 3;
        ctx.fillStyle = 'rgba(20, 20, 30, 0.9)';
        ctx.beginPath();
        ctx.arc(cx, cy, 0.35 * R, 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
      }
      ctx.fillStyle = 'rgba(255, 255, 255, 0.8)';
      ctx.font = `${Math.max(14, Math.round(R * 0.08))}px sans-serif`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(loading ? 'Loading...' : 'No avatar', cx, loading ? cy : cy + 0.35 * R + 24);
    }

    if (level > 0.3 && random() < level * 0.15 * I) {
      const a = random() * Math.PI * 2;
      const speed = (1 + 2 * level) * (1 + 0.3 * I);
      particles.push({
        x: cx + Math.cos(a) * 0.5 * R,
        y: cy + Math.sin(a) * 0.5 * R,
        vx: Math.cos(a) * speed,
        vy: Math.sin(a) * speed,
        life: 0,
        max: 40 + random() * 40 + 10 * I,
        star: cosmic && random() < 0.3,
      });
      while (particles.length > particleCap(I)) particles.shift();
    }
    for (let i = particles.length - 1; i >= 0; i--) {
      const p = particles[i];
      p.vx *= 0.98;
      p.vy *= 0.98;
      if (cosmic) p.vy += 0.02;
      p.x += p.vx;
      p.y += p.vy;
      p.life++;
      if (p.life > p.max) {
        particles.splice(i, 1);
        continue;
      }
      if (cosmic) {
        trail.push([p.x, p.y]);
        if (trail.length > 200) trail.shift();
      }
      const alpha = 1 - p.life / p.max;
      if (p.star) {
        ctx.save();
        ctx.translate(p.x, p.y);
        ctx.rotate(p.life * 0.1);
        ctx.fillStyle = color(alpha, 140);
        ctx.beginPath();
        for (let s = 0; s < 10; s++) {
          const r = s % 2 ? 2 : 5;
          const b = (s / 10) * Math.PI * 2;
          if (s === 0) ctx.moveTo(Math.cos(b) * r, Math.sin(b) * r);
          else ctx.lineTo(Math.cos(b) * r, Math.sin(b) * r);
        }
        ctx.closePath();
        ctx.fill();
        ctx.restore();
      } else {
        dot(ctx, p.x, p.y, 2.5, color(alpha, 140));
      }
    }
    if (cosmic) {
      for (const [x, y] of trail) dot(ctx, x, y, 1, color(0.2, 160));
      if (!lightning && level > 0.5 && random() < 0.3 * level) {
        const a = random() * Math.PI * 2;
        const points: Array<[number, number]> = [];
        for (let s = 0; s <= 8; s++) {
          const r = 0.5 * R + (s / 8) * 0.6 * R;
          points.push([cx + Math.cos(a) * r + (random() - 0.5) * 20, cy + Math.sin(a) * r + (random() - 0.5) * 20]);
        }
        lightning = { points, life: 10 };
      }
      if (lightning) {
        ctx.save();
        ctx.shadowBlur = 15;
        ctx.shadowColor = color(1, 200);
        ctx.strokeStyle = `rgba(255, 255, 255, ${lightning.life / 10})`;
        ctx.lineWidth = 2;
        ctx.beginPath();
        lightning.points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
        ctx.stroke();
        ctx.restore();
        if (--lightning.life <= 0) lightning = null;
      }
    }
  };
}
