// What the demo says is true, in the development program on the demo's data (demo-data.mjs) with
// its services, through the harness (harness.mjs):
//   node demo_truth_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5), every
// click the X server's pointer (screen_pointer.mjs), each text read where it lies in its view:
// - Transfer on Orion (its card shows an NFT identity) opens the transfer dialog, no "does not have
//   an NFT" alert;
// - "Change Master Password" from a wrong current password is refused with the backend's reason,
//   the session keeps its password (the reason in the Settings pane's view); from the right one it
//   says what it re-encrypted;
// - a restore of a backup file whose encrypted data was cut in half, with the right password, says
//   the file is damaged (not "Wrong password");
// - Local Models lists the model the cards name as the velms' evaluation model ("Llama 3.2"), its
//   entry brought into the pane's view by the wheel.
// The transfer and restore dialogs lie inside the window with the controls pressed.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { runSignedInDemo, startDemo } from './demo_steps.mjs';
import { answerFileDialog } from './file_dialog.mjs';
import { placedInView } from './harness.mjs';
import { pointer, pointerPress, wheelInto } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demo, demoEnv, services } = await startDemo('velms-demo-truth-');

const PASSWORD = 'any password';
const ORION = 'v-orion-2b8e4d10';

// A backup of the demo's account made by the demo's backend itself (on a copy of its world), then
// damaged: its encrypted data cut in half.
const damaged = join(demo, 'damaged.velm-backup');
{
  const world = join(demo, 'world-copy.json');
  copyFileSync(demoEnv.FAKE_BACKEND_WORLD, world);
  const whole = join(demo, 'whole.velm-backup');
  const request = { id: 'b1', command: 'export-account-backup', args: ['demo', whole], secrets: { export_password: PASSWORD } };
  const run = spawnSync(fakeBackend, ['server'], {
    env: { ...process.env, ...demoEnv, FAKE_BACKEND_WORLD: world },
    input: `${JSON.stringify(request)}\n`,
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.match(run.stdout, /"success":true/, run.stdout + run.stderr);
  const file = JSON.parse(readFileSync(whole, 'utf8'));
  file.ciphertext = file.ciphertext.slice(0, Math.floor(file.ciphertext.length / 4) * 2);
  writeFileSync(damaged, JSON.stringify(file));
}

const inDialog = (name) => `[role=dialog][aria-label="${name}"]`;
const recordAlerts = (program) => program.run('window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));');
const alerts = (program) => program.run('const a = window.__alerts || []; window.__alerts = []; return a;');
const shot = (program, name) => program.screenshot(join(shots, `demo_truth_${scale}_${name}.png`));
const SETTINGS = '[data-pane="settings"]';
const toTab = (program, id) => pointer(program, `[role=tab][data-tab-id="${id}"]`);

/** Asserts that the element lies inside the view of its box, once a scroll has come to rest. */
async function shownIn(program, css, boxCss, what) {
  const at = await placedInView(program, css, boxCss);
  assert.ok(at?.inside, `${what} at ${JSON.stringify(at?.element)} outside the view ${JSON.stringify(at?.box)} at ${scale}`);
  return at;
}

async function transferOrion(program) {
  const card = `.velm-card-frame[data-velm-id="${ORION}"]`;
  await program.until('Orion selected', async () => {
    if ((await program.count(`${card}.is-selected`)) === 1) return true;
    await pointer(program, `${card} .velm-card-front-name`);
    return program.within(() => program.count(`${card}.is-selected`).then((n) => n === 1), 1000);
  }, 15000);
  await pointerPress(program, '.dashboard-toolbar button', 'Transfer');
  const dialog = inDialog('Transfer Orion');
  await program.find(dialog);
  await program.painted();
  assert.deepEqual(await alerts(program), [], 'no alert instead of the dialog');
  // Its title, its warning and its buttons inside the window.
  for (const [css, what, text] of [
    ['.modal-heading', 'the title', 'Transfer Orion'],
    ['.transfer-warning', 'the warning', 'WARNING: This action is IRREVERSIBLE. Your local copy will be permanently deleted.'],
    ['.modal-actions', 'the buttons', null],
  ]) {
    const at = await shownIn(program, `${dialog} ${css}`, dialog, `the transfer dialog's ${what}`);
    if (text) assert.equal(at.text, text);
  }
  shot(program, 'transfer');
  await pointerPress(program, `${dialog} button`, 'Cancel');
  await program.until('the transfer dialog closed', () => program.count(dialog).then((n) => n === 0), 10000);
}

async function changePassword(program) {
  await toTab(program, 'settings');
  await pointer(program, '[data-section="security"] .settings-section-head');
  const fill = async (current, next) => {
    for (const [placeholder, text] of [['Current password', current], ['New password (min 8 characters)', next], ['Confirm new password', next]]) {
      await program.run(`const i = document.querySelector('input[placeholder="${placeholder}"]'); i.focus(); i.select();`);
      await program.type(`input[placeholder="${placeholder}"]`, text);
    }
  };
  const section = () => program.run('return document.querySelector(\'[data-section="security"]\').innerText;');
  // A wrong current password: refused as a real backend refuses it, the fields kept, the reason
  // beside the button that was pressed.
  await fill('not my password', 'brand new pw');
  await pointerPress(program, '[data-section="security"] button', 'Change Password');
  await program.waitForText('Current password is incorrect', 15000);
  const refused = await shownIn(program, '[data-section="security"] .settings-error', SETTINGS, 'the refused password\'s reason');
  assert.equal(refused.text, 'Current password is incorrect');
  assert.doesNotMatch(await section(), /Password changed successfully/);
  assert.equal(await program.run('return document.querySelector(\'input[placeholder="Current password"]\').value;'), 'not my password');
  shot(program, 'password_refused');
  // The right one: the change says what it re-encrypted (the three velms and Nova's wallet).
  await program.run('const i = document.querySelector(\'input[placeholder="Current password"]\'); i.focus(); i.select();');
  await program.type('input[placeholder="Current password"]', PASSWORD);
  await pointerPress(program, '[data-section="security"] button', 'Change Password');
  await program.waitForText('Password changed successfully. 4 items re-encrypted.', 15000);
  const changed = await shownIn(program, '[data-section="security"] .settings-success', SETTINGS, 'the change\'s outcome');
  assert.equal(changed.text, 'Password changed successfully. 4 items re-encrypted.');
  assert.doesNotMatch(await section(), /Current password is incorrect/);
  shot(program, 'password_changed');
}

async function restoreDamaged(program) {
  await toTab(program, 'velms');
  await pointerPress(program, '.dashboard-toolbar button', 'Restore');
  const r = inDialog('Restore from Backup');
  await program.find(r);
  await pointerPress(program, `${r} button`, 'Choose .velm-backup file...');
  await answerFileDialog(program, 'Open', damaged);
  await program.until('the file chosen', () => program.run(`return document.querySelector('${r}').innerText.includes('damaged.velm-backup');`), 20000);
  await program.type(`${r} input[placeholder="Master password used to encrypt the backup"]`, PASSWORD);
  await pointerPress(program, `${r} button`, '🔗 Connect & Sign Wallet');
  await program.until('the signature', () => program.run(`return document.querySelector('${r}').innerText.includes('Clear Signature');`), 30000);
  await shownIn(program, `${r} .modal-actions`, r, 'the restore dialog\'s buttons');
  await pointerPress(program, `${r} button`, 'Restore');
  // The reason comes in the program's own message box (the page's alert), in front of the window.
  const said = await program.until('the restore refused', () => program.run('return (window.__alerts || []).length ? window.__alerts : null;'), 30000);
  assert.equal(said.length, 1, said.join(' | '));
  assert.match(said[0], /This backup file is damaged: its encrypted data is cut short or changed/);
  assert.doesNotMatch(said[0], /Wrong password/);
  shot(program, 'restore_damaged');
  await pointerPress(program, `${r} button`, 'Cancel');
  await program.until('the restore dialog closed', () => program.count(r).then((n) => n === 0), 10000);
}

// Local Models lists the model the cards name as every velm's evaluation model ("Llama 3.2"); the
// user brings its entry into the Settings pane's view with the wheel.
async function localModels(program) {
  const section = '[data-section="localModels"]';
  await pointer(program, `${section} .settings-section-head`);
  await program.until('the installed models', () => program.run(`return document.querySelector('${section}').innerText.includes('llama3.2:latest');`), 20000);
  assert.doesNotMatch(await program.run(`return document.querySelector('${section}').innerText;`), /No Ollama models installed yet/);
  const entry = await program.run(`
    const e = [...document.querySelectorAll('${section} *')].filter((x) => x.children.length === 0 && x.textContent.includes('llama3.2:latest'))[0];
    e.setAttribute('data-truth', 'llama');
    return e.textContent.trim();`);
  assert.match(entry, /llama3\.2:latest/);
  const at = await wheelInto(program, '[data-truth="llama"]', SETTINGS);
  assert.ok(at?.inside, `Local Models' entry at ${JSON.stringify(at?.element)} outside the pane's view ${JSON.stringify(at?.box)} at ${scale}`);
  await program.painted();
  shot(program, 'local_models');
  await toTab(program, 'velms');
  await program.waitForText('Evaluation Model:', 10000);
  assert.match(await program.run('return document.body.innerText;'), /Llama 3\.2/);
}

await runSignedInDemo(`what the demo says is true at ${scale}`, { driverExe, velmsExe, fakeBackend, scale }, demoEnv, services, { shot, password: PASSWORD, limitMs: 200000 }, async (program) => {
  await recordAlerts(program);
  await transferOrion(program);
  await restoreDamaged(program);
  await changePassword(program);
  await localModels(program);
});
