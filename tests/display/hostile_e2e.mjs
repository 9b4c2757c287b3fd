// Hostile input through the real program, driven by WebKitGTK's WebDriver with the fake backend
// beside it: a lone surrogate, arguments nested 100,000 deep and a 1 TiB sparse file through the
// asset scheme are all answered and the program lives; when the session ends, neither the program
// nor its backend is left running.
//   node hostile_e2e.mjs <WebKitWebDriver> <velms> <fake backend>
import { AsyncLocalStorage } from 'node:async_hooks';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, copyFileSync, symlinkSync, rmSync, chmodSync, readFileSync, openSync, closeSync, ftruncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { freePort, LOOK_LIMIT_MS, NO_ACCESSIBILITY_BUS, oneSessionAtATime, START_WAIT_MS } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whether a process runs (a zombie or a process gone counts as ended).
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}
function parentOf(pid) {
  const m = /^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : -1;
}

const dir = mkdtempSync(join(tmpdir(), 'velms-hostile-'));
mkdirSync(join(dir, 'velms-backend'));
copyFileSync(velmsExe, join(dir, 'velms'));
chmodSync(join(dir, 'velms'), 0o755);
symlinkSync(fakeBackend, join(dir, 'velms-backend', 'velms-backend'));
const huge = join(dir, 'huge.bin');
let hugeMade = true;
try {
  const fd = openSync(huge, 'w');
  ftruncateSync(fd, 2 ** 40);
  closeSync(fd);
} catch {
  hugeMade = false;
}

const port = await freePort();
const pidFile = join(dir, 'backend.pid');
const env = {
  ...process.env,
  ...NO_ACCESSIBILITY_BUS,
  VELMS_WEBDRIVER: '1',
  HOME: join(dir, 'home'),
  XDG_DATA_HOME: join(dir, 'data'),
  XDG_CACHE_HOME: join(dir, 'cache'),
  XDG_CONFIG_HOME: join(dir, 'config'),
  FAKE_BACKEND_PID_FILE: pidFile,
};
const driver = spawn(driverExe, [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
const base = `http://127.0.0.1:${port}`;
let session = null;

// A request made while a wait polls is a look, bounded by LOOK_LIMIT_MS and asked again at the
// next poll (the driver holds it while the page loads): only the wait's own bound ends the wait.
const waiting = new AsyncLocalStorage();
async function call(method, path, body, limitMs = waiting.getStore() ? LOOK_LIMIT_MS : 60000) {
  const res = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(limitMs),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json.value)}`);
  return json.value;
}
const inSession = (method, path, body) => call(method, `/session/${session}${path}`, body);
const run = (script, args = []) => inSession('POST', '/execute/sync', { script, args });
const runAsync = (script, args = []) => inSession('POST', '/execute/async', { script, args });
// A call through the page bridge, settled as {ok, v} or {ok: false, e}.
const settle = (body, args = []) => runAsync(
  'const done = arguments[arguments.length - 1];' +
  `Promise.resolve().then(() => { ${body} }).then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e)}));`,
  args);

async function until(what, probe, ms) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = await waiting.run(true, probe);
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

const greeting = (name) => `Hello, ${name}! You've been greeted from the native shell.`;
let failed = false;
let backend = -1;
let program = -1;
try {
  await until('the driver', () => call('GET', '/status').then((v) => v.ready), 60000);
  const created = await oneSessionAtATime(() => call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: join(dir, 'velms'), args: [] } } },
  }));
  session = created.sessionId;
  await until('the page bridge', () => run('return !!window.__VELMS__;'), START_WAIT_MS);
  backend = await until('the backend', () => {
    const pid = Number(readFileSync(pidFile, 'utf8'));
    return pid > 0 && running(pid) ? pid : 0;
  }, 30000);
  program = parentOf(backend);
  assert.ok(running(program), 'the program runs');

  // A lone surrogate (an emoji cut in half) reads as U+FFFD: the call settles either way.
  assert.deepEqual(await settle("return window.__VELMS__.invoke('greet', {name: 'a\\ud83d'});"),
                   { ok: true, v: greeting('a\ufffd') });
  assert.deepEqual(await settle("return window.__VELMS__.invoke('greet\\ud83d', {});"),
                   { ok: false, e: 'Command greet\ufffd not found' });

  // Arguments nested 100,000 deep reach the shell as posted text: an argument error, not a crash.
  const deep = await settle(
    "const ch = window.webkit.messageHandlers.velms; const post = ch.postMessage;" +
    "ch.postMessage = function (t) { ch.postMessage = post;" +
    "  return post.call(ch, t.replace('\"__DEEP__\"', '['.repeat(100000) + ']'.repeat(100000))); };" +
    "return window.__VELMS__.invoke('greet', {name: '__DEEP__'});");
  assert.deepEqual(deep, {
    ok: false, e: 'invalid args for command `greet`: recursion limit exceeded (nested deeper than 128 levels)' });
  // The same depth built in the page: the page bridge or the shell refuses it, with a text.
  const built = await settle(
    "let v = 'x'; for (let i = 0; i < 100000; i++) v = [v]; return window.__VELMS__.invoke('greet', {name: v});");
  assert.equal(built.ok, false);
  assert.ok(built.e.startsWith('The arguments of greet cannot be sent: ') ||
            built.e.startsWith('invalid args for command `greet`: recursion limit exceeded'), built.e);

  // A 1 TiB sparse file through the asset scheme: answered (the media element reads it and gives
  // up on it), and the program lives.
  if (hugeMade) {
    const media = await runAsync(
      'const done = arguments[arguments.length - 1];' +
      "const a = document.createElement('audio'); a.preload = 'auto';" +
      "const t = setTimeout(() => done('no answer'), 20000);" +
      "a.addEventListener('error', () => { clearTimeout(t); done('error ' + (a.error && a.error.code)); });" +
      "a.addEventListener('loadedmetadata', () => { clearTimeout(t); done('metadata'); });" +
      "a.src = 'asset://localhost/' + encodeURIComponent(arguments[0]); document.body.appendChild(a);",
      [huge]);
    assert.match(media, /^(error \d|metadata)$/, media);
    assert.ok(running(program), 'the program lives after the 1 TiB file');
  } else {
    console.log('hostile: no sparse 1 TiB file on this file system, that part is skipped');
  }
  assert.deepEqual(await settle("return window.__VELMS__.invoke('greet', {name: 'still here'});"),
                   { ok: true, v: greeting('still here') });
  console.log('hostile end-to-end: calls answered');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (session) await call('DELETE', `/session/${session}`).catch(() => {});
  // The session's end closes the program the way a normal exit does: no backend is left.
  if (backend > 0) {
    const end = Date.now() + 15000;
    while (Date.now() < end && (running(program) || running(backend))) await sleep(100);
    if (running(program) || running(backend)) {
      failed = true;
      console.error(`left running after the session: program ${running(program)}, backend ${running(backend)}`);
    }
  }
  driver.kill('SIGTERM');
  await sleep(200);
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
