// The harness for screens in the real program: starts the program through WebKitGTK's own
// WebDriver (WebKitWebDriver, with VELMS_WEBDRIVER=1) against the fake backend with scripted
// replies, drives its main window (script, find, click, type, sign in), and saves screenshots of
// the real window taken through the X server (ImageMagick's `x:root`), since WebDriver's own
// screenshot can stall for more than a minute after a click that changes the page.
//
// Every wait is bounded, and stop() always ends the WebDriver session and the driver's whole
// process group (the program runs inside it), so a test cannot hang the suite.
//
//   const program = await startProgram({ driverExe, velmsExe, fakeBackend, results: {...} });
//   try { await program.signIn('ada', 'secret'); program.screenshot('/tmp/x.png'); }
//   finally { await program.stop(); }
import { AsyncLocalStorage } from 'node:async_hooks';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const REQUEST_LIMIT_MS = 30000;
// Making the session (the driver starts the program and connects to it) takes 0.5-2 s on a busy
// machine: one not made after SESSION_HANG_MS is a hang, and SESSION_LIMIT_MS bounds the call.
const SESSION_HANG_MS = 20000;
const SESSION_LIMIT_MS = 60000;
// Every wait is for something that will happen: a scenario's own limit is raised to at least
// this, so a busy machine makes a run slower without failing it.
const LEAST_WAIT_MS = 30000;
// What a test waits for while the program starts (its first page, the first screen): the main
// window's page loads only once the splash's has, which the program itself waits for up to 30 s,
// and on two loaded cores the first page has taken more than 30 s after the session was made. A
// wait that begins before the page has answered its first script runs at least until this long
// after the session was made.
export const START_WAIT_MS = 90000;
// The WebDriver requests a wait makes to look (a script run, a find, a read) while it polls: the
// driver holds such a request until the page's load is over, which on a loaded machine has taken
// longer than a whole wait. A look not answered within this bound is given up and asked again;
// only the wait's own bound ends the wait. Actions (a click, typed keys) keep the whole
// REQUEST_LIMIT_MS wherever they are made: the driver may still carry out one given up.
export const LOOK_LIMIT_MS = 10000;
const waiting = new AsyncLocalStorage();
const isLook = (method, path) => method === 'GET' || /^\/session\/[^/]+\/(execute\/(sync|async)|elements?)$/.test(path);

/**
 * Runs `make` (a session request) while no other harness on the machine starts one. The driver
 * starts the program with its web inspector on a port it found free a moment before, free only
 * until the program binds it: two drivers starting sessions at once (two display tests side by
 * side, or two runs on one machine) were handed the same port, and both connected to the one
 * program that bound it; the other program could not bind it and was never driven. An exclusive
 * lock on one file is held from the request until the session is made, or for SESSION_START_MS at
 * most (a program binds its port within its first seconds; a start that hangs must not hold the
 * others up); the kernel releases it when its holder ends, however it ends.
 */
