// Bench of the dashboard in a real engine: the page of pages/dashboard-bench.tsx built with Vite
// and opened in Debian's headless Chromium; it mounts the dashboard with 1,000 velms in its grid and
// in its list (from the click on its mode button) several times and prints the median and the 99th percentile against the 200 ms target.
// Run with `npm run bench:browser` (BENCH_RUNS sets the runs per view, 15 by default).
import { loadavg } from 'node:os';
import { openTestPage } from './testPage.mjs';

const TARGET_MS = 200;
const RUNS = Number(process.env.BENCH_RUNS ?? 15);

// A 48 x 48 picture (PNG) that the server gives for every velm's avatar.
const AVATAR = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAAOUlEQVR42u3OMQ0AAAgDsPnXhAwEzQXhaFIBTWZ/ERISEhISEhISEhISEhISEhISEhISEhISEhK6U1rTENP2xGkxAAAAAElFTkSuQmCC',
  'base64',
);

const serveAvatars = (req, res) => {
  if (!(req.url ?? '').startsWith('/avatars/')) return false;
  res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' }).end(AVATAR);
  return true;
};

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

let failed = false;
const { page, problems, close } = await openTestPage({
  html: 'dashboard-bench.html',
  viewport: { width: 1400, height: 900 },
  serve: serveAvatars,
  buildOptions: { assetsInlineLimit: 0 },
  policy: false,
});
try {
  await page.waitForFunction(() => typeof window.__bench === 'function');
  for (const view of ['grid', 'list']) {
    await page.evaluate((v) => window.__bench(v), view); // warm-up
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await page.evaluate((v) => window.__bench(v), view));
    if (problems.length) throw new Error(problems.join('\n'));
    const sorted = runs.map((r) => r.total).sort((a, b) => a - b);
    const scripts = runs.map((r) => r.script).sort((a, b) => a - b);
    const median = quantile(sorted, 0.5);
    const p99 = quantile(sorted, 0.99);
    const verdict = median <= TARGET_MS ? 'within' : 'over';
    console.log(
      `dashboard ${view.padEnd(4)} 1,000 velms: median ${median.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms over ${RUNS} runs ` +
        `(React's commit: median ${quantile(scripts, 0.5).toFixed(1)} ms; ${runs[0].rendered} rendered; target ${TARGET_MS} ms: ${verdict}; ` +
        `load ${loadavg()[0].toFixed(2)})`,
    );
  }
} catch (e) {
  failed = true;
  console.error('dashboard bench failed:', e);
} finally {
  await close();
}
process.exit(failed ? 1 : 0);
