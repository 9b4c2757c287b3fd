// The program without a backend of either form (no packaged backend beside it, no script in its
// working folder), in the real program through the harness (harness.mjs):
//   node no_backend_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Its first screen says so and lists the places it looked at; there is no sign-in card.
import assert from 'node:assert/strict';
import { mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runScenario, sleep } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
// A working folder of its own, with no script in it or above it.
const work = realpathSync(mkdtempSync(join(tmpdir(), 'velms-no-backend-')));
process.chdir(work);

await runScenario(
  'no backend',
  {
    driverExe,
    velmsExe,
    fakeBackend,
    // The program folder without its packaged backend.
    prepare: (dir) => rmSync(join(dir, 'velms-backend'), { recursive: true, force: true }),
  },
  async (program) => {
    try {
      await program.waitForText('Backend Not Included', 30000);
      const places = await program.until('the places looked at', () => program.run(
        "const box = document.querySelector('[data-field=\"backend-places\"]'); return box && [...box.querySelectorAll('li')].map((li) => li.innerText.trim());"), 15000);
      const dir = realpathSync(program.dir);
      assert.deepEqual(places, [join(dir, 'velms-backend', 'velms-backend'), join(dir, 'velms-backend'), join(work, 'gui_bridge.py')]);
      const text = await program.run('return document.body.innerText;');
      assert.match(text, /\.\/scripts\/run --demo/);
      assert.doesNotMatch(text, /AppImage|Sign In|Backend connection error|Python bridge not found/);
      assert.equal(await program.count('input[type="password"]'), 0, 'no sign-in card');
      await sleep(500);
      program.screenshot(join(shots, 'no_backend.png'));
    } finally {
      process.chdir(tmpdir());
      rmSync(work, { recursive: true, force: true });
    }
  },
  90000,
);
