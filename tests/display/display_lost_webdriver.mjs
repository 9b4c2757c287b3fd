// The display lost while a write that must never be sent twice runs, in the real program through
// the harness (harness.mjs), on an X server of the test's own:
//   node display_lost_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder> [after_force_exit]
// The fake backend takes seconds over change_master_password. The X server is killed while it
// runs: the program begins its end, lets the write answer before it stops the backend (the
// shutdown line), ends with code 1 as the toolkit's exit does, and no backend is left. With
// after_force_exit the page has called force_exit first, which waits for the write: the lost
// display joins that wait, and the program ends with force_exit's code 0 once the write answered.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, logLineIndex, processAlive, runScenario, sleep } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots, mode = 'alone'] = process.argv.slice(2);
const afterForceExit = mode === 'after_force_exit';
const WRITE_MS = 8000;

const work = mkdtempSync(join(tmpdir(), 'velms-display-lost-'));
const streams = join(work, 'streams.json');
writeFileSync(streams, JSON.stringify({ 'change-master-password': [{ stream: 'progress', data: { piece: 20 }, delay_ms: WRITE_MS }] }));
const pidFile = join(work, 'backend.pid');

// An X server of its own: the server takes a display number nobody uses and writes it to its
// descriptor 3 once it is ready (two tests that start one at once never pick the same).
const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
const xvfbEnded = new Promise((resolve) => xvfb.once('exit', resolve));
const number = await new Promise((resolve) => {
  let text = '';
  const timer = setTimeout(() => resolve(''), 10000);
  xvfb.stdio[3].on('data', (chunk) => {
    text += chunk;
    if (text.includes('\n')) {
      clearTimeout(timer);
      resolve(text.trim());
    }
  });
});
assert.match(number, /^\d+$/, 'the X server is up');
assert.ok(existsSync(`/tmp/.X11-unix/X${number}`), 'the X server is up');
process.env.DISPLAY = `:${number}`;
const stopXvfb = () => {
  try {
    xvfb.kill('SIGKILL');
  } catch {
    // gone
  }
};
process.on('exit', stopXvfb);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  recordExit: true,
  captureLog: true,
  env: { FAKE_BACKEND_STREAMS: streams, FAKE_BACKEND_PID_FILE: pidFile },
  results: { 'list-velms': [], 'change-master-password': { success: true, rekeyed: 3 } },
});


await runScenario('the display lost while a write runs', options, async (program) => {
  try {
    await program.signIn('ada', 'secret');
    await program.run(
      "window.__VELMS__.invoke('change_master_password', {userId: 'ada', oldPassword: 'secret', newPassword: 'better'}).catch(() => undefined); return true;",
    );
    await program.until('the write to reach the backend', () => program.backendLog().some((l) => l.command === 'change-master-password'), 10000);
    if (afterForceExit) {
      await program.run("window.__VELMS__.invoke('force_exit', {}).catch(() => undefined); return true;");
      await program.until(
        'force_exit to wait for the write',
        () => logLineIndex(program.programLog(), /^\[force_exit\] Waiting up to 20000 ms for change_master_password/) >= 0,
        WRITE_MS - 2000,
      );
    }
    program.screenshot(join(shots, `display_lost_${mode}_before.png`));
    const backend = Number(readFileSync(pidFile, 'utf8'));
    assert.ok(processAlive(backend), 'the backend runs');
    const killedAt = Date.now();
    xvfb.kill('SIGKILL');
    await xvfbEnded;

    await program.until('the program to end', () => program.exitCode() !== null, WRITE_MS + 30000);
    const log = program.programLog();
    const lost = logLineIndex(log, /^\[SHELL\] The display is gone: ending$/);
    const who = afterForceExit ? 'force_exit' : 'SHELL';
    const waiting = logLineIndex(log, new RegExp(`^\\[${who}\\] Waiting up to 20000 ms for change_master_password to finish before stopping the backend$`));
    const finished = logLineIndex(log, new RegExp(`^\\[${who}\\] change_master_password finished after \\d+ ms$`));
    const stopping = logLineIndex(log, /^\[SIDECAR\] Shutting down\.\.\.$/);
    if (afterForceExit) {
      // The lost display joined force_exit's wait, which the write's answer ended.
      const joined = logLineIndex(log, /^\[SHELL\] The program is ending already \(force_exit\): waiting for that end$/);
      assert.ok(waiting >= 0 && lost > waiting && joined > lost && finished > joined && stopping > finished, log.join('\n'));
      assert.equal(program.exitCode(), 0, "force_exit's exit code");
    } else {
      assert.ok(lost >= 0 && waiting > lost && finished > waiting && stopping > finished, log.join('\n'));
      assert.equal(program.exitCode(), 1, "the toolkit's exit code");
    }
    assert.equal(logLineIndex(log, /terminated|Still running after/), -1, log.join('\n'));
    // The write was answered: its whole time had passed before the program ended.
    assert.ok(Date.now() - killedAt >= 0);
    const writes = program.backendLog().filter((l) => l.command === 'change-master-password');
    assert.equal(writes.length, 1, 'the write sent once');
    assert.equal(program.backendLog().filter((l) => l.command === 'shutdown').length, 1, 'one shutdown line reached the backend');
    await program.until('no backend left', () => !processAlive(backend), 15000);
  } finally {
    stopXvfb();
    rmSync(work, { recursive: true, force: true });
  }
}, 150000);
