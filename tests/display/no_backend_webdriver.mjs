// The program without a backend of either form (no packaged backend beside it, no script it may
// run in its working folder or above it), in the real program through the harness (harness.mjs):
//   node no_backend_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Its first screen says so and lists the places it looked at, up to the root; there is no sign-in
// card. A script in a folder that everyone may write, above the working folder, is not run but
// named as skipped with its reason; so is a link there to a script of the user's own.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { runScenario } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
// A working folder of its own, below a folder that everyone may write holding a script that
// would leave a mark if it were run, itself below another such folder holding a link to a script
// of the user's own that would leave another.
const top = realpathSync(mkdtempSync(join(tmpdir(), 'velms-no-backend-')));
const outer = join(top, 'outer');
const shared = join(outer, 'shared');
const work = join(shared, 'work');
mkdirSync(work, { recursive: true });
mkdirSync(join(top, 'own'));
chmodSync(outer, 0o777);
chmodSync(shared, 0o777);
const mark = join(top, 'script-ran');
writeFileSync(join(shared, 'gui_bridge.py'), `open(${JSON.stringify(mark)}, 'w').write('ran')\n`, { mode: 0o644 });
const linkMark = join(top, 'linked-script-ran');
writeFileSync(join(top, 'own', 'gui_bridge.py'), `open(${JSON.stringify(linkMark)}, 'w').write('ran')\n`, { mode: 0o644 });
symlinkSync(join(top, 'own', 'gui_bridge.py'), join(outer, 'gui_bridge.py'));
process.chdir(work);
// The reason a script below `folder` is skipped: the program walks from the root down and names the
// first folder on the way that others may write (the temporary folder itself, where it is one).
const firstOpen = (folder) => {
  const parts = folder.split('/').filter(Boolean);
  for (let i = 0; i <= parts.length; i += 1) {
    const at = `/${parts.slice(0, i).join('/')}`;
    if ((statSync(at).mode & 0o022) !== 0) return at;
  }
  return folder;
};
const placesUp = (from) => {
  const places = [];
  for (let at = from; ; at = dirname(at)) {
    places.push(join(at, 'gui_bridge.py'));
    if (dirname(at) === at) return places;
  }
};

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
      assert.deepEqual(places, [
        join(dir, 'velms-backend', 'velms-backend'),
        join(dir, 'velms-backend'),
        join(work, 'gui_bridge.py'),
        `${join(shared, 'gui_bridge.py')} (skipped: ${firstOpen(shared)} is writable by others)`,
        `${join(outer, 'gui_bridge.py')} (skipped: ${firstOpen(outer)} is writable by others)`,
        ...placesUp(top),
      ]);
      assert.equal(existsSync(mark), false, 'the script in the shared folder was not run');
      assert.equal(existsSync(linkMark), false, 'the script linked from the shared folder was not run');
      const text = await program.run('return document.body.innerText;');
      assert.match(text, /\.\/scripts\/run --demo/);
      assert.doesNotMatch(text, /AppImage|Sign In|Backend connection error|Python bridge not found/);
      assert.equal(await program.count('input[type="password"]'), 0, 'no sign-in card');
      await program.painted();
      program.screenshot(join(shots, 'no_backend.png'));
    } finally {
      process.chdir(tmpdir());
      rmSync(top, { recursive: true, force: true });
    }
  },
  90000,
);
