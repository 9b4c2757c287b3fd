// `scripts/run --demo` leaves the build folder as it was: the development program runs from the
// demo's own folder, where the fake backend is its packaged backend, and the build folder's
// "velms-backend" (none, a packaged backend's file or its folder) is the same after the run; the
// program's exit status is the script's, and no process of the run is left behind (a process the
// program left in its group, as the session bus GLib starts without one, included), also when the
// script is ended by a signal while the program runs.
// The run is the script's own, in a build folder of this test's: a stand-in for the development
// program, which reports what it finds, and a cmake that builds nothing (the build is done).
//   node demo_run_test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const script = join(here, '..', '..', 'scripts', 'run');
const dir = mkdtempSync(join(tmpdir(), 'demo-run-'));
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// A cmake that does nothing: the test's build folder holds what the run needs.
const tools = join(dir, 'tools');
mkdirSync(tools);
writeFileSync(join(tools, 'cmake'), '#!/bin/sh\nexit 0\n');
chmodSync(join(tools, 'cmake'), 0o755);

// The development program's stand-in: writes where it runs, the backend beside it and the fake
// backend's settings, leaves a process behind in its group, then waits for `release` to appear
// (or for a signal) and ends with status 7.
const STAND_IN = `#!/bin/bash
here="$(cd "$(dirname "$0")" && pwd)"
sleep 300 &
{
  echo "program=$here/$(basename "$0")"
  echo "backend=$(readlink -f "$here/velms-backend/velms-backend")"
  echo "world=\${FAKE_BACKEND_WORLD:-}"
} >"$REPORT.part"
mv "$REPORT.part" "$REPORT"
while [ ! -e "$RELEASE" ]; do sleep 0.05; done
exit 7
`;

/** What is at `path`, to compare before and after: nothing, a link and its target, a file and its text, a folder and its entries. */
function entryAt(path) {
  if (!existsSync(path) && !isLink(path)) return 'none';
  const st = lstatSync(path);
  if (st.isSymbolicLink()) return `link to ${readlinkSync(path)}`;
  if (st.isDirectory()) return `folder of ${readdirSync(path).sort().map((n) => `${n}: ${entryAt(join(path, n))}`).join(', ')}`;
  return `file of ${readFileSync(path, 'utf8')}`;
}
function isLink(path) {
  try {
    return lstatSync(path).isSymbolicLink();
  } catch {
    return false;
  }
}

/** The processes whose environment holds `mark`. */
function marked(mark) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(mark)) found.push(pid);
    } catch {}
  }
  return found;
}
async function until(what, test, limitMs) {
  const end = Date.now() + limitMs;
  while (!test()) {
    if (Date.now() > end) assert.fail(`${what} within ${limitMs} ms`);
    await sleep(50);
  }
}

// The build folder's "velms-backend" before the run.
const BEFORE = {
  none: () => {},
  'a packaged backend beside the program': (build) => writeFileSync(join(build, 'velms-backend'), 'the packaged backend\n'),
  'a packaged backend in its folder': (build) => {
    mkdirSync(join(build, 'velms-backend'));
    writeFileSync(join(build, 'velms-backend', 'velms-backend'), 'the packaged backend\n');
    writeFileSync(join(build, 'velms-backend', 'VERSION'), '1.0.0\n');
  },
  'a link of its own': (build) => symlinkSync('/opt/velms-backend', join(build, 'velms-backend')),
};

let n = 0;
const marks = [];
try {
  for (const [before, make] of Object.entries(BEFORE)) {
    for (const ending of ['the program ends', 'the script is ended by a signal']) {
      const name = `${before}, ${ending}`;
      const build = join(dir, `build-${++n}`);
      mkdirSync(join(build, 'fake_backend', 'velms-backend'), { recursive: true });
      writeFileSync(join(build, 'fake_backend', 'velms-backend', 'velms-backend'), 'the fake backend\n');
      writeFileSync(join(build, 'velms-development'), STAND_IN);
      chmodSync(join(build, 'velms-development'), 0o755);
      make(build);
      const was = entryAt(join(build, 'velms-backend'));
      const report = join(dir, `report-${n}`);
      const release = join(dir, `release-${n}`);
      const mark = `VELMS_DEMO_RUN_TEST=${process.pid}-${n}`;
      marks.push(mark);
      const run = spawn('bash', [script, '--demo'], {
        env: { ...process.env, PATH: `${tools}:${process.env.PATH}`, VELMS_BUILD_DIR: build, REPORT: report, RELEASE: release, [mark.split('=')[0]]: mark.split('=')[1] },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      run.stdout.on('data', (d) => (output += d));
      run.stderr.on('data', (d) => (output += d));
      const ended = new Promise((ok) => run.on('exit', (code, signal) => ok({ code, signal })));
      await until(`${name}: the program runs`, () => existsSync(report) || run.exitCode !== null, 90000);
      assert.ok(existsSync(report), `${name}: the program did not start:\n${output}`);
      const seen = Object.fromEntries(readFileSync(report, 'utf8').trim().split('\n').map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
      assert.equal(seen.program, join(realpathSync(build), 'demo', 'program', 'velms-development'), `${name}: the program runs from the demo's folder`);
      assert.equal(seen.backend, realpathSync(join(build, 'fake_backend', 'velms-backend', 'velms-backend')), `${name}: its backend is the fake`);
      assert.equal(seen.world, join(build, 'demo', 'world.json'), `${name}: with the demo's data`);
      assert.equal(entryAt(join(build, 'velms-backend')), was, `${name}: the build folder as it was while the demo runs`);
      if (ending === 'the program ends') writeFileSync(release, '');
      else run.kill('SIGTERM');
      const { code } = await ended;
      if (ending === 'the program ends') assert.equal(code, 7, `${name}: the program's status is the script's:\n${output}`);
      else assert.notEqual(code, 0, `${name}: a run ended by a signal does not end with success`);
      assert.equal(entryAt(join(build, 'velms-backend')), was, `${name}: the build folder as it was after the demo`);
      await until(`${name}: no process of the run left (${marked(mark).join(', ')})`, () => marked(mark).length === 0, 30000);
    }
  }
} finally {
  // What a failed run left is this test's own: each of its processes, by its id.
  for (const pid of marks.flatMap(marked)) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {}
  }
  rmSync(dir, { recursive: true, force: true });
}
console.log('ok');