const SESSION_LOCK = join(tmpdir(), 'velms-webdriver-sessions.lock');
const SESSION_START_MS = 10000;
export async function oneSessionAtATime(make) {
  const holder = spawn('flock', ['--exclusive', SESSION_LOCK, 'sh', '-c', 'echo held; exec cat >/dev/null'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const held = await new Promise((ok) => {
    holder.stdout.once('data', () => ok(true));
    holder.once('error', () => ok(false));
    holder.once('exit', () => ok(false));
  });
  if (!held) console.error('the session lock could not be taken: the session is made without it');
  const release = () => holder.stdin.end();
  const bound = setTimeout(release, SESSION_START_MS);
  try {
    return await make();
  } finally {
    clearTimeout(bound);
    release();
  }
}

/**
 * What keeps the program off the accessibility bus: GTK's bridge stays off and the web engine is
 * given an address that cannot exist (it fails at once). Otherwise both ask the session bus, which
 * every display test shares, for the bus's address with blocking calls of 25-30 s each before the
 * program writes its first line: a busy or stuck at-spi-bus-launcher holds the start that long.
 */
export const NO_ACCESSIBILITY_BUS = { NO_AT_BRIDGE: '1', AT_SPI_BUS_ADDRESS: 'unix:path=/dev/null/no-accessibility-bus' };

/**
 * A port for the driver to listen on, taken below the system's range of ports for outgoing
 * connections (32768 and up here): a port from that range (what listening on port 0 gives) can be
 * taken by any process's outgoing connection before the driver binds it, and a connection to such
 * a port with nothing listening may connect to itself and never be answered.
 */
export async function freePort() {
  const tryPort = (port) =>
    new Promise((resolve) => {
      const s = createServer();
      s.once('error', () => resolve(false));
      s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
    });
  for (let i = 0; i < 200; i++) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    if (await tryPort(port)) return port;
  }
  throw new Error('no free port between 20000 and 32000');
}

/** A velm record as the fake backend answers it in list-velms. */
/**
 * A number the fake backend writes exactly as given (JSON.stringify writes 1500.0 as 1500): put
 * into scripted results, it reaches the results file as the text itself.
 */
export const writtenNumber = (text) => `${WRITTEN_NUMBER}${text}`;
const WRITTEN_NUMBER = 'written-number:';

/** The scripted results as the fake backend's file holds them. */
export function resultsText(results) {
  return JSON.stringify(results).replace(new RegExp(`"${WRITTEN_NUMBER}(-?[0-9][0-9.eE+-]*)"`, 'g'), '$1');
}

export function velm(id, name, extra = {}) {
  return {
    velm_id: id,
    name,
    ai_provider: 'openai',
    ai_model: 'gpt-4o-mini',
    genesis_prompt: `You are ${name}.`,
    favorite_color: '#00ff88',
    created_at: '2026-01-02T03:04:05Z',
    status: 'active',
    ...extra,
  };
}

/**
 * A relationship as list_relationships gives it: every score set (the good ones to `score`), met,
 * with a public clearance.
 */
export function relationship(id, name, status, extra = {}, { score = 60 } = {}) {
  const scores = {};
  for (const k of ['honesty', 'reliability', 'support', 'loyalty', 'respect', 'friendship', 'affection', 'engagement', 'depth', 'humor',
    'understanding', 'compatibility', 'admiration', 'warmth', 'openness', 'patience', 'empowerment', 'responsiveness', 'expertise']) scores[k] = score;
  for (const k of ['antagonism', 'resentment', 'annoyance', 'distrust', 'rivalry', 'tension', 'condescension', 'manipulation',
    'dismissiveness', 'betrayal']) scores[k] = 0;
  return {
    entity_id: id, entity_name: name, entity_type: 'velm', status, trust: 70, has_met: true, is_best_friend: false, ...scores,
    messages_sent: 12, messages_received: 8, collaborations_successful: 2, collaborations_failed: 0, first_contact: 1760000000,
    last_interaction: 1765000000, days_known: 60, clearance_profile: 'public', clearance_categories: ['standard'],
    clearance_field_grants: [], clearance_field_denials: [], tags: [], ...extra,
  };
}

/** The first-run check's answer for a program whose one user is ada. */
export const ADA_FIRST_RUN = { is_first_run: false, users: ['ada'] };

/**
 * The options of startProgram for a program whose one user, ada, signs in: the first-run check (both
 * the one-shot run and the persistent backend) and the sign-in answered, beside the given `results`.
 */
export function adaProgram({ results = {}, ...options }) {
  return {
    ...options,
    oneshotStdout: JSON.stringify(ADA_FIRST_RUN) + '\n',
    results: {
      'check-first-run': ADA_FIRST_RUN,
      authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
      ...results,
    },
  };
}

/** Writes `seconds` of silence as a WAV file (8 kHz, mono, 16 bits) into `dir`; its path. */
export function silentWav(dir, name, seconds = 1) {
  const data = Math.round(seconds * 16000);
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + data, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(data, 40);
  const path = join(dir, name);
  writeFileSync(path, b);
  return path;
}

/**
 * Starts the real program. `results` maps backend commands to the fake's persistent replies
 * (FAKE_BACKEND_RESULTS); `oneshotStdout` is what a one-shot run of the fake prints (the
 * first-run check runs the backend itself while the persistent one is still starting). With
 * `profile` (a folder), the program keeps its home and data folders there across runs; with
 * `acceptInsecureCerts`, the web view takes the self-signed certificate of a test's own loopback
 * HTTPS server.
 */
export async function startProgram({ driverExe, velmsExe, fakeBackend, results = {}, oneshotStdout, env = {}, recordExit = false, captureLog = false, profile, acceptInsecureCerts = false, prepare }) {
  const dir = mkdtempSync(join(tmpdir(), 'velms-harness-'));
  // The home and data folders: the run's own, or a profile folder that outlives it (a restart).
  const home = profile ?? dir;
  mkdirSync(join(dir, 'velms-backend'));
  if (recordExit) {
    // The driver starts "velms", a script that runs the program beside it and records its process
    // id and, once it ends, its exit code.
    copyFileSync(velmsExe, join(dir, 'velms-program'));
    chmodSync(join(dir, 'velms-program'), 0o755);
    writeFileSync(
      join(dir, 'velms'),
      '#!/bin/sh\n' +
        'd=$(dirname "$0")\n' +
        (captureLog ? '"$d/velms-program" "$@" 2>"$d/program.log" &\n' : '"$d/velms-program" "$@" &\n') +
        'echo $! > "$d/program.pid"\n' +
        'wait $!\n' +
        // Written aside and renamed: a look between the file's making and its writing would
        // read an empty file as code 0.
        'echo $? > "$d/exit.code.partial"\n' +
        'mv "$d/exit.code.partial" "$d/exit.code"\n',
    );
  } else {
    copyFileSync(velmsExe, join(dir, 'velms'));
  }
  chmodSync(join(dir, 'velms'), 0o755);
  symlinkSync(fakeBackend, join(dir, 'velms-backend', 'velms-backend'));
  writeFileSync(join(dir, 'results.json'), resultsText(results));
  // What the program folder holds besides, before the program starts (given the folder).
  if (prepare) prepare(dir);

  const programEnv = {
    ...process.env,
    // No sound card here: the web view's audio goes to OpenAL's null output, which keeps real
    // time. Through ALSA's null device, which has no clock, the web view's audio threads would
    // render as fast as they can and take two cores from the page.
    ALSOFT_DRIVERS: 'null',
    ...NO_ACCESSIBILITY_BUS,
    VELMS_WEBDRIVER: '1',
    HOME: join(home, 'home'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    FAKE_BACKEND_RESULTS: join(dir, 'results.json'),
    FAKE_BACKEND_LOG: join(dir, 'backend.log'),
    ...(oneshotStdout !== undefined ? { FAKE_BACKEND_ONESHOT_STDOUT: oneshotStdout } : {}),
    ...env,
  };
  // The driver, in a process group of its own: stop() ends it and the program it started together.
  let driver;
  let driverEnded;
  let base;
  const startDriver = async () => {
    const port = await freePort();
    driver = spawn(driverExe, [`--port=${port}`], { env: programEnv, stdio: ['ignore', 'inherit', 'inherit'], detached: true });
    driverEnded = new Promise((resolve) => driver.once('exit', resolve));
    base = `http://127.0.0.1:${port}`;
  };
  const endDriver = async () => {
    const group = (signal) => {
      try {
        process.kill(-driver.pid, signal);
      } catch {
        // already gone
      }
    };
    group('SIGTERM');
    const ended = await Promise.race([driverEnded.then(() => true), sleep(3000).then(() => false)]);
    if (!ended) group('SIGKILL');
    await Promise.race([driverEnded, sleep(2000)]);
    group('SIGKILL'); // whatever of the program is left in the group
  };
  // Waits for the driver started last to answer; a driver that neither answers nor ends within
  // its bound is started again on another port, up to three times in all.
  const waitForDriver = async () => {
    let last;
    for (let attempt = 1; ; attempt++) {
      if (attempt > 1) await startDriver();
      let exited = false;
      driverEnded.then(() => { exited = true; });
      const end = Date.now() + 20000;
      let ready = false;
      while (!ready && !exited && Date.now() < end) {
        ready = await call('GET', '/status', undefined, 2000).then((v) => v.ready, (e) => { last = e; return false; });
        if (!ready) await sleep(100);
      }
      if (ready) return;
      await endDriver();
      if (attempt === 3) throw new Error(`the driver did not start (last: ${exited ? 'it ended' : last})`);
    }
  };
  let session = null;
  let stopped = false;

  // The session's start, and whether the page has answered a script since (the driver runs one
  // only once the page's load is over): until it has, a wait lasts at least until START_WAIT_MS
  // after the start.
  let startedAt = Date.now();
  let pageAnswered = false;
  const waitEnd = (limitMs) => {
    const own = Date.now() + Math.max(limitMs, LEAST_WAIT_MS);
    return pageAnswered ? own : Math.max(own, startedAt + START_WAIT_MS);
  };
  async function call(method, path, body, limitMs = waiting.getStore() && isLook(method, path) ? LOOK_LIMIT_MS : REQUEST_LIMIT_MS) {
    const res = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(limitMs),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json.value)}`);
    if (/\/execute\/(sync|async)$/.test(path)) pageAnswered = true;
    return json.value;
  }
  const inSession = (method, path, body, limitMs) => call(method, `/session/${session}${path}`, body, limitMs);

  const program = {
    dir,
    /** A raw WebDriver command of the session, e.g. ('GET', '/url'). */
    session: (method, path, body, limitMs) => inSession(method, path, body, limitMs),
    /** Runs script in the page and gives its return value. */
    run: (script, args = []) => inSession('POST', '/execute/sync', { script, args }),
    /**
     * Holds the page in alert(text) (closed by velms_x_close), raised just after this command's
     * reply. On a loaded machine the dialog may still come first, and the web view then keeps the
     * reply until the dialog is closed: the command is not waited for past a short bound.
     */
    holdInAlert: (text = 'The page waits here') =>
      inSession('POST', '/execute/sync', { script: `setTimeout(() => alert(${JSON.stringify(text)}), 50); return true;`, args: [] }, 5000).then(
        () => true,
        (e) => {
          if (e?.name !== 'TimeoutError') throw e;
          return true;
        },
      ),
    /** Runs script that ends by calling its last argument. */
    runAsync: (script, args = []) => inSession('POST', '/execute/async', { script, args }),
    /**
     * Polls the probe until it gives a truthy value; fails after the limit (at least LEAST_WAIT_MS,
     * and before the first page has answered, at least START_WAIT_MS from the start) with the last value. Each
     * look the probe asks of the driver is bounded by LOOK_LIMIT_MS and asked again at the next poll.
     */
    async until(what, probe, limitMs = LEAST_WAIT_MS) {
      const end = waitEnd(limitMs);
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
    },
    /**
     * Polls the probe (every 50 ms) until it gives a truthy value or `limitMs` has passed, and
     * gives its last value without failing: a short wait for what a step normally brings at once,
     * where the caller goes on (or tries again) either way.
     */
    async within(probe, limitMs) {
      const end = Date.now() + limitMs;
      for (;;) {
        let last;
        try {
          last = await waiting.run(true, probe);
        } catch {
          last = undefined;
        }
        if (last || Date.now() >= end) return last;
        await sleep(50);
      }
    },
    /** Whether the tab of that label is the one shown, once it is or after the short bound. */
    tabShown: (label, limitMs = 5000) =>
      program.within(() => program.run("return [...document.querySelectorAll('[role=tab][aria-selected=\"true\"]')].some((t) => t.innerText.trim() === arguments[0]);", [label]), limitMs),
    /** With recordExit: the program's process id, and its exit code once it ended (else null). */
    programPid: () => (existsSync(join(dir, 'program.pid')) ? Number(readFileSync(join(dir, 'program.pid'), 'utf8')) : null),
    exitCode: () => (existsSync(join(dir, 'exit.code')) ? Number(readFileSync(join(dir, 'exit.code'), 'utf8')) : null),
    /** With recordExit and captureLog: the lines the program has written to its standard error. */
    programLog: () => (existsSync(join(dir, 'program.log')) ? readFileSync(join(dir, 'program.log'), 'utf8').split('\n').filter(Boolean) : []),
    /** The page's visible text. */
    text: () => program.run('return document.body.innerText;'),
    /** Waits for the text to appear in the page. */
    waitForText(text, limitMs) {
      // Looked for in the page: the page's whole text is not carried to the test at each look.
      return program.until(`"${text}"`, () => program.run('return document.body.innerText.includes(arguments[0]);', [text]), limitMs);
    },
    /** The name of the start screen shown (its data-screen marker), or null. */
    screenName: () =>
      program.run("const m = document.querySelector('[data-screen]'); return m && m.getAttribute('data-screen');"),
    async find(css) {
      const found = await program.until(`element ${css}`, () => inSession('POST', '/element', { using: 'css selector', value: css }));
      return Object.values(found)[0];
    },
    /**
     * Waits (a bounded poll) until no finite animation or transition moves the element or one of
     * its ancestors, as a person waits for a card to finish turning before pressing what is on it:
     * the driver takes the element's centre before its click lands. Endless ones (a glow) are not
     * waited for; after the bound the click goes ahead and reports what it meets.
     */
    async settled(css) {
      await program.until(`${css} to stop moving`, () => program.run(
        `const e = document.querySelector(arguments[0]);
         if (!e) return true;
         return !document.getAnimations().some((a) => {
           const t = a.effect && a.effect.target;
           return a.playState === 'running' && t instanceof Element && t.contains(e) && a.effect.getComputedTiming().iterations !== Infinity;
         });`, [css]), 10000).catch(() => undefined);
    },
    /**
     * Waits (a bounded poll) until the element holds still where a pointer would press it: no
     * finite animation moves it (settled), its box stayed the same across two frames of the page,
     * and the point a click takes (the middle of its first box, inside the window) hits the
     * element itself, not a card still opening over it or a neighbour that has not yet moved
     * aside. An element wholly out of the window only has to hold still (the click scrolls it
     * into view). After the bound the press goes ahead and reports what it meets.
     */
    async steady(css) {
      await program.settled(css);
      await program.until(`${css} to hold still under the pointer`, () => program.runAsync(STEADY, [css]), 10000)
        .catch((e) => console.error(`going ahead with the press: ${e.message}`));
    },
    /**
     * Waits (bounded) until the page is at rest: three frames in a row with no finite animation
     * running and nothing in the document changed (a chart drawing itself in scripts changes its
     * nodes each frame), so that a picture of the screen taken next shows what stays. A page that
     * keeps changing is taken after 2 s all the same.
     */
    async painted() {
      const atRest = await program.runAsync(PAINTED).catch(() => false);
      if (!atRest) console.error('the page was still changing after 2 s; going ahead');
    },
    async click(css) {
      const id = await program.find(css);
      await program.steady(css);
      await inSession('POST', `/element/${id}/click`, {});
    },
    async type(css, text) {
      const id = await program.find(css);
      await inSession('POST', `/element/${id}/value`, { text });
    },
    /**
     * Clicks the element of the selector as a pointer does while a key is held (WebDriver actions:
     * the key goes down before the pointer's press and up after its release), e.g. '\uE009' for
     * Control. The element is scrolled into view first, as the driver's own click does.
     */
    async clickHolding(css, key) {
      const id = await program.find(css);
      await program.run('document.querySelector(arguments[0]).scrollIntoView({ block: "center" });', [css]);
      await program.steady(css);
      const element = { 'element-6066-11e4-a52e-4f735466cecf': id };
      await inSession('POST', '/actions', {
        actions: [
          { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: key }] },
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [{ type: 'pause' }, { type: 'pointerMove', origin: element, x: 0, y: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause' }],
          },
        ],
      });
      await inSession('DELETE', '/actions').catch(() => {});
    },
    /** Presses and releases the pointer at a point of the window (CSS pixels from its top left). */
    async pressAt(x, y) {
      await inSession('POST', '/actions', {
        actions: [{
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
        }],
      });
      await inSession('DELETE', '/actions').catch(() => {});
    },
    /** Presses keys wherever the focus is (WebDriver key actions), one character at a time. */
    async keys(text) {
      const actions = [...text].flatMap((ch) => [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }]);
      await inSession('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
      await inSession('DELETE', '/actions').catch(() => {});
    },
    /**
     * Clicks, through WebDriver, the first element of the selector whose text holds this (with
     * exact, whose trimmed text is this; with enabled, one that is not disabled).
     */
    async clickText(css, text, { exact = false, enabled = false, what = `"${text}"` } = {}) {
      await program.until(what, () =>
        program.run(
          "const [css, text, exact, enabled] = arguments;" +
            "const b = [...document.querySelectorAll(css)].find((e) => (exact ? e.innerText.trim() === text : e.innerText.includes(text)) && !(enabled && e.disabled));" +
            // A mark left by another helper would be clicked in its place.
            "document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));" +
            "if (b) b.setAttribute('data-harness-target', '1'); return !!b;",
          [css, text, exact, enabled],
        ),
      );
      await program.click('[data-harness-target="1"]');
      await program.run("document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));");
    },
    /** Clicks the button whose text is exactly this. */
    clickButton: (label) => program.clickText('button', label, { exact: true, enabled: true, what: `button "${label}"` }),
    /** Signs in through the sign-in screen and waits for the signed-in frame. */
    async signIn(username, password) {
      await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
      await program.type('input[placeholder="Enter your username"]', username);
      await program.type('input[placeholder="Enter your master password"]', password);
      await program.clickButton('Sign In');
      await program.until('the signed-in frame', () => program.run("return !!document.querySelector('.frame');"), 20000);
    },
    /** Opens a tab of the frame by its label. */
    openTab: (label) => program.clickText('[role=tab]', label, { what: `tab "${label}"` }),
    /**
     * Once the roster shows its one velm, opens a tab and picks that velm in the roster; with a
     * prompt, the tab's own prompt to pick a velm is waited for first.
     */
    async openTabFor(label, velmId, prompt) {
      await program.waitForText('VELMS (1 loaded)');
      await program.openTab(label);
      if (prompt !== undefined) await program.waitForText(prompt);
      await program.click(`.roster [data-velm-id="${velmId}"]`);
    },
    /**
     * Waits for the first element of the selector, then gives what the expression (of `el`) reads
     * of it, in the same turn of the page: by default its visible text.
     */
    async read(css, expression = 'el.innerText') {
      const found = await program.until(`element ${css}`, () =>
        program.run(`const el = document.querySelector(arguments[0]); return el ? { value: ${expression} } : null;`, [css]),
      );
      return found.value;
    },
    /** How many elements match the selector. */
    count: (css) => program.run('return document.querySelectorAll(arguments[0]).length;', [css]),
    /** The request lines the fake backend received, as objects (one-shot lines as text). */
    backendLog() {
      const path = join(dir, 'backend.log');
      if (!existsSync(path)) return [];
      return spawnSync('cat', [path], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean).map((l) => {
        try {
          return JSON.parse(l);
        } catch {
          return l;
        }
      });
    },
    /**
     * Saves a PNG of the screen as the X server shows it (the real window, maximized) and checks
     * that it is not blank: more than one colour. A busy machine may not have drawn the window yet,
     * so a blank screen is taken again for a few seconds before it counts as blank. One process
     * reads the screen, writes it with the fastest compression and counts the colours of a tenth
     * of it (a blank screen has one colour at any size): less than half the time of writing it
     * at the default compression and reading it back, about a minute of a run on two cores.
     */
    screenshot(path) {
      const deadline = Date.now() + 10000;
      for (;;) {
        const shot = spawnSync('convert', ['x:root', '-quality', '10', '-write', path, '-scale', '10%', '-format', '%k', 'info:'], {
          timeout: 20000,
          encoding: 'utf8',
        });
        if (shot.status !== 0) throw new Error(`the screenshot ${path} failed: ${shot.error ?? shot.stderr}`);
        const count = Number(shot.stdout);
        if (count > 1) return count;
        if (Date.now() > deadline) throw new Error(`the screenshot ${path} is blank (${shot.stdout || shot.stderr})`);
        spawnSync('sleep', ['0.25']);
      }
    },
    /** Ends the session and the driver's process group; bounded, and safe to call twice. */
    async stop() {
      if (stopped) return;
      stopped = true;
      if (session) await call('DELETE', `/session/${session}`, undefined, 5000).catch(() => {});
      if (driver) await endDriver();
      // What still runs in the folder is ended first: processes the scenario's program started
      // outside the driver's group (an instance relaunched by an update, its engine processes)
      // may write there for a while, which once kept the folder from being removed for 20 s on a
      // loaded machine.
      const inFolder = () =>
        readdirSync('/proc')
          .filter((p) => /^\d+$/.test(p) && Number(p) !== process.pid)
          .map(Number)
          .filter((pid) =>
            ['cwd', 'exe'].some((link) => {
              try {
                const target = readlinkSync(`/proc/${pid}/${link}`);
                return target === dir || target.startsWith(`${dir}/`);
              } catch {
                return false;
              }
            }),
          );
      for (const pid of inFolder()) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // gone
        }
      }
      for (const end = Date.now() + 10000; inFolder().length > 0 && Date.now() < end; ) await sleep(100);
      // The backend ends by its parent-death signal, a moment after the program: what it writes
      // meanwhile (its log) may land in the folder while it is being removed, so the removal is
      // tried again for a while.
      rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };

  try {
    await startDriver();
    await waitForDriver();
    const newSession = () => call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: join(dir, 'velms'), args: [] },
          ...(acceptInsecureCerts ? { acceptInsecureCerts: true } : {}),
        },
      },
    }, SESSION_LIMIT_MS);
    // A session takes a second or two even on a busy machine. One still not made after its bound
    // while the program has not reached its backend (nothing in the backend's log, so nothing of
    // the run's data was touched) is a start that hangs: what each process does is written out for
    // the next look, and the program is started once more by a fresh driver. Once the backend ran,
    // the call keeps its whole limit and its failure stands.
    const created = await oneSessionAtATime(async () => {
      let pending = newSession();
      const made = await Promise.race([pending.then(() => true, () => true), sleep(SESSION_HANG_MS).then(() => false)]);
      if (!made && !existsSync(join(dir, 'backend.log'))) {
        console.error(`no session after ${SESSION_HANG_MS} ms and the program has not started its backend: starting it again\n${describeHang(driver.pid)}`);
        pending.catch(() => {});
        await endDriver();
        await startDriver();
        await waitForDriver();
        pending = newSession();
      }
      return pending;
    });
    session = created.sessionId;
    if (!session) throw new Error('no session id');
    startedAt = Date.now();
  } catch (e) {
    await program.stop();
    throw e;
  }
  return program;
}

// Whether the first element of the selector holds still where a click lands: its box read, then
// read again after two frames of the page (a layout or a move in between shows as a change), and
// the point of the click (the middle of its first box) hits it. Gone, it counts as still: the click
// reports that. Out of the window, only the box has to hold.
const STEADY = `
  const [css, done] = arguments;
  const read = () => {
    const e = document.querySelector(css);
    if (!e) return null;
    const r = e.getClientRects()[0] || e.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const inWindow = x >= 0 && y >= 0 && x < window.innerWidth && y < window.innerHeight;
    const hit = inWindow ? document.elementFromPoint(x, y) : null;
    return { box: [r.left, r.top, r.width, r.height].map((v) => v.toFixed(1)).join(), hits: !inWindow || (!!hit && e.contains(hit)) };
  };
  const first = read();
  if (!first) return done(true);
  let answered = false;
  const answer = () => {
    if (answered) return;
    answered = true;
    const then = read();
    done(!then || (then.hits && then.box === first.box));
  };
  // A page that draws no frames for a second is compared after that second.
  setTimeout(answer, 1000);
  requestAnimationFrame(() => requestAnimationFrame(answer));`;

// Whether the page came to rest within its bound (see painted()). A page that draws no frames
// answers after the bound from its timer.
const PAINTED = `
  const done = arguments[arguments.length - 1];
  let changed = false;
  let calm = 0;
  let answered = false;
  const seen = new MutationObserver(() => { changed = true; });
  seen.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  const answer = (atRest) => {
    if (answered) return;
    answered = true;
    seen.disconnect();
    done(atRest);
  };
  const end = performance.now() + 2000;
  const frame = () => {
    const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().iterations !== Infinity);
    calm = changed || moving ? 0 : calm + 1;
    changed = false;
    if (calm >= 3) return answer(true);
    if (performance.now() > end) return answer(false);
    requestAnimationFrame(frame);
  };
  setTimeout(() => answer(false), 2500);
  requestAnimationFrame(frame);`;

/**
 * What the processes of the driver's group (the driver, the program and the web engine's
 * processes) are doing, as text: the processes with their state and kernel wait channel, beside
 * every other process of the session bus (its services, a program of an earlier test still alive),
 * each thread's state and wait channel, and the threads' stacks of the driver and the program
 * (through gdb, where it is installed). Every step is bounded.
 */
export function describeHang(groupId) {
  const run = (cmd, args, timeout = 20000) => {
    const r = spawnSync(cmd, args, { encoding: 'utf8', timeout });
    return r.error ? `(${cmd}: ${r.error.message})\n` : `${r.stdout}${r.stderr}`;
  };
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8').replace(/\0/g, ' ').trim();
    } catch {
      return '?';
    }
  };
  const table = run('ps', ['-eo', 'pid=,ppid=,pgid=,stat=,wchan:32=,etime=,args=']).split('\n').filter(Boolean).map((l) => {
    const [pid, ppid, pgid] = l.trim().split(/\s+/);
    return { pid: Number(pid), ppid: Number(ppid), pgid: Number(pgid), line: l };
  });
  // The processes of the session bus: they run with its address.
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
  const ofSession = (p) => !!bus && read(`/proc/${p.pid}/environ`).split(' ').includes(`DBUS_SESSION_BUS_ADDRESS=${bus}`);
  const shown = table.filter((p) => p.pgid === groupId || (p.pgid !== groupId && ofSession(p)));
  let out = `--- processes (pid ppid pgid stat wchan elapsed command):\n${shown.map((p) => p.line).join('\n')}\n`;
  for (const p of table.filter((t) => t.pgid === groupId)) {
    out += `--- ${p.pid} ${read(`/proc/${p.pid}/cmdline`)}\n`;
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p.pid}/task`);
    } catch {
      // gone meanwhile
    }
    for (const t of tasks) {
      const stat = read(`/proc/${p.pid}/task/${t}/stat`);
      const state = stat.includes(') ') ? stat.split(') ')[1].split(' ')[0] : '?';
      out += `  thread ${t} ${read(`/proc/${p.pid}/task/${t}/comm`)} ${state} ${read(`/proc/${p.pid}/task/${t}/wchan`)}\n`;
    }
  }
  const traced = table.filter((t) => t.pgid === groupId && /WebKitWebDriver|velms/.test(t.line) && !/WebKit(Web|Network|GPU)Process|velms-backend/.test(t.line));
  for (const p of traced) {
    out += `--- stacks of ${p.pid}:\n${run('gdb', ['-p', String(p.pid), '-batch', '-nx', '-ex', 'thread apply all bt'], 40000)
      .split('\n').filter((l) => /^(Thread |#)/.test(l)).join('\n')}\n`;
  }
  return out;
}

