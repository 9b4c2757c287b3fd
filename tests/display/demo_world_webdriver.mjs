// What the demo's world keeps, in the development program on the demo's data (demo-data.mjs) with
// its services, through the harness (harness.mjs):
//   node demo_world_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5), every
// click the X server's pointer (screen_pointer.mjs):
// - a chat with Orion (no voice: its reply says it does not speak) and one with Lyra (a voice: it
//   does not say so); Orion's Block Browser then shows the turn in its short-term memory, the block
//   naming its creator;
// - Orion and Lyra selected in the Chat tab ("2 velms selected"); after Lyra's transfer Orion
//   alone stays selected there;
// - Lyra's transfer to the address of the friend
// in Nova's history; Lookup fills in that address's own key, the scripted wallet signs, the
// demo's Electrum server takes the broadcast, and the success names the recipient and the
// transfer's own transaction (not Lyra's mint). Lyra is gone from the dashboard, Transfer is
// disabled with nothing left to transfer, the account's backup counts the two velms left, and
// after Logout and a new sign-in Lyra stays gone.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pickIn, runSignedInDemo, signInAgain, startDemo } from './demo_steps.mjs';
import { pointer, pointerPress, xdotool } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demoEnv, services, txidOf } = await startDemo('velms-demo-transfer-');

const PASSWORD = 'any password';
const LYRA = 'v-lyra-9c0d5e77';
// The friend of Nova's history ("Welcome gift") and the key that belongs to that address.
const FRIEND = 'bitcoincash:qpf3yc929gveug5v2d7l5skg904zclqlf553j3sdf4';
const FRIEND_KEY = '02466d7fcae563e5cb09a0d1870bb580344804617879a14949cf22285f1bae3f27';
const world = () => JSON.parse(readFileSync(demoEnv.FAKE_BACKEND_WORLD, 'utf8'));
const LYRA_MINT = world().velms.find((v) => v.velm_id === LYRA).mint_txid;

const DIALOG = '[role=dialog][aria-label="Transfer Lyra"]';
const CARD = `.velm-card-frame[data-velm-id="${LYRA}"]`;
const TRANSFER = '.dashboard-toolbar button';
const recordAlerts = (program) => program.run('window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));');
const alerts = (program) => program.run('return window.__alerts || [];');
const shot = (program, name) => program.screenshot(join(shots, `demo_world_${scale}_${name}.png`));
const ORION = 'v-orion-2b8e4d10';
const velmTexts = (program) => program.run("return [...document.querySelectorAll('.chat-view:not(.is-hidden) .chat-row.is-velm .chat-bubble-content')].map((e) => e.innerText.trim());");

async function chats(program) {
  for (const [id, name, said, answer] of [
    [ORION, 'Orion', 'Hello Orion', 'Hello from the demo! (This velm does not speak; Nova does.)'],
    [LYRA, 'Lyra', 'Hello Lyra', 'Hello from the demo!'],
  ]) {
    await pickIn(program, 'Chat', id);
    await program.waitForText(`Start a conversation with ${name}`, 15000);
    await program.type('.chat-view:not(.is-hidden) textarea.chat-input', said);
    await pointerPress(program, '.chat-view:not(.is-hidden) button', 'Send');
    await program.until(`${name}'s answer`, () => velmTexts(program).then((t) => t.length > 0), 20000);
    assert.deepEqual(await velmTexts(program), [answer], `${name}'s answer`);
    await program.painted();
    shot(program, `chat_${name.toLowerCase()}`);
  }
  // Orion's Block Browser: the turn in its short-term memory, by its creator.
  await pickIn(program, 'Blocks', ORION);
  const short = '[data-card="short"]';
  // Its short-term memory counts the turn and the recent history (Orion's genesis block).
  await program.until("Orion's short-term memory", () => program.run('return document.querySelector(arguments[0])?.innerText ?? "";', [short]).then((t) => t.includes('2 blocks')), 20000);
  await pointer(program, `${short} > .bb-card-head`);
  await program.until('the session card', () => program.count(`${short} .bb-sub > .bb-card-head`).then((n) => n >= 1), 10000);
  if ((await program.count('.bb-item.is-session[data-block="-1"]')) === 0) {
    await program.run("[...document.querySelectorAll(arguments[0])].find((e) => e.innerText.includes('Current Session'))?.setAttribute('data-probe', 'session');", [`${short} .bb-sub > .bb-card-head`]);
    await pointer(program, '[data-probe="session"]');
  }
  await pointer(program, '.bb-item.is-session[data-block="-1"]');
  await program.waitForText(`Creator: ${ORION}`, 10000);
  await program.waitForText('Hello Orion', 10000);
  await program.painted();
  shot(program, 'orion_blocks');
}
const transferButton = (program) => program.run(
  "const b = [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === 'Transfer'); return b ? { disabled: b.disabled, title: b.title } : null;",
  [TRANSFER]);

