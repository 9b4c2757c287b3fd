// One test page for a browser test of a single screen: the page (from tests/browser/pages) built
// with Vite into a temporary folder, served on 127.0.0.1 under the program's content security
// policy and opened in Debian's headless Chromium. `runTestPage` drives it, counts page errors and
// policy refusals as failures, prints the test's line and ends the process with its outcome; the
// dashboard bench opens its page with `openTestPage` alone.
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const resultsDir = join(resolve(here, '..', '..'), 'test-results');

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; connect-src 'self' https: wss:; font-src 'self' data:";

/** Builds `pages/<html>` with Vite into the folder `out` (emptied first), `buildOptions` laid over. */
export async function buildTestPage(html, out, buildOptions = {}) {
  await build({
    root: join(here, 'pages'),
    configFile: false,
    logLevel: 'warn',
    plugins: [react()],
    build: { outDir: out, emptyOutDir: true, ...buildOptions, rollupOptions: { input: join(here, 'pages', html) } },
  });
}

/**
 * Builds `pages/<html>` (Vite's build options laid over with `buildOptions`), serves it under the
 * program's content security policy (none with `policy: false`) and opens it at the viewport's
 * size. `serve(req, res)` may answer a request itself, returning true when it did. Page errors
 * and policy refusals gather in `problems`; `close()` ends the browser and the server and removes
 * the temporary folders.
 */
export async function openTestPage({ html, viewport, serve = () => false, buildOptions = {}, policy = true }) {
  const out = mkdtempSync(join(tmpdir(), 'velms-test-page-'));
  const profile = mkdtempSync(join(tmpdir(), 'velms-chromium-'));
  await buildTestPage(html, out, buildOptions);
  const server = createServer((req, res) => {
    if (serve(req, res)) return;
    const path = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\//, '') || html;
    const full = resolve(out, path);
    if (!full.startsWith(out + sep) || !statSync(full, { throwIfNoEntry: false })?.isFile()) return res.writeHead(404).end();
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
    const headers = { 'Content-Type': types[extname(full)] ?? 'application/octet-stream' };
    if (policy) headers['Content-Security-Policy'] = CSP;
    res.writeHead(200, headers);
    res.end(readFileSync(full));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;

  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  const close = async () => {
    await context.close();
    server.close();
    rmSync(out, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  };
  const problems = [];
  try {
    const page = await context.newPage();
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
    await page.goto(`${origin}/${html}`);
    return { page, problems, close };
  } catch (e) {
    await close();
    throw e;
  }
}

/** Builds `pages/<html>`, opens it at the viewport's size and runs `drive(page)` as the test `name`. */
export async function runTestPage({ html, name, viewport }, drive) {
  mkdirSync(resultsDir, { recursive: true });
  let failed = 0;
  let opened;
  try {
    opened = await openTestPage({ html, viewport });
    await drive(opened.page);
    if (opened.problems.length) throw new Error(opened.problems.join('\n'));
    console.log(`  ok  ${name}`);
  } catch (e) {
    failed = 1;
    console.error(`  FAIL ${name}:`, e, opened?.problems.join('\n') ?? '');
  } finally {
    await opened?.close();
  }
  console.log(`browser: ${1 - failed} passed, ${failed} failed`);
  process.exit(failed);
}
