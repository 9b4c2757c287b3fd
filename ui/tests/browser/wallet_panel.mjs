// Browser test of the wallet connect panel: a test page (the panel, the provider and the scripted
// wallet) built with Vite into a temporary folder, served on 127.0.0.1 under the program's content
// security policy and driven in Debian's headless Chromium. Screenshots go to test-results/.
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '..', '..');
const resultsDir = join(uiDir, 'test-results');
mkdirSync(resultsDir, { recursive: true });
const out = mkdtempSync(join(tmpdir(), 'velms-wallet-page-'));
const profile = mkdtempSync(join(tmpdir(), 'velms-chromium-'));

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; connect-src 'self' https: wss:; font-src 'self' data:";

await build({
  root: join(here, 'pages'),
  configFile: false,
  logLevel: 'warn',
  plugins: [react()],
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, 'pages', 'wallet-panel.html') } },
});

const server = createServer((req, res) => {
  const path = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\//, '') || 'wallet-panel.html';
  const full = resolve(out, path);
  if (!full.startsWith(out + sep) || !statSync(full, { throwIfNoEntry: false })?.isFile()) return res.writeHead(404).end();
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  res.writeHead(200, { 'Content-Type': types[extname(full)] ?? 'application/octet-stream', 'Content-Security-Policy': CSP });
  res.end(readFileSync(full));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

let failed = 0;
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 480, height: 520 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const problems = [];
try {
  const page = await context.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
  await page.goto(`${origin}/wallet-panel.html`);
  await page.getByText('Connect Wallet', { exact: true }).click({ timeout: 10_000 });
  const qr = page.getByRole('img', { name: 'WalletConnect pairing QR code' });
  await qr.waitFor({ timeout: 10_000 });
  const box = await qr.boundingBox();
  if (!box || Math.round(box.width) !== 200 || Math.round(box.height) !== 200) throw new Error(`QR code is ${JSON.stringify(box)}`);
  const uri = await page.getByLabel('Pairing URI').inputValue();
  if (!uri.startsWith('wc:')) throw new Error(`pairing URI ${uri}`);
  await page.getByText('Waiting for wallet to connect...').waitFor({ timeout: 5000 });
  await page.screenshot({ path: join(resultsDir, 'wallet-panel-pairing.png') });
  await page.evaluate(() => window.__approvePairing());
  await page.getByText('Disconnect', { exact: true }).waitFor({ timeout: 10_000 });
  await page.locator('.key-line').waitFor({ timeout: 10_000 });
  const key = await page.locator('.key-line').textContent();
  if (!/^Owner key \(recovered\): 0[23][0-9a-f]{64}$/.test(key ?? '')) throw new Error(`key line ${key}`);
  await page.screenshot({ path: join(resultsDir, 'wallet-panel-connected.png') });
  if (problems.length) throw new Error(problems.join('\n'));
  console.log('  ok  wallet connect panel: QR pairing, connected row, recovered key');
} catch (e) {
  failed = 1;
  console.error('  FAIL wallet connect panel:', e, problems.join('\n'));
} finally {
  await context.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
console.log(`browser: ${1 - failed} passed, ${failed} failed`);
process.exit(failed);
