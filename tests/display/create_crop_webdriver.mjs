// A new velm with a picture, as a newcomer makes one, in the demo (the development program on the
// sample data of demo-data.mjs with the demo's services), through the harness (harness.mjs):
//   node create_crop_webdriver.mjs <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window: "+ New Velm", the first three steps, "📁 Upload Avatar Image" and a PNG
// chosen in the native file dialog; "Crop Avatar" lies in front of the creation dialog (the point
// at the middle of "Apply Crop" is the button), owns the focus, and a pointer's click on "Apply
// Crop" sets the avatar; the focus is back on the upload button. Then the velm is minted and its
// card shows. Every click is WebDriver's own, as a pointer's.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { answerFileDialog } from './file_dialog.mjs';
import { press, pressIfShown, runScenario } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const demoDir = join(here, '..', 'fake_backend', 'demo');
const demo = mkdtempSync(join(tmpdir(), 'velms-crop-demo-'));
const made = spawnSync(process.execPath, [join(demoDir, 'demo-data.mjs'), demo], { encoding: 'utf8', timeout: 60000 });
assert.equal(made.status, 0, made.stderr);
const demoEnv = JSON.parse(readFileSync(join(demo, 'env.json'), 'utf8'));
const { startDemoServices } = await import(join(demoDir, 'demo-services.mjs'));
const services = await startDemoServices();

// The picture: a 300x200 PNG, wider than high (the crop takes a square of it).
const picture = join(demo, 'sirius-photo.png');
const drawn = spawnSync('convert', ['-size', '300x200', 'gradient:#ffb703-#9a3412', picture], { encoding: 'utf8', timeout: 30000 });
assert.equal(drawn.status, 0, `convert: ${drawn.stderr}`);

const NAME = 'Sirius';

/** The window at width x height (its inner size as close as the window manager gives). */
async function windowAt(program, width, height) {
  await program.session('POST', '/window/rect', { x: 0, y: 0, width, height });
  return program.until(`a ${width}x${height} window`, async () => {
    const size = await program.run('return [window.innerWidth, window.innerHeight];');
    return size[0] <= width && size[1] <= height && size[0] > width - 100 && size[1] > height - 150 ? size : false;
  });
}

// What lies at the middle of the button of the crop dialog, and how the two dialogs stack.
const CROP_IN_FRONT = `
  const crop = document.querySelector('[role=dialog][aria-label="Crop Avatar"]');
  const create = document.querySelector('[role=dialog][aria-label="Create New Velm"]');
  const button = crop && [...crop.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Apply Crop');
  if (!button) return null;
  const r = button.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {
    hitsButton: !!hit && button.contains(hit),
    hit: hit ? hit.tagName.toLowerCase() + '.' + String(hit.className).split(' ').join('.') : null,
    cropZ: Number(getComputedStyle(crop).zIndex),
    createZ: Number(getComputedStyle(create).zIndex),
    focusInCrop: crop.contains(document.activeElement),
  };`;

