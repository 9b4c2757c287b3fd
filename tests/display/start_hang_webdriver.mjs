// A start of the program that hangs, through the harness (harness.mjs):
//   node start_hang_webdriver.mjs <scenario> <WebKitWebDriver> <velms> <fake backend>
// The driver starts a stand-in for the program whose first start hangs and whose later ones run
// the real program.
// "before-backend": the first start hangs before anything runs: the harness writes out what the
// processes do (the process tree, each thread's wait channel), starts the program once more by a
// fresh driver, and the session is made; the stand-in was started twice.
// "after-backend": the first start hangs after the backend ran (a line in the backend's log): the
// harness does not start it again (the run's data may have been touched) and the start fails
// within its bound; the stand-in was started once.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, startProgram } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-start-hang-'));
const starts = join(work, 'starts');
writeFileSync(starts, '');
const standIn = join(work, 'velms');
const touch = scenario === 'after-backend' ? 'echo started >> "$FAKE_BACKEND_LOG"\n' : '';
writeFileSync(
  standIn,
  '#!/bin/sh\n' +
    `echo start >> '${starts}'\n` +
    `if [ "$(wc -l < '${starts}')" -eq 1 ]; then\n${touch}  exec sleep 600\nfi\n` +
    // The real program beside the stand-in in the harness's folder, where its backend lies.
    'exec "$(dirname "$0")/velms-program" "$@"\n',
);
chmodSync(standIn, 0o755);

const told = [];
const tell = console.error;
console.error = (...args) => {
  told.push(args.join(' '));
  tell(...args);
};
const options = adaProgram({
  driverExe,
  velmsExe: standIn,
  fakeBackend,
  prepare: (dir) => {
    copyFileSync(velmsExe, join(dir, 'velms-program'));
    chmodSync(join(dir, 'velms-program'), 0o755);
  },
});
const startCount = () => readFileSync(starts, 'utf8').split('\n').filter(Boolean).length;

let failed = false;
let program = null;
try {
  const began = Date.now();
  if (scenario === 'before-backend') {
    program = await startProgram(options);
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
    assert.equal(startCount(), 2, 'the program was started once more');
    const report = told.join('\n');
    assert.match(report, /no session after \d+ ms and the program has not started its backend: starting it again/);
    assert.match(report, /--- processes /);
    assert.match(report, /thread \d+ sleep S hrtimer_nanosleep/, 'the hung start\'s wait is written out');
  } else if (scenario === 'after-backend') {
    const outcome = await startProgram(options).then(
      (p) => { program = p; return 'a session'; },
      (e) => e,
    );
    assert.ok(outcome instanceof Error, `the start fails (got ${outcome})`);
    assert.equal(startCount(), 1, 'the program was not started again');
    // The call's own limit (60 s), after a wait for the session starts of other tests on the
    // machine (10 s each at most).
    assert.ok(Date.now() - began < 150000, 'the start fails within its bound');
    assert.ok(!told.some((l) => l.includes('starting it again')));
  } else {
    throw new Error(`unknown scenario ${scenario}`);
  }
  console.log(`start_hang_webdriver ${scenario}: ok`);
} catch (e) {
  failed = true;
  tell(`start_hang_webdriver ${scenario}:`, e);
} finally {
  if (program) await program.stop();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
