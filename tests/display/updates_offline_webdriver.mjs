// The update screen of a heavy bundle whose update server cannot be reached, in the real program
// (the test build) through the harness (harness.mjs):
//   node updates_offline_webdriver.mjs <WebKitWebDriver> <velms_heavy_update_testing> <fake backend> <screenshot folder>
// The check's failure is shown with its reason and "Retry", never as the latest version; "Retry"
// checks again.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runScenario } from './harness.mjs';
import { atVersionOne, openUpdates, updateProgram } from './update_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);

// A port that was free a moment ago and is closed now: every connection is refused.
const closedPort = await new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
const base = `http://127.0.0.1:${closedPort}`;
const work = mkdtempSync(join(tmpdir(), 'velms-update-offline-'));

const options = updateProgram({ driverExe, velmsExe, fakeBackend }, {
  endpoints: [`${base}/a.json`, `${base}/b.json`],
  appdata: join(work, 'appdata'),
});

await runScenario('update screen offline', options, async (program) => {
  try {
    atVersionOne(program);
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await openUpdates(program);
    await program.waitForText('Could not check for updates: ');
    const shown = await program.read('[data-section="softwareUpdates"]');
    assert.ok(!shown.includes('latest version'), shown);
    assert.ok(shown.includes('All update endpoints failed'), shown);
    assert.equal(await program.read('[data-current-version]', 'el.textContent'), '1.0.0');
    program.screenshot(join(shots, 'updates_offline.png'));
    await program.clickButton('Retry');
    await program.waitForText('Could not check for updates: ');
    const again = await program.read('[data-section="softwareUpdates"]');
    assert.ok(!again.includes('latest version'), again);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
