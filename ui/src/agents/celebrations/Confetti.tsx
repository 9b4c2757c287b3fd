import { useEffect, useRef } from 'react';

/** A colour with `amount` added to each channel, clamped, written as #rrggbb in lowercase. */
export function shiftColor(color: string, amount: number): string {
  const hex = color.replace('#', '');
  const channel = (i: number) => {
    const v = parseInt(hex.slice(i, i + 2), 16);
    const c = Math.min(255, Math.max(0, (Number.isNaN(v) ? 0 : v) + amount));
    return c.toString(16).padStart(2, '0');
  };
  return `#${channel(0)}${channel(2)}${channel(4)}`;
}

type Shape = 'confetti' | 'star' | 'circle';

interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  color: string;
  rotation: number;
  spin: number;
  scale: number;
  shape: Shape;
  life: number;
}

export function makeParticles(n: number, color: string, cx: number, cy: number, random = Math.random): Particle[] {
  const palette = [color, shiftColor(color, 30), shiftColor(color, -30), '#FFD700', '#FFFFFF'];
  const shapes: Shape[] = ['confetti', 'star', 'circle'];
  return Array.from({ length: n }, (_, i) => {
    const angle = (2 * Math.PI * i) / n + random() * 0.5;
    const speed = 5 + random() * 10;
    return {
      x: cx,
      y: cy,
      vx: Math.cos(angle) * speed,
      vy: Math.sin(angle) * speed - 5,
      color: palette[Math.floor(random() * palette.length)],
      rotation: random() * 2 * Math.PI,
      spin: (random() - 0.5) * 0.2,
      scale: 0.5 + random() * 0.5,
      shape: shapes[Math.floor(random() * shapes.length)],
      life: 1,
    };
  });
}

function drawStar(ctx: CanvasRenderingContext2D, outer: number, inner: number) {
  ctx.beginPath();
  for (let i = 0; i < 10; i++) {
    const r = i % 2 === 0 ? outer : inner;
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    ctx.lineTo(Math.cos(a) * r, Math.sin(a) * r);
  }
  ctx.closePath();
  ctx.fill();
}

export function CelebrationConfetti({ color = '#00ff88', count = 100, duration = 3000 }: { color?: string; count?: number; duration?: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext?.('2d');
    if (!el || !ctx) return;
    el.width = window.innerWidth;
    el.height = window.innerHeight;
    const particles = makeParticles(count, color, el.width / 2, el.height / 2);
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const elapsed = now - start;
      if (elapsed > duration) return;
      ctx.clearRect(0, 0, el.width, el.height);
      for (const p of particles) {
        p.vy += 0.15;
        p.x += p.vx;
        p.y += p.vy;
        p.rotation += p.spin;
        p.vx *= 0.99;
        p.life = Math.max(0, 1 - elapsed / duration);
        const s = 10 * p.scale;
        ctx.save();
        ctx.translate(p.x, p.y);
        ctx.rotate(p.rotation);
        ctx.globalAlpha = p.life;
        ctx.fillStyle = p.color;
        if (p.shape === 'confetti') ctx.fillRect(-s / 2, -s / 4, s, s / 2);
        else if (p.shape === 'star') drawStar(ctx, s / 2, s / 4);
        else {
          ctx.beginPath();
          ctx.arc(0, 0, s / 3, 0, 2 * Math.PI);
          ctx.fill();
        }
        ctx.restore();
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [color, count, duration]);
  return <canvas ref={canvas} className="celebration-confetti" aria-hidden="true" />;
}
