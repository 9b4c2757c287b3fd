// The update screen in the real program (the test build, which admits a loopback server) when the
// package's backend does not start, through the harness (harness.mjs):
//   node updates_unstarted_webdriver.mjs <WebKitWebDriver> <velms_heavy_update_testing> <fake backend> <screenshot folder> [way]
// A heavy bundle at version 1.0.0 is offered 2.0.0, whose backend ends at once ("ends", the
// default), writes its ready line and ends a moment later ("ready-then-ends"), or is missing from
// the package's backend folder ("no-program"). "Install Now" downloads, verifies and installs it;
// the new backend does not run, so the installation is undone (or, without a backend program,
// refused before anything moves): the screen says so, the program does not start itself again,
// the folder holds version 1.0.0 whole, and the old backend answers the page.
// "sigterm-in-check": the new backend writes its ready line and never answers the request of its
// check; a SIGTERM then ends the program during that check: the new backend goes with it, and the
// installation is left unfinished (never recorded complete) for the next start to undo.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runScenario, sleep } from './harness.mjs';
import { atVersionOne, openUpdates, packUpdate, serveUpdate, updateProgram } from './update_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots, way = 'ends'] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-update-unstarted-'));
const marks = join(work, 'marks');
const scripts = {
  ends: 'exit 3\n',
  'ready-then-ends': `printf '{"ready": true}\\n'\nsleep 1\nexit 0\n`,
  'sigterm-in-check': `printf '{"ready": true}\\n'\nread -r line\necho "asked $$" >> '${marks}'\nexec sleep 600\n`,
};
const texts = {
  ends: 'The new backend did not start (it ended before it was ready: exit code: 3): the update was rolled back',
  'ready-then-ends': 'The new backend did not work (it ended before it answered the warm-up): the update was rolled back',
  'no-program': 'The update has no backend program: nothing was changed',
  'sigterm-in-check': '',
};
assert.ok(way in texts, `no such way: ${way}`);

mkdirSync(join(work, 'pkg', 'velms-backend'), { recursive: true });
if (way !== 'no-program') {
  writeFileSync(join(work, 'pkg', 'velms-backend', 'velms-backend'), `#!/bin/sh\necho "$$" >> '${marks}'\n${scripts[way]}`);
  chmodSync(join(work, 'pkg', 'velms-backend', 'velms-backend'), 0o755);
}
const marksNow = () => (existsSync(marks) ? readFileSync(marks, 'utf8').trim().split('\n') : []);
const startsOfTheNew = () => marksNow().filter((l) => !l.startsWith('asked ')).length;
const newStarts = way === 'no-program' ? 0 : 1;
writeFileSync(join(work, 'pkg', 'velms-backend', 'VERSION'), '2.0.0\n');
const { server, base } = await serveUpdate(packUpdate(work, ['velms-backend']));
const appdata = join(work, 'appdata');

const options = updateProgram({ driverExe, velmsExe, fakeBackend }, {
  endpoints: [`${base}/missing.json`, `${base}/latest.json`],
  appdata,
  recordExit: true,
  captureLog: way === 'sigterm-in-check',
});

const expected = `Error: Failed to install update: ${texts[way]}`;

await runScenario('update screen whose new backend does not start', options, async (program) => {
  try {
    atVersionOne(program);
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await openUpdates(program);
    await program.waitForText('Version 2.0.0 is ready to install');
    const before = program.backendLog().filter((l) => l.command === 'list-velms').length;

    await program.clickButton('Install Now');
    if (way === 'sigterm-in-check') {
      await program.until('the check to ask the new backend', () => marksNow().some((l) => l.startsWith('asked ')), 90000);
      program.screenshot(join(shots, `updates_unstarted_${way}.png`));
      const newPid = Number(marksNow()[0]);
      process.kill(program.programPid(), 'SIGTERM');
      await program.until('the program to end', () => program.exitCode() !== null, 60000);
      const gone = (pid) => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      };
      await program.until('the new backend to end with the program', () => gone(newPid), 30000);
      // Every new part in place, the journal still saying the installation runs: the next start
      // undoes it as after a kill. Never recorded complete.
      assert.equal(readFileSync(join(program.dir, 'velms-update.journal'), 'utf8').split('\n')[0], 'installing');
      assert.equal(readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8'), '2.0.0\n');
      assert.ok(
        program.programLog().includes(
          "[UPDATE] The program is closing during the new backend's check: the installation is left unfinished, and the next start undoes it",
        ),
        program.programLog().slice(-20).join('\n'),
      );
      return;
    }
    await program.waitForText(expected, 90000);
    program.screenshot(join(shots, way === 'ends' ? 'updates_unstarted.png' : `updates_unstarted_${way}.png`));
    // The new backend ran once (never, without a program), and the installation was undone:
    // version 1.0.0 whole, nothing left.
    assert.equal(startsOfTheNew(), newStarts, 'the new backend started once');
    assert.equal(readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8'), '1.0.0\n');
    for (const left of ['velms-backend.old', 'velms-update.journal']) {
      assert.ok(!existsSync(join(program.dir, left)), `${left} is gone`);
    }
    const updates = join(appdata, 'Velms', 'updates');
    assert.deepEqual(existsSync(updates) ? readdirSync(updates) : [], []);
    // No restart: the program runs on, and its old backend answers a read of the page.
    await sleep(500);
    assert.equal(program.exitCode(), null, 'the program runs on');
    const read = await program.runAsync(
      "const done = arguments[arguments.length - 1]; window.__VELMS__.invoke('list_velms', {userId: 'ada', password: 'secret'})" +
        '.then((v) => done(JSON.stringify(v).includes("v-nova") ? "read" : JSON.stringify(v)), (e) => done(`error: ${e}`));',
    );
    assert.equal(read, 'read');
    assert.equal(program.backendLog().filter((l) => l.command === 'list-velms').length, before + 1, 'the old backend answered');
    assert.equal(startsOfTheNew(), newStarts, 'the read started no new backend');
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}, 170000);
