// Browser test of the velm creation dialog: a test page (the dialog, the fake bridge and a connected
// stand-in wallet) built with Vite, served on 127.0.0.1 under the program's content security policy
// and driven in Debian's headless Chromium through the five steps to the success view, with one
// failed finalization retried on the way. Screenshots go to test-results/.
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
const out = mkdtempSync(join(tmpdir(), 'velms-create-page-'));
const profile = mkdtempSync(join(tmpdir(), 'velms-chromium-'));

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; connect-src 'self' https: wss:; font-src 'self' data:";

await build({
  root: join(here, 'pages'),
  configFile: false,
  logLevel: 'warn',
  plugins: [react()],
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, 'pages', 'create-velm.html') } },
});

const server = createServer((req, res) => {
  const path = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\//, '') || 'create-velm.html';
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
  viewport: { width: 1100, height: 900 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const problems = [];
try {
  const page = await context.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
  await page.goto(`${origin}/create-velm.html`);
  await page.getByPlaceholder('e.g., Athena, Hermes, Apollo...').fill('Lyra');
  await page.getByPlaceholder("Describe your Velm's purpose, personality, and expertise...").fill('A curious explorer of the stars.');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('AI Configuration').waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Voice & Blockchain Configuration').waitFor();
  await page.getByText('(verified from wallet)').waitFor();
  await page.getByText('This public key will:').waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Pinata IPFS configured - avatar will be uploaded to IPFS').waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Avatar is required. Please upload an image.').waitFor();
  await page.getByText('📁 Upload Avatar Image').click();
  const crop = page.getByRole('dialog', { name: 'Crop Avatar' });
  await crop.waitFor();
  await page.waitForTimeout(500);
  await crop.getByRole('button', { name: 'Apply Crop' }).click();
  await page.getByText('Remove uploaded file').waitFor({ timeout: 10_000 });
  const cropped = await page.evaluate(() => window.__fake.callsOf('save_cropped_avatar')[0].args.base64Data);
  if (!/^iVBORw0KGgo/.test(cropped)) throw new Error(`the crop is not a PNG: ${cropped.slice(0, 20)}`);
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Confirm & Create').waitFor();
  await page.getByRole('button', { name: 'Create & Mint Velm' }).click();
  // The first finalization fails; the retry sends the same ids and prepares nothing.
  await page.getByText('Failed to create Velm: Sidecar command finalize-velm-mint timed out after 180s').waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(resultsDir, 'create-velm-retry.png') });
  await page.getByRole('button', { name: 'Retry Finalize' }).click();
  await page.getByText('Velm Minted!').waitFor({ timeout: 10_000 });
  const calls = await page.evaluate(() => ({
    prepare: window.__fake.callsOf('prepare_velm_mint').length,
    finalize: window.__fake.callsOf('finalize_velm_mint').map((c) => c.args),
    create: window.__fake.callsOf('create_velm').length,
  }));
  if (calls.prepare !== 1 || calls.create !== 0) throw new Error(`calls ${JSON.stringify(calls)}`);
  if (JSON.stringify(calls.finalize[0]) !== JSON.stringify(calls.finalize[1]) || calls.finalize.length !== 2) {
    throw new Error(`finalize ${JSON.stringify(calls.finalize)}`);
  }
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(resultsDir, 'create-velm-success.png') });
  if (problems.length) throw new Error(problems.join('\n'));
  console.log('  ok  create velm dialog: five steps, a retried finalization, the success view');
} catch (e) {
  failed = 1;
  console.error('  FAIL create velm dialog:', e, problems.join('\n'));
} finally {
  await context.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
console.log(`browser: ${1 - failed} passed, ${failed} failed`);
process.exit(failed);
