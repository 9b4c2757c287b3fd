// The update screen in the real program (the test build, which admits a loopback server), through
// the harness (harness.mjs):
//   node updates_webdriver.mjs <WebKitWebDriver> <velms_heavy_update_testing> <fake backend> <screenshot folder>
// A heavy bundle at version 1.0.0 whose manifest, on a loopback server, offers 2.0.0: the Software
// Updates section shows the offer; "Install Now" downloads, verifies and installs the package (a
// backend and the program file) and the program starts itself again, from the new program file.
// The old instance ends with code 0, the new one runs the new backend, which serves the start's
// check; the new version stays on trial, with the backups of the replaced backend and program file,
// since the relaunched page (its sign-in screen) asks the backend nothing but check-first-run.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { processAlive, runScenario, sleep } from './harness.mjs';
import { atVersionOne, openUpdates, packUpdate, serveUpdate, updateProgram } from './update_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);

// The package: a backend folder whose executable records the program that started it, then runs
// the fake backend; and the program file "velms", which records its version and process id, then
// runs the program beside it.
const work = mkdtempSync(join(tmpdir(), 'velms-update-e2e-'));
const marks = join(work, 'marks');
const programMarks = join(work, 'program-marks');
mkdirSync(join(work, 'pkg'), { recursive: true });
writeFileSync(
  join(work, 'pkg', 'velms'),
  `#!/bin/sh\necho "2.0.0 $$" >> '${programMarks}'\nexec "$(dirname "$0")/velms-program" "$@"\n`,
);
mkdirSync(join(work, 'pkg', 'velms-backend'), { recursive: true });
writeFileSync(
  join(work, 'pkg', 'velms-backend', 'velms-backend'),
  `#!/bin/sh\necho "$PPID $$" >> '${marks}'\nexec '${fakeBackend}' "$@"\n`,
);
chmodSync(join(work, 'pkg', 'velms-backend', 'velms-backend'), 0o755);
writeFileSync(join(work, 'pkg', 'velms-backend', 'VERSION'), '2.0.0\n');
// A megabyte that does not compress, so the download reports its progress on the way.
writeFileSync(join(work, 'pkg', 'velms-backend', 'model.bin'), randomBytes(1024 * 1024));
chmodSync(join(work, 'pkg', 'velms'), 0o755);
const { archive, sha256 } = packUpdate(work, ['velms-backend', 'velms']);
const served = [];
const { server, base } = await serveUpdate({
  archive,
  // Letter case as the manifest may write it: the verification does not mind.
  sha256: sha256.toUpperCase(),
  size: 3 * 1024 * 1024,
  notes: 'Faster replies',
  served,
  // In pieces, slowly enough for the screen to show the download's progress.
  sendArchive: (res) => {
    res.setHeader('Content-Length', String(archive.length));
    let at = 0;
    const next = () => {
      if (at >= archive.length) return res.end();
      res.write(archive.subarray(at, at + 65536));
      at += 65536;
      setTimeout(next, 150);
    };
    next();
  },
});
const appdata = join(work, 'appdata');

const options = updateProgram({ driverExe, velmsExe, fakeBackend }, {
  endpoints: [`${base}/missing.json`, `${base}/latest.json`],
  appdata,
  recordExit: true,
});

// What the backend script recorded: one [program id, backend id] per start (the old instance's
// restart of its backend after the swap, and every start by the new instance).
const starts = () => (existsSync(marks) ? readFileSync(marks, 'utf8').trim().split('\n').filter(Boolean).map((l) => l.split(' ').map(Number)) : []);
// Ends, by their ids, the processes the update started: the new instance and the backends its
// script ran, each only while it still is that program.
let programDir = null;
const stopRelaunched = async () => {
  const ours = (pid) => {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      return processAlive(pid) && (exe === fakeBackend || (programDir && exe === join(programDir, 'velms-program')));
    } catch {
      return false;
    }
  };
  const pids = [...new Set(starts().flat())].filter(ours);
  const signal = (sig) => pids.filter(ours).forEach((pid) => process.kill(pid, sig));
  signal('SIGTERM');
  const end = Date.now() + 10000;
  while (Date.now() < end && pids.some(ours)) await sleep(100);
  signal('SIGKILL');
};

// runScenario ends the process when the scenario is over: the relaunched instance is stopped (by
// its id) and the server closed inside the scenario, whatever happens.
await runScenario('update screen with a relaunch', options, async (program) => {
  try {
    programDir = program.dir;
    atVersionOne(program);
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await openUpdates(program);
    await program.waitForText('Version 2.0.0 is ready to install (3.0 MB download)');
    const current = await program.read('[data-current-version]', 'el.textContent');
    assert.equal(current, '1.0.0');
    assert.ok(served.includes('/missing.json') && served.includes('/latest.json'), served.join(' '));
    program.screenshot(join(shots, 'updates_offer.png'));

    const oldPid = await program.until('the program id', () => program.programPid(), 5000);
    await program.clickButton('Install Now');
    // The download's progress: the bar and its percentage under the disabled button.
    await program.until('the progress', () => program.run("const p = document.querySelector('.update-progress-percent'); return p && p.textContent !== '0%' && p.textContent;"));
    assert.ok(await program.run("return [...document.querySelectorAll('button')].some((b) => b.disabled && b.textContent === 'Downloading...');"));
    program.screenshot(join(shots, 'updates_downloading.png'));
    const code = await program.until('the old instance to end', () => program.exitCode() !== null, 60000).then(() => program.exitCode());
    assert.equal(code, 0, 'the old instance exit code');
    // The new instance started the new backend from the swapped folder.
    const [newPid] = await program.until('the new instance', () => starts().find(([parent]) => parent !== oldPid), 60000);
    assert.ok(processAlive(newPid), 'the new instance runs');
    assert.ok(!processAlive(oldPid), 'the old instance has ended');
    assert.equal(readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8'), '2.0.0\n');
    // The relaunch ran the new program file, which reports the new version.
    const programStarts = () => (existsSync(programMarks) ? readFileSync(programMarks, 'utf8').trim().split('\n').filter(Boolean) : []);
    await program.until('the new program file', () => programStarts().length > 0, 60000);
    assert.equal(programStarts().length, 1, 'the new program file ran once');
    assert.match(programStarts()[0], /^2\.0\.0 \d+$/);
    assert.equal(Number(programStarts()[0].split(' ')[1]), newPid, 'the new instance runs from the new program file');
    assert.equal(readFileSync(join(program.dir, 'velms'), 'utf8').includes(programMarks), true, 'the program file is the new one');
    // The download is gone.
    const updates = join(appdata, 'Velms', 'updates');
    assert.deepEqual(existsSync(updates) ? readdirSync(updates) : [], []);
    assert.ok(served.includes('/velms-2.0.0.tar.gz'));
    // The relaunched window on screen (its sign-in screen).
    await sleep(3000);
    program.screenshot(join(shots, 'updates_relaunched.png'));
    // No page command was answered: the trial stays open, its backups kept for the next start.
    for (const kept of ['velms-backend.old', 'velms.old', 'velms-update.journal', 'velms-update.trial']) {
      assert.ok(existsSync(join(program.dir, kept)), `${kept} is kept while the version is on trial`);
    }
  } finally {
    await stopRelaunched();
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}, 170000);