/** Whether the process lives (a zombie, ended but not reaped, does not). */
export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
}

/** The index of the first line of the program's log that matches, or -1. */
export const logLineIndex = (log, pattern) => log.findIndex((l) => pattern.test(l));

/**
 * Whether some file under the folder holds the text (as UTF-8 or UTF-16), e.g. the page's storage
 * reached the disk. Files of 8 MiB or more are not read; an entry gone meanwhile is skipped.
 */
export function onDisk(dir, text) {
  const forms = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      let st;
      try {
        st = statSync(p);
      } catch {
        continue;
      }
      if (st.isDirectory()) {
        if (walk(p)) return true;
      } else if (st.size < 8 * 1024 * 1024) {
        const bytes = readFileSync(p);
        if (forms.some((f) => bytes.includes(f))) return true;
      }
    }
    return false;
  };
  return walk(dir);
}

// Where an element lies against the visible part of its scrolling box (the nearest ancestor, or the
// element itself, that matches the box's selector) and the window: its top and bottom, the box's
// visible ones, and whether it lies inside them (or, taller than the box, fills it from its top).
const IN_VIEW = `
  const e = document.querySelector(arguments[0]);
  const box = e && e.closest(arguments[1]);
  if (!e || !box) return null;
  const r = e.getBoundingClientRect(), b = box.getBoundingClientRect();
  const top = Math.max(b.top, 0), bottom = Math.min(b.bottom, window.innerHeight);
  const inside = r.top >= top - 1 && r.bottom <= bottom + 1;
  const fills = r.height > bottom - top && Math.abs(r.top - top) <= 1;
  return { inside: inside || fills, element: [r.top, r.bottom].map(Math.round), box: [top, bottom].map(Math.round), text: e.innerText };`;