/** In the Chat tab, Orion and then Lyra with Ctrl held, as a hand picks two: "2 velms selected". */
async function pickOrionAndLyra(program) {
  await pickIn(program, 'Chat', ORION);
  await program.until('Orion and Lyra selected', async () => {
    const both = () => program.run("return document.body.innerText.includes('2 velms selected');");
    if (await both()) return true;
    xdotool('keydown', 'ctrl');
    try {
      await pointer(program, `.roster [data-velm-id="${LYRA}"]`);
    } finally {
      xdotool('keyup', 'ctrl');
    }
    await program.within(both, 1000);
    return false;
  }, 20000);
  shot(program, 'two_selected');
}

async function transferLyra(program) {
  await program.until('Lyra selected', async () => {
    if ((await program.count(`${CARD}.is-selected`)) === 1) return true;
    await pointer(program, `${CARD} .velm-card-front-name`);
    return program.within(() => program.count(`${CARD}.is-selected`).then((n) => n === 1), 1000);
  }, 15000);
  await pointerPress(program, TRANSFER, 'Transfer');
  await program.find(DIALOG);
  await program.type(`${DIALOG} #transfer-address`, FRIEND);
  await pointerPress(program, `${DIALOG} button`, 'Lookup');
  await program.until('the key looked up', () => program.read(`${DIALOG} #transfer-key`, 'el.value').then((v) => v === FRIEND_KEY), 20000);
  await pointerPress(program, `${DIALOG} button`, 'Connect Wallet');
  await program.until('the wallet connected', () => program.run('return document.querySelector(arguments[0])?.innerText.includes("Connected: bitcoincash:");', [DIALOG]), 20000);
  await pointer(program, `${DIALOG} .transfer-confirm input[type=checkbox]`);
  await program.until('the box ticked', () => program.read(`${DIALOG} .transfer-confirm input[type=checkbox]`, 'el.checked'), 5000);
  assert.deepEqual(await alerts(program), [], 'no refusal before the transfer');
  shot(program, 'filled');

  await pointerPress(program, `${DIALOG} button`, 'Transfer Velm');
  const said = await program.until('the transfer done', () => alerts(program).then((a) => (a.length ? a : false)), 60000);
  assert.equal(said.length, 1, said.join(' | '));
  assert.equal(services.electrum.broadcasts.length, 1, 'one transaction broadcast');
  const txid = txidOf(services.electrum.broadcasts[0]);
  assert.notEqual(txid, LYRA_MINT);
  assert.equal(said[0], `Transfer successful!\n\nTransaction: ${txid}\nRecipient: ${FRIEND}\n\nLyra has been transferred and removed from your device.`);
  await program.until('the dialog closed', () => program.count(DIALOG).then((n) => n === 0), 10000);
  await program.until('Lyra gone', () => program.count(CARD).then((n) => n === 0), 10000);
  // Nothing is selected that could be transferred.
  assert.deepEqual(await transferButton(program), { disabled: true, title: 'Select a Velm to transfer' });
  // The account's backup after the transfer counts the two velms left.
  await program.until('the backup after the transfer', () => {
    const stored = Object.values(world().ipfs ?? {});
    return stored.length > 1 && stored.at(-1).length === 2;
  }, 30000);
  assert.deepEqual(world().velms.map((v) => v.name), ['Nova', 'Orion']);
  await program.painted();
  shot(program, 'done');
}

async function signedInAgain(program) {
  await signInAgain(program, { username: 'demo', password: PASSWORD, loaded: 'VELMS (2 loaded)', limitMs: 20000 });
  await program.until('the cards', () => program.count('.velm-card-frame').then((n) => n === 2), 20000);
  assert.equal(await program.count(CARD), 0, 'Lyra stays gone');
  assert.doesNotMatch(await program.run('return document.body.innerText;'), /Lyra/);
  assert.deepEqual(await transferButton(program), { disabled: true, title: 'Select a Velm to transfer' });
  await program.painted();
  shot(program, 'signed_in_again');
}

await runSignedInDemo(`what the demo's world keeps at ${scale}`, { driverExe, velmsExe, fakeBackend, scale }, demoEnv, services, { shot, password: PASSWORD, limitMs: 200000 }, async (program) => {
  await recordAlerts(program);
  await chats(program);
  await pickOrionAndLyra(program);
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await transferLyra(program);
  // Back in the Chat tab the selection holds Orion alone: no count, no group of two.
  await pointerPress(program, '[role=tab]', 'Chat');
  await program.until('Orion alone selected', () => program.run("return [...document.querySelectorAll('.roster [data-velm-id][aria-selected=\"true\"]')].map((e) => e.getAttribute('data-velm-id'));")
    .then((ids) => ids.length === 1 && ids[0] === ORION), 10000);
  assert.doesNotMatch(await program.run('return document.body.innerText;'), /velms selected/);
  await program.painted();
  shot(program, 'one_left_selected');
  await signedInAgain(program);
});