await runScenario(
  'a new velm with a cropped picture',
  {
    driverExe,
    velmsExe,
    fakeBackend,
    oneshotStdout: demoEnv.FAKE_BACKEND_ONESHOT_STDOUT,
    env: { ...demoEnv, SDL_AUDIODRIVER: 'dummy', VELMS_DEVELOPMENT_PAGE_STORAGE: JSON.stringify(services.storage) },
  },
  async (program) => {
    try {
      await program.signIn('demo', 'any password');
      await program.waitForText('VELMS (3 loaded)');
      console.log(`window inner size ${(await windowAt(program, 1280, 720)).join("x")}`);

      await press(program, '.dashboard-toolbar button', '+ New Velm');
      await program.waitForText('Basic Information');
      await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', NAME);
      await program.type("textarea[placeholder=\"Describe your Velm's purpose, personality, and expertise...\"]", 'The brightest star, a guide for night sailors.');
      await press(program, '.create-card button', 'Next');
      await program.waitForText('AI Configuration');
      await press(program, '.create-card button', 'Next');
      await program.waitForText('Voice & Blockchain Configuration');
      // The demo's project id is set: the wallet pairs with one press.
      const paired = () => program.run("return document.querySelector('.create-card').innerText.includes('Connected: bitcoincash:q');");
      if (!(await paired())) await press(program, '.create-card button', 'Connect Wallet');
      await program.until('the wallet paired', paired);
      // The wallet's key fills the key field once it is detected.
      await program.until("the wallet's key", () =>
        program.run("return [...document.querySelectorAll('.create-card input')].some((i) => /^0[23][0-9a-fA-F]{64}$/.test(i.value.trim()));"));
      await press(program, '.create-card button', 'Next');
      await program.waitForText('Favorite Color (for glow effects)');

      await press(program, '.create-card button', '📁 Upload Avatar Image');
      await answerFileDialog(program, 'Open', picture);
      await program.until('the crop dialog', () => program.count('[role=dialog][aria-label="Crop Avatar"]').then((n) => n === 1));
      // The cropper has the picture.
      await program.until('the picture in the cropper', () =>
        program.run("const i = document.querySelector('[aria-label=\"Crop Avatar\"] img'); return !!i && i.complete && i.naturalWidth === 300;"));

      const front = await program.run(CROP_IN_FRONT);
      assert.ok(front, 'no "Apply Crop" in the crop dialog');
      assert.equal(front.hitsButton, true, `the middle of "Apply Crop" hits ${front.hit}`);
      assert.ok(front.cropZ > front.createZ, `the crop (z ${front.cropZ}) lies behind the creation dialog (z ${front.createZ})`);
      assert.equal(front.focusInCrop, true, 'the focus is not in the crop dialog');
      program.screenshot(join(shots, 'create_crop_in_front.png'));

      // A pointer's click; until the cropper has reported its area the button does nothing, so it is
      // pressed again while the dialog stays.
      await program.until('the crop applied', async () => {
        await pressIfShown(program, '[aria-label="Crop Avatar"] button', 'Apply Crop');
        return program.run("return document.body.innerText.includes('Remove uploaded file');");
      });
      await program.waitForText('Avatar Selected');
      assert.equal(await program.count('[role=dialog][aria-label="Crop Avatar"]'), 0, 'the crop dialog stays open');
      const focus = await program.run("return document.activeElement?.innerText?.trim() ?? '';");
      assert.match(focus, /Avatar Selected/, 'the focus is not back on the avatar button');
      // The button shows the cropped picture itself (through the local-file address), not its path.
      assert.doesNotMatch(await program.run("return document.querySelector('.create-avatar-button')?.innerText ?? '';"), /velms_avatars/);
      await program.until('the cropped picture drawn', () => program.run("const i = document.querySelector('.create-avatar-preview'); return !!i && i.complete && i.naturalWidth > 0;"), 15000);
      const saved = await program.run("return document.querySelector('.create-avatar-preview')?.getAttribute('src') ?? '';");
      const path = decodeURIComponent(saved.replace(/^asset:\/\/localhost\//, ''));
      assert.match(path, /\/velms_avatars\/\S+\.png$/, `the saved picture's address: ${saved}`);
      // The square cut from the picture at its own pixel size: the full height, 200 x 200.
      const size = spawnSync('identify', ['-format', '%m %wx%h', path], { encoding: 'utf8', timeout: 20000 });
      assert.equal(size.stdout.trim(), 'PNG 200x200', `the saved picture ${path}: ${size.stdout}${size.stderr}`);
      program.screenshot(join(shots, 'create_crop_applied.png'));

      await press(program, '.create-card button', 'Next');
      await program.waitForText('Confirm & Create');
      assert.match(await program.text(), /Avatar:\s*Uploaded/);
      await press(program, '.create-card button', 'Create & Mint Velm');
      await program.waitForText('Velm Minted!');
      assert.equal(services.electrum.broadcasts.length, 1, 'the mint went to the demo Electrum server');
      program.screenshot(join(shots, 'create_crop_minted.png'));
      await press(program, '.create-card button', 'Done');
      await program.waitForText('VELMS (4 loaded)');
      await program.until(`the card of ${NAME}`, () =>
        // textContent: a card out of view is not laid out, so it has no innerText.
        program.run("return [...document.querySelectorAll('[data-pane=\"velms\"] .velm-card-frame .velm-card-front-name')].some((e) => e.textContent.trim() === arguments[0]);", [NAME]));
      const minted = program.backendLog().filter((l) => l.command === 'prepare-velm-mint');
      assert.equal(minted.length, 1, 'one mint prepared');
      assert.ok(JSON.stringify(minted[0]).includes('velms_avatars'), `the mint names the cropped picture: ${JSON.stringify(minted[0])}`);
    } catch (e) {
      try {
        program.screenshot(join(shots, 'create_crop_failed.png'));
      } catch {
        // no screen to keep
      }
      throw e;
    } finally {
      await services.close();
    }
  },
  240000,
);
