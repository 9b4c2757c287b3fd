// An install and a restart asked for while a sweep (a write never sent twice) runs, in the real
// program through the harness (harness.mjs):
//   node update_writes_webdriver.mjs <WebKitWebDriver> <velms_heavy_update_testing> <fake backend> <screenshot folder> <way>
// The fake backend takes seconds over the sweep. <way>:
//   install  "Install Now" of an offer on a loopback server: the update screen says that it waits
//            for the sweep; a write asked for meanwhile is refused at once with nothing sent; the
//            sweep's whole answer reaches the page before the backend is stopped for the swap, and
//            the installation goes on to the restart; the page's reads every 100 ms meanwhile all
//            answer, and the backend that runs after the install is the installed one, started once
//   restart  the page's restart (as after an update) while the sweep runs: the same refusal, and
//            the restart stops the backend only once the sweep has answered
// The new instance is a script that records its start: nothing is left running.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { logLineIndex, press, processAlive, runScenario, sleep, velm } from './harness.mjs';
import { atVersionOne, openUpdates, packUpdate, serveUpdate, updateProgram } from './update_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots, way] = process.argv.slice(2);
const SWEEP_MS = 9000;
const REFUSAL = way === 'install' ? 'An update is being installed: nothing was sent.' : 'The program is restarting: nothing was sent.';
const SWEEP_RESULT = { success: true, swept_sats: 123456789, txid: 'ab'.repeat(32), note: 'x'.repeat(4000) };

const work = mkdtempSync(join(tmpdir(), 'velms-update-writes-'));
const relaunched = join(work, 'relaunched');
const newProgram = `#!/bin/sh\necho "$$" >> '${relaunched}'\n`;
const streams = join(work, 'streams.json');
writeFileSync(streams, JSON.stringify({ 'sweep-velm-wallet': [{ stream: 'progress', data: { step: 1 }, delay_ms: SWEEP_MS }] }));

// The package: the fake backend behind a script that notes each of its starts (only a backend of
// the installed package writes there), and a program file that only records its start.
const marker = join(work, 'installed-backend-starts');
mkdirSync(join(work, 'pkg', 'velms-backend'), { recursive: true });
writeFileSync(join(work, 'pkg', 'velms-backend', 'velms-backend'), `#!/bin/sh\necho "$1 $$" >> '${marker}'\nexec '${fakeBackend}' "$@"\n`);
chmodSync(join(work, 'pkg', 'velms-backend', 'velms-backend'), 0o755);
writeFileSync(join(work, 'pkg', 'velms-backend', 'VERSION'), '2.0.0\n');
writeFileSync(join(work, 'pkg', 'velms'), newProgram);
chmodSync(join(work, 'pkg', 'velms'), 0o755);
const { server, base } = await serveUpdate(packUpdate(work, ['velms-backend', 'velms']));
const pidFile = join(work, 'backend.pids');

const options = updateProgram({ driverExe, velmsExe, fakeBackend }, {
  endpoints: [`${base}/latest.json`],
  appdata: join(work, 'appdata'),
  recordExit: true,
  captureLog: true,
  env: { FAKE_BACKEND_STREAMS: streams, FAKE_BACKEND_PID_FILE: pidFile },
  results: { 'list-velms': [velm('v-nova', 'Nova'), velm('v-orion', 'Orion')], 'sweep-velm-wallet': SWEEP_RESULT },
});

const sweep = (velmId) =>
  `window.__VELMS__.invoke('sweep_velm_wallet', {userId: 'ada', velmId: '${velmId}', sweepAddress: 'bitcoincash:qr6m7j9njldwwzlg9v7v53unlr4jkmx6eylep8ekg2', password: 'secret'})`;

