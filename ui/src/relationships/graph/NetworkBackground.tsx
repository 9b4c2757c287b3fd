// The animated backdrop behind the network graph: a faint grid, pulsing dots at its crossings and
// drifting particles, redrawn on every animation frame.
import { useEffect, useRef } from 'react';

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  age: number;
  life: number;
  color: string;
}

export interface BackdropState {
  t: number;
  particles: Particle[];
}

const CYAN = '0, 255, 255';
const MAGENTA = '216, 34, 201';
const STEP = 80;

/** The opacity of the grid line at coordinate c at time t. */
export function lineOpacity(t: number, c: number): number {
  return Math.sin(0.5 * t + 0.01 * c) * 0.03 + 0.06;
}

/** The pulse of a crossing at distance d from the middle; a dot is drawn when it is above 0.7. */
export function crossingPulse(t: number, d: number): number {
  return Math.sin(2 * t - 0.005 * d) * 0.5 + 0.5;
}

type Ctx = Pick<
  CanvasRenderingContext2D,
  'clearRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'arc' | 'fill' | 'fillRect' | 'createRadialGradient' | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'shadowBlur' | 'shadowColor'
>;

/** Draws one frame and advances the state by one step. */
export function drawFrame(ctx: Ctx, s: BackdropState, w: number, h: number, random: () => number = Math.random): void {
  s.t += 0.008;
  const t = s.t;
  ctx.clearRect(0, 0, w, h);
  ctx.lineWidth = 1;
  ctx.shadowBlur = 0;
  for (let x = 0; x <= w; x += STEP) {
    ctx.strokeStyle = `rgba(${CYAN}, ${lineOpacity(t, x)})`;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, h);
    ctx.stroke();
  }
  for (let y = 0; y <= h; y += STEP) {
    ctx.strokeStyle = `rgba(${CYAN}, ${lineOpacity(t, y)})`;
    ctx.beginPath();
    ctx.moveTo(0, y);
    ctx.lineTo(w, y);
    ctx.stroke();
  }
  const cx = w / 2;
  const cy = h / 2;
  for (let x = 0; x <= w; x += STEP) {
    for (let y = 0; y <= h; y += STEP) {
      const v = crossingPulse(t, Math.hypot(x - cx, y - cy));
      if (v <= 0.7) continue;
      const rgb = Math.sin(0.01 * x + 0.01 * y + t) > 0.3 ? MAGENTA : CYAN;
      ctx.fillStyle = `rgba(${rgb}, ${0.25 * v})`;
      ctx.shadowBlur = 10;
      ctx.shadowColor = `rgba(${rgb}, ${0.5 * v})`;
      ctx.beginPath();
      ctx.arc(x, y, 2.5, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  if (random() > 0.94) {
    s.particles.push({
      x: random() * w,
      y: random() * h,
      vx: (random() - 0.5) * 0.5,
      vy: (random() - 0.5) * 0.5,
      age: 0,
      life: random() * 120 + 60,
      color: random() > 0.5 ? MAGENTA : CYAN,
    });
  }
  s.particles = s.particles.filter((p) => {
    p.age += 1;
    if (p.age >= p.life) return false;
    p.x += p.vx;
    p.y += p.vy;
    const a = Math.sin((p.age / p.life) * Math.PI) * 0.3;
    ctx.fillStyle = `rgba(${p.color}, ${a})`;
    ctx.shadowBlur = 15;
    ctx.shadowColor = `rgba(${p.color}, ${a})`;
    ctx.beginPath();
    ctx.arc(p.x, p.y, 2, 0, Math.PI * 2);
    ctx.fill();
    return true;
  });
  ctx.shadowBlur = 0;
  const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, 0.6 * Math.max(w, h));
  g.addColorStop(0, 'rgba(20, 40, 60, 0.05)');
  g.addColorStop(1, 'rgba(10, 20, 30, 0)');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, w, h);
}

export function NetworkBackground() {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const state: BackdropState = { t: 0, particles: [] };
    const resize = () => {
      canvas.width = canvas.offsetWidth;
      canvas.height = canvas.offsetHeight;
    };
    resize();
    window.addEventListener('resize', resize);
    let frame = 0;
    const tick = () => {
      drawFrame(ctx, state, canvas.width, canvas.height);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', resize);
    };
  }, []);
  return <canvas ref={ref} className="network-background" data-testid="network-background" />;
}
