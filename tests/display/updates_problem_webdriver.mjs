// The update screen after an update that could not be finished or undone, in the real program (the
// test build) through the harness (harness.mjs):
//   node updates_problem_webdriver.mjs <WebKitWebDriver> <velms_heavy_update_testing> <fake backend> <screenshot folder> [way]
// The program folder holds the installation's record as a link to /dev/zero beside a backup: the
// start neither hangs on it nor acts on it (every file stays), and the Software Updates section
// says that the last update could not be finished or undone, and what to do.
// "undone": the program folder is as an installation of 2.0.0 left it when the program ended during
// the new backend's check (every new part in place, the record saying it runs, version 1.0.0 as the
// backup): the start puts 1.0.0 back, and the section says what was undone and what runs.
// "trial": 2.0.0 was kept on trial after its check, and its backend failed to start once since; at
// this start it fails again: the program puts 1.0.0 back by itself, starts its backend, and the
// section says that the update failed to start twice in a row and was undone.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots, way = 'unreadable'] = process.argv.slice(2);
const undone = way === 'undone';
const trial = way === 'trial';

// The manifest offers the installed version: nothing newer.
const server = createServer((req, res) => {
  if (req.url === '/latest.json') {
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ heavy_update: { version: '1.0.0' } }));
  } else {
    res.statusCode = 404;
    res.end('missing');
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;
const work = mkdtempSync(join(tmpdir(), 'velms-update-problem-'));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { VELMS_TEST_UPDATE_ENDPOINTS: `${base}/latest.json ${base}/latest.json`, LOCALAPPDATA: join(work, 'appdata') },
  results: { 'list-velms': [velm('v-nova', 'Nova')] },
  prepare: (dir) => {
    writeFileSync(join(dir, 'velms-backend', 'VERSION'), '1.0.0\n');
    if (trial) {
      // The new backend ends at once as the persistent backend; its one-shot runs are the fake's.
      renameSync(join(dir, 'velms-backend'), join(dir, 'velms-backend.old'));
      mkdirSync(join(dir, 'velms-backend'));
      writeFileSync(join(dir, 'velms-backend', 'velms-backend'), `#!/bin/sh\nif [ "$1" = server ]; then exit 3; fi\nexec '${fakeBackend}' "$@"\n`);
      chmodSync(join(dir, 'velms-backend', 'velms-backend'), 0o755);
      writeFileSync(join(dir, 'velms-backend', 'VERSION'), '2.0.0\n');
      writeFileSync(join(dir, 'velms-update.journal'), 'complete\nversion 2.0.0\n');
      writeFileSync(join(dir, 'velms-update.trial'), 'trial\nversion 2.0.0\nfailures 1\n');
      return;
    }
    if (undone) {
      renameSync(join(dir, 'velms-backend'), join(dir, 'velms-backend.old'));
      mkdirSync(join(dir, 'velms-backend'));
      symlinkSync(fakeBackend, join(dir, 'velms-backend', 'velms-backend'));
      writeFileSync(join(dir, 'velms-backend', 'VERSION'), '2.0.0\n');
      writeFileSync(join(dir, 'velms-update.journal'), 'installing\nversion 2.0.0\n');
      return;
    }
    writeFileSync(join(dir, 'velms-backend.old'), 'a backup the record might have named');
    symlinkSync('/dev/zero', join(dir, 'velms-update.journal'));
  },
});

await runScenario('update screen after an update that could not be finished', options, async (program) => {
  try {
    if (trial) {
      // The put-back runs at the start, on its own: a sign-in asked before it is over goes to the
      // new backend, which ends at once, and through its one-shot runs, which answer only the
      // first-run check. On a loaded machine the put-back takes seconds; the user signs in after it.
      const putBack = () =>
        ['velms-backend.old', 'velms-update.journal', 'velms-update.trial'].every((left) => !existsSync(join(program.dir, left))) &&
        readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8') === '1.0.0\n';
      await program.until('1.0.0 put back', putBack, 60000);
    }
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await program.openTab('Settings');
    await program.click('[data-section="softwareUpdates"] .settings-section-head');
    if (trial) {
      await program.waitForText('The update to 2.0.0 failed to start twice in a row and was undone; 1.0.0 runs.');
      await program.waitForText("You're running the latest version");
      program.screenshot(join(shots, 'updates_problem_trial.png'));
      assert.equal(readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8'), '1.0.0\n');
      for (const left of ['velms-backend.old', 'velms-update.journal', 'velms-update.trial']) {
        assert.ok(!existsSync(join(program.dir, left)), `${left} is gone`);
      }
      // The earlier backend is the one in place again.
      assert.ok(lstatSync(join(program.dir, 'velms-backend', 'velms-backend')).isSymbolicLink());
      return;
    }
    if (undone) {
      await program.waitForText('The update to 2.0.0 did not finish and was undone; 1.0.0 runs.');
      await program.waitForText("You're running the latest version");
      program.screenshot(join(shots, 'updates_problem_undone.png'));
      assert.equal(readFileSync(join(program.dir, 'velms-backend', 'VERSION'), 'utf8'), '1.0.0\n');
      for (const left of ['velms-backend.old', 'velms-update.journal']) assert.ok(!existsSync(join(program.dir, left)), `${left} is gone`);
      return;
    }
    await program.waitForText('The last update could not be finished or undone');
    const notice = await program.run("return document.querySelector('[data-update-problem]').textContent;");
    assert.match(notice, /^The last update could not be finished or undone: its record .*velms-update\.journal is a link\. /);
    assert.match(notice, /install Velms again/);
    await program.waitForText("You're running the latest version");
    program.screenshot(join(shots, 'updates_problem.png'));
    // The start left every file as it was.
    assert.ok(lstatSync(join(program.dir, 'velms-update.journal')).isSymbolicLink());
    assert.equal(readlinkSync(join(program.dir, 'velms-update.journal')), '/dev/zero');
    assert.ok(existsSync(join(program.dir, 'velms-backend.old')));
    assert.ok(existsSync(join(program.dir, 'velms-backend', 'velms-backend')));
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
});
