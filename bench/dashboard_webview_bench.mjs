// The dashboard bench in the real web view (run by hand under a display):
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/dashboard_webview_bench.mjs \
//     /usr/bin/WebKitWebDriver build/velms build/fake_backend/velms-backend/velms-backend [runs]
// The program signed in against the fake backend with 1,000 velms; in its Dashboard tab the view
// is switched between grid and list, each switch timed in the page from the click to the first
// frame after it (as the Chromium bench, ui/tests/browser/dashboard_bench.mjs, times a mount).
// Prints the median and 99th percentile per view against the 200 ms target, with the load average.
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { runScenario, velm } from '../tests/display/harness.mjs';

const [driverExe, velmsExe, fakeBackend, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 9);
const COUNT = 1000;
const TARGET_MS = 200;
const firstRun = { is_first_run: false, users: ['ada'] };
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

// In the page: clicks the view's mode button and resolves with the time to the first frame after
// the cards or rows are in the document.
const SWITCH = `
  const [view, done] = arguments;
  const button = [...document.querySelectorAll('.dashboard-mode')][view === 'grid' ? 0 : 1];
  const selector = view === 'grid' ? '[data-pane="velms"] .velm-card-frame' : '[data-pane="velms"] .velm-list-row';
  const start = performance.now();
  button.click();
  const check = () => {
    if (document.querySelectorAll(selector).length === 0) return requestAnimationFrame(check);
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
  };
  check();`;

await runScenario(
  'dashboard_webview_bench',
  {
    driverExe: resolve(driverExe),
    velmsExe: resolve(velmsExe),
    fakeBackend: resolve(fakeBackend),
    oneshotStdout: JSON.stringify(firstRun) + '\n',
    results: {
      'check-first-run': firstRun,
      authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
      'list-velms': Array.from({ length: COUNT }, (_, i) => velm(`v${i}`, `Velm ${i}`, { memory_blocks_count: i })),
      'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
      'get-available-models': { providers: [], models: {}, defaults: {} },
    },
  },
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText(`${COUNT} of ${COUNT} velms`, 60000);
    const times = { grid: [], list: [] };
    for (let i = 0; i <= RUNS; i++) {
      for (const view of ['list', 'grid']) {
        const ms = await program.runAsync(SWITCH, [view]);
        if (i > 0) times[view].push(ms); // the first round warms up
      }
    }
    for (const view of ['grid', 'list']) {
      const sorted = times[view].sort((a, b) => a - b);
      const median = quantile(sorted, 0.5);
      console.log(
        `dashboard ${view.padEnd(4)} ${COUNT} velms in the real web view: median ${median.toFixed(1)} ms, p99 ${quantile(sorted, 0.99).toFixed(1)} ms ` +
          `over ${RUNS} switches (target ${TARGET_MS} ms: ${median <= TARGET_MS ? 'within' : 'over'}; load ${loadavg()[0].toFixed(2)})`,
      );
    }
  },
  300000,
);
