// Bench of the dashboard in a real engine: the page of pages/dashboard-bench.tsx built with Vite
// and opened in Debian's headless Chromium; it mounts the dashboard with 1,000 velms in its grid and
// in its list (from the click on its mode button) several times and prints the median and the 99th percentile against the 200 ms target.
// Run with `npm run bench:browser` (BENCH_RUNS sets the runs per view, 15 by default).
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';

const TARGET_MS = 200;
const RUNS = Number(process.env.BENCH_RUNS ?? 15);
const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'velms-dashboard-bench-'));
const profile = mkdtempSync(join(tmpdir(), 'velms-chromium-'));

await build({
  root: join(here, 'pages'),
  configFile: false,
  logLevel: 'warn',
  plugins: [react()],
  build: { outDir: out, emptyOutDir: true, assetsInlineLimit: 0, rollupOptions: { input: join(here, 'pages', 'dashboard-bench.html') } },
});

// A 48 x 48 picture (PNG) that the server gives for every velm's avatar.
const AVATAR = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAAOUlEQVR42u3OMQ0AAAgDsPnXhAwEzQXhaFIBTWZ/ERISEhISEhISEhISEhISEhISEhISEhISEhK6U1rTENP2xGkxAAAAAElFTkSuQmCC',
  'base64',
);

const server = createServer((req, res) => {
  if ((req.url ?? '').startsWith('/avatars/')) return res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' }).end(AVATAR);
  const path = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\//, '') || 'dashboard-bench.html';
  const full = resolve(out, path);
  if (!full.startsWith(out + sep) || !statSync(full, { throwIfNoEntry: false })?.isFile()) return res.writeHead(404).end();
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
  res.writeHead(200, { 'Content-Type': types[extname(full)] ?? 'application/octet-stream' });
  res.end(readFileSync(full));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

let failed = false;
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1400, height: 900 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/dashboard-bench.html`);
  await page.waitForFunction(() => typeof window.__bench === 'function');
  for (const view of ['grid', 'list']) {
    await page.evaluate((v) => window.__bench(v), view); // warm-up
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await page.evaluate((v) => window.__bench(v), view));
    if (errors.length) throw new Error(errors.join('\n'));
    const sorted = runs.map((r) => r.total).sort((a, b) => a - b);
    const scripts = runs.map((r) => r.script).sort((a, b) => a - b);
    const median = quantile(sorted, 0.5);
    const p99 = quantile(sorted, 0.99);
    const verdict = median <= TARGET_MS ? 'within' : 'over';
    console.log(
      `dashboard ${view.padEnd(4)} 1,000 velms: median ${median.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms over ${RUNS} runs ` +
        `(React's commit: median ${quantile(scripts, 0.5).toFixed(1)} ms; target ${TARGET_MS} ms: ${verdict})`,
    );
  }
} catch (e) {
  failed = true;
  console.error('dashboard bench failed:', e);
} finally {
  await context.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