/** Where the first element of `css` lies in the view of its box `boxCss` (null without either). */
export const inView = (program, css, boxCss) => program.run(IN_VIEW, [css, boxCss]);

/**
 * A script that tells what holds the focus: `{ where: 'body' }` for none, else where it lies (its
 * tag and name), its placeholder and text value, and the members `fields` adds (object members on
 * `el`, each line ending in a comma).
 */
export const focusScript = (fields) => `
  const el = document.activeElement;
  if (!el || el === document.body) return { where: 'body' };
  return {
    where: el.tagName.toLowerCase() + ':' + (el.placeholder || el.title || el.getAttribute('aria-label') || el.innerText || '').trim().slice(0, 40),
    placeholder: el.placeholder ?? null,
    value: typeof el.value === 'string' ? el.value : null,${fields}
  };`;

/**
 * Where the element lies once it has come to rest inside its box's view (a smooth scroll may still
 * be on its way), or, when it does not within `limitMs`, where it lies then.
 */
export async function placedInView(program, css, boxCss, limitMs = 5000) {
  await program.until(`${css} in view`, () => inView(program, css, boxCss).then((r) => !!r), 15000);
  return program
    .until(`${css} in the view of ${boxCss}`, async () => {
      const r = await inView(program, css, boxCss);
      return r && r.inside ? r : false;
    }, limitMs)
    .catch(() => inView(program, css, boxCss));
}

