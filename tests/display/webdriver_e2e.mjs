// End-to-end through WebKitGTK's own WebDriver: WebKitWebDriver starts the real program (with
// VELMS_WEBDRIVER=1 and the fake backend beside it), and the session drives its main window:
// read the DOM, run script in the page (a command through the page bridge), take a screenshot,
// navigate.
//   node webdriver_e2e.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot output>
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, copyFileSync, symlinkSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const [driverExe, velmsExe, fakeBackend, screenshotOut] = process.argv.slice(2);
const deadline = (ms) => Date.now() + ms;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const dir = mkdtempSync(join(tmpdir(), 'velms-webdriver-'));
mkdirSync(join(dir, 'velms-backend'));
copyFileSync(velmsExe, join(dir, 'velms'));
chmodSync(join(dir, 'velms'), 0o755);
symlinkSync(fakeBackend, join(dir, 'velms-backend', 'velms-backend'));

const port = await freePort();
const env = {
  ...process.env,
  VELMS_WEBDRIVER: '1',
  HOME: join(dir, 'home'),
  XDG_DATA_HOME: join(dir, 'data'),
  XDG_CACHE_HOME: join(dir, 'cache'),
  XDG_CONFIG_HOME: join(dir, 'config'),
};
// The driver and everything it starts run in a process group of their own, so the whole tree can
// be ended; their output is copied through pipes, so nothing left behind holds the test's own
// output open after this script has ended.
const driver = spawn(driverExe, [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
driver.stdout.pipe(process.stdout);
driver.stderr.pipe(process.stderr);
const base = `http://127.0.0.1:${port}`;
let session = null;

async function call(method, path, body) {
  const res = await fetch(base + path, {
    method,
    signal: AbortSignal.timeout(60000),
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json.value)}`);
  return json.value;
}
const inSession = (method, path, body) => call(method, `/session/${session}${path}`, body);
const run = (script, args = []) => inSession('POST', '/execute/sync', { script, args });
const runAsync = (script, args = []) => inSession('POST', '/execute/async', { script, args });

async function until(what, probe, ms) {
  const end = deadline(ms);
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

let failed = false;
try {
  await until('the driver', () => call('GET', '/status').then((v) => v.ready), 20000);
  const created = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: join(dir, 'velms'), args: [] } } },
  });
  session = created.sessionId;
  assert.ok(session, 'a session id');

  // The main window's page, served by the program, reaches the sign-in screen.
  const screen = await until('the sign-in screen',
    () => run("const m = document.querySelector('[data-placeholder]'); return m && m.getAttribute('data-placeholder');")
      .then((v) => v === 'LoginScreen' && v), 30000);
  assert.equal(screen, 'LoginScreen');
  assert.equal(await inSession('GET', '/url'), 'app://localhost/index.html');
  const text = await run('return document.body.innerText;');
  assert.match(text, /Sign In/);

  // Script in the page: a command through the page bridge and its rejection text.
  const greet = await runAsync(
    "const done = arguments[arguments.length - 1];" +
    "window.__VELMS__.invoke('greet', {name: 'Ada'}).then(done, (e) => done('rejected: ' + e));");
  assert.equal(greet, "Hello, Ada! You've been greeted from the native shell.");
  const unknown = await runAsync(
    "const done = arguments[arguments.length - 1];" +
    "window.__VELMS__.invoke('no_such_command', {}).then(() => done('resolved'), (e) => done(e));");
  assert.equal(unknown, 'Command no_such_command not found');

  // A screenshot of the real window.
  const png = await inSession('GET', '/screenshot');
  const bytes = Buffer.from(png, 'base64');
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  if (screenshotOut) writeFileSync(screenshotOut, bytes);

  // Navigation inside the program's origin.
  await inSession('POST', '/url', { url: 'app://localhost/splashscreen.html' });
  assert.equal(await inSession('GET', '/url'), 'app://localhost/splashscreen.html');
  console.log('webdriver end-to-end: ok');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (session) {
    await fetch(`${base}/session/${session}`, { method: 'DELETE', signal: AbortSignal.timeout(10000) }).catch(() => {});
  }
  const killGroup = (signal) => {
    try {
      process.kill(-driver.pid, signal);
    } catch {
      // the group has already ended
    }
  };
  killGroup('SIGTERM');
  await sleep(500);
  killGroup('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
