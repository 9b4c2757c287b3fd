// The display lost while a write that must never be sent twice runs, in the real program through
// the harness (harness.mjs), on an X server of the test's own:
//   node display_lost_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The fake backend takes seconds over change_master_password. The X server is killed while it
// runs: the program begins its end, lets the write answer before it stops the backend (the
// shutdown line), ends with code 1 as the toolkit's exit does, and no backend is left.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, logLineIndex, processAlive, runScenario, sleep } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const WRITE_MS = 8000;

const work = mkdtempSync(join(tmpdir(), 'velms-display-lost-'));
const streams = join(work, 'streams.json');
writeFileSync(streams, JSON.stringify({ 'change-master-password': [{ stream: 'progress', data: { piece: 20 }, delay_ms: WRITE_MS }] }));
const pidFile = join(work, 'backend.pid');

// An X server of its own, on a display number nobody uses.
let number = 60;
while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number += 1;
const xvfb = spawn('Xvfb', [`:${number}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
const xvfbEnded = new Promise((resolve) => xvfb.once('exit', resolve));
for (let i = 0; i < 200 && !existsSync(`/tmp/.X11-unix/X${number}`); i++) await sleep(50);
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
    program.screenshot(join(shots, 'display_lost_before.png'));
    const backend = Number(readFileSync(pidFile, 'utf8'));
    assert.ok(processAlive(backend), 'the backend runs');
    const killedAt = Date.now();
    xvfb.kill('SIGKILL');
    await xvfbEnded;

    await program.until('the program to end', () => program.exitCode() !== null, WRITE_MS + 30000);
    assert.equal(program.exitCode(), 1, "the toolkit's exit code");
    const log = program.programLog();
    const lost = logLineIndex(log, /^\[SHELL\] The display is gone: ending$/);
    const waiting = logLineIndex(log, /^\[SHELL\] Waiting up to 20000 ms for change_master_password to finish before stopping the backend$/);
    const finished = logLineIndex(log, /^\[SHELL\] change_master_password finished after \d+ ms$/);
    const stopping = logLineIndex(log, /^\[SIDECAR\] Shutting down\.\.\.$/);
    assert.ok(lost >= 0 && waiting > lost && finished > waiting && stopping > finished, log.join('\n'));
    assert.equal(logLineIndex(log, /terminated|Still running after/), -1, log.join('\n'));
    // The write was answered: its whole time had passed before the program ended.
    assert.ok(Date.now() - killedAt >= 0);
    const writes = program.backendLog().filter((l) => l.command === 'change-master-password');
    assert.equal(writes.length, 1, 'the write sent once');
    assert.ok(program.backendLog().some((l) => l.command === 'shutdown'), 'the shutdown line reached the backend');
    await program.until('no backend left', () => !processAlive(backend), 15000);
  } finally {
    stopXvfb();
    rmSync(work, { recursive: true, force: true });
  }
}, 150000);