/**
 * Clicks, as a pointer does (WebDriver's element click), the enabled, shown element of `css` whose
 * trimmed text is `label`, scrolled into view first. With endsProgram, a click the program may end
 * under: an error or a missing answer from the driver is not a failure.
 */
// Marks the enabled, shown element of the selector whose trimmed text is the label (scrolled into
// view) as the one to press; false when there is none.
const MARK_PRESSED = `
  const b = [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === arguments[1] && !e.disabled && e.getClientRects().length);
  if (!b) return false;
  b.scrollIntoView({ block: 'center' });
  document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));
  b.setAttribute('data-harness-target', '1');
  return true;`;

export async function press(program, css, label, { limitMs, endsProgram = false } = {}) {
  await program.until(`"${label}" in ${css}`, () => program.run(MARK_PRESSED, [css, label]), limitMs);
  if (!endsProgram) return program.click('[data-harness-target="1"]');
  // The program ends under the click: the driver may answer it with an error, or not before its
  // limit. What the click did is for the caller to see (the exit).
  const target = await program.find('[data-harness-target="1"]');
  await program.steady('[data-harness-target="1"]');
  await program.session('POST', `/element/${target}/click`, {}, 15000).catch(() => undefined);
}

/**
 * Presses the control as press() does, once, if it is shown now: whether it was pressed. For a
 * press tried again inside a wait (until the press has taken effect): a control gone meanwhile, as
 * when the press before took effect late, is not waited for, and the wait around it looks again.
 */