await runScenario(`a write running at an ${way}`, options, async (program) => {
  try {
    atVersionOne(program);
    // The program file a restart starts: the recording script (put in place by a rename, as the
    // running wrapper keeps reading its own file).
    writeFileSync(join(program.dir, 'velms.next'), newProgram);
    chmodSync(join(program.dir, 'velms.next'), 0o755);
    renameSync(join(program.dir, 'velms.next'), join(program.dir, 'velms'));
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (2 loaded)');
    if (way === 'install') {
      await openUpdates(program);
      await program.waitForText('Version 2.0.0 is ready to install');
      // The page's restart after the installation waits until the test has read the sweep's answer.
      await program.run(
        'const real = window.__VELMS__.invoke.bind(window.__VELMS__); window.__restartAllowed = false;' +
          "window.__VELMS__.invoke = async (name, args) => { if (name === 'plugin:process|restart') { while (!window.__restartAllowed) await new Promise((r) => setTimeout(r, 50)); } return real(name, args); }; return true;",
      );
    }
    await program.run(`window.__sweep = null; ${sweep('v-nova')}.then((r) => { window.__sweep = { ok: r }; }, (e) => { window.__sweep = { error: String(e) }; }); return true;`);
    await program.until('the sweep to reach the backend', () => program.backendLog().some((l) => l.command === 'sweep-velm-wallet'), 10000);
    if (way === 'install') {
      // The page reads every 100 ms through the install, as a dashboard polls.
      await program.run(
        "window.__reads = []; window.__readTimer = setInterval(() => window.__VELMS__.invoke('list_velms', {userId: 'ada', password: 'secret'})" +
          ".then(() => window.__reads.push('ok'), (e) => window.__reads.push(String(e))), 100); return true;",
      );
      await press(program, 'button', 'Install Now');
      await program.waitForText('Waiting for Sweep velm wallet to finish before installing the update', SWEEP_MS - 2000);
      program.screenshot(join(shots, 'update_writes_install_waiting.png'));
    } else {
      await program.run("window.__VELMS__.invoke('plugin:process|restart').catch((e) => { window.__restart = String(e); }); return true;");
      await program.until('the hold', () => program.programLog().some((l) => l.startsWith('[SHELL] Waiting up to 20000 ms for sweep_velm_wallet')), 5000);
    }
    // A second write asked for now is refused at once with its text, and nothing of it is sent.
    const asked = await program.runAsync(
      `const done = arguments[arguments.length - 1]; const began = performance.now(); ${sweep('v-orion')}` +
        '.then(() => done({ outcome: "sent" }), (e) => done({ outcome: String(e), first: window.__sweep, ms: performance.now() - began }));',
    );
    assert.equal(asked.outcome, REFUSAL, JSON.stringify(asked));
    assert.equal(asked.first, null, 'refused while the first sweep still ran');
    assert.ok(asked.ms < 5000, `refused after ${asked.ms} ms`);

    if (way === 'install') {
      // The sweep's answer, whole, while the program still runs; then the restart goes ahead.
      const outcome = await program.until('the sweep answer', () => program.run('return window.__sweep;'), SWEEP_MS + 20000);
      assert.deepEqual(outcome, { ok: SWEEP_RESULT });
      await program.waitForText('Restarting...', 20000);
      program.screenshot(join(shots, 'update_writes_install_restarting.png'));
      // The program may end before the driver answers: the exit is what counts.
      await program.run('window.__restartAllowed = true; return true;').catch(() => undefined);
    }
    await program.until('the program to end', () => program.exitCode() !== null, SWEEP_MS + 40000);
    assert.equal(program.exitCode(), 0, 'exit code');
    await program.until('the new instance started', () => existsSync(relaunched), 10000);

    const log = program.programLog();
    const who = way === 'install' ? 'UPDATE' : 'SHELL';
    const waiting = logLineIndex(log, new RegExp(`^\\[${who}\\] Waiting up to 20000 ms for sweep_velm_wallet to finish before stopping the backend$`));
    const finished = logLineIndex(log, new RegExp(`^\\[${who}\\] sweep_velm_wallet finished after \\d+ ms$`));
    const stopping = logLineIndex(log, /^\[SIDECAR\] Shutting down\.\.\.$/);
    assert.ok(waiting >= 0 && finished > waiting && stopping > finished, log.join('\n'));
    assert.ok(logLineIndex(log, /^\[SHELL\] Refused sweep_velm_wallet: (an update is being installed|the program is restarting), nothing was sent$/) >= 0, log.join('\n'));
    // Up to the relaunch's stop of the installed backend (an install's second stop): a read still
    // under way when the program's end stops it is refused, as every call then is.
    const relaunchStop = log.findLastIndex((l) => l === '[SIDECAR] Shutting down...');
    const upToRelaunch = way === 'install' && relaunchStop > stopping ? log.slice(0, relaunchStop) : log;
    assert.equal(logLineIndex(upToRelaunch, /terminated|Still running after/), -1, log.join('\n'));
    const sweeps = program.backendLog().filter((l) => l.command === 'sweep-velm-wallet');
    assert.deepEqual(sweeps.map((l) => l.args[1]), ['v-nova'], 'only the first sweep reached the backend, once');
    // No backend is left: every one this run started has ended.
    const pids = readFileSync(pidFile, 'utf8').trim().split('\n').filter(Boolean).map(Number);
    assert.ok(pids.length >= 1);
    await program.until('no backend left', () => pids.every((p) => !processAlive(p)), 15000);
    if (way === 'install') {
      assert.equal(readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8'), '2.0.0\n');
      // The backend that ran after the install was the installed one, started once by the install:
      // no read started the old one again from the folder being swapped (this run started two
      // backends, the one at launch and the installed one), and every read was answered by a
      // backend, none run once by itself or refused.
      const starts = readFileSync(marker, 'utf8').trim().split('\n');
      assert.equal(starts.length, 1, starts.join('\n'));
      assert.match(starts[0], /^server \d+$/);
      assert.equal(log.filter((l) => l === '[SIDECAR] Starting persistent backend process...').length, 2, log.join('\n'));
      assert.equal(logLineIndex(upToRelaunch, /Command 'list-velms' (not run|failed: .* falling back)|Retry failed|Restart failed/), -1, log.join('\n'));
      assert.ok(program.backendLog().filter((l) => l.command === 'list-velms').length > 10, 'the page read through the install');
    }
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}, 170000);