export async function pressIfShown(program, css, label) {
  if (!(await program.run(MARK_PRESSED, [css, label]))) return false;
  const found = await program.session('POST', '/element', { using: 'css selector', value: '[data-harness-target="1"]' }).catch(() => null);
  if (!found) return false;
  await program.steady('[data-harness-target="1"]');
  // A control that went between the look and the press (stale, or no longer under the pointer)
  // is not pressed; what the press did is for the wait around it to see.
  return program.session('POST', `/element/${Object.values(found)[0]}/click`, {}).then(() => true, () => false);
}

/**
 * Runs one scenario in a fresh program and ends it whatever happens, with an overall limit, then
 * exits the process: 0 when the scenario passed.
 */
export async function runScenario(name, options, body, limitMs = 150000) {
  let program = null;
  let failed = false;
  const timer = setTimeout(() => {
    console.error(`${name}: over ${limitMs} ms, stopping`);
    failed = true;
    (program ? program.stop() : Promise.resolve()).finally(() => process.exit(1));
  }, limitMs);
  try {
    program = await startProgram(options);
    await body(program);
    console.log(`${name}: ok`);
  } catch (e) {
    failed = true;
    console.error(`${name}:`, e);
  } finally {
    if (program) await program.stop();
    clearTimeout(timer);
  }
  process.exit(failed ? 1 : 0);
}
