// Where the focus goes when a dialog closes, and the Game Chat's lines entered back to back, by the
// keyboard in the development program on the demo's data (demo-data.mjs) at 1280x720, at the
// desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5):
//   node focus_back_webdriver.mjs <dialogs|mint|unlock|long|newcomer> <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <velms_x_close> <screenshot folder>
// dialogs:
// - "+ New Velm", a name typed, Escape, "Discard": the focus on "+ New Velm" (never on a card's
//   "Delete"), and no Enter opens another dialog;
// - the window's close asks "Save Your Conversation?"; Escape: the focus back where it was;
// - the chess board whole in the window, above its bottom edge;
// - two Game Chat lines entered back to back: both said, in the order entered;
// mint:
// - a velm made and minted, "Done" by Enter: the focus on the new velm's card, and it stays there;
// unlock:
// - an auto-lock (3 s without a key) and the unlock: the focus back where it was before the lock.
// long:
// - "Sweep All" by Enter, Escape in its "Sweep to" field: the field closed, the focus on "Sweep All";
// - the Create dialog used a long while (a name, a prompt, two steps, Tabs through the third):
//   "Connect Wallet" by Enter puts the focus on the next field, never on "Disconnect"; "Disconnect"
//   by Enter never on "Connect Wallet"; Escape, "Discard": the focus on "+ New Velm";
// - "Ask AI" on a pending introduction by Enter: the focus on the advice, never on "Accept";
// - the velm id whole in a relationship card's title and the chat header's;
// - the last Settings section opened by the pointer: scrolled into view;
// - "+ New Velm" and "Cancel" by the pointer: the focus back on "+ New Velm", ringed;
// newcomer:
// - another name signs in as itself, with none of the demo's velms;
// - "Create New Account": the wizard opens with the focus on its first control; the account it
//   makes is shown none of the demo's velms.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { demoProgram, keepingFailure, pickIn, startDemo } from './demo_steps.mjs';
import { answerFileDialog } from './file_dialog.mjs';
import { focusScript, runScenario, sleep } from './harness.mjs';
import { pointerPress, signedInAt, windowAt } from './screen_pointer.mjs';

const [part, scale, driverExe, velmsExe, fakeBackend, closeTool, shots] = process.argv.slice(2);
if (!['dialogs', 'mint', 'unlock', 'long', 'newcomer'].includes(part)) throw new Error(`unknown part ${part}`);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);

const PASSWORD = 'any password';
const NOVA = 'v-nova-7f3a91c2';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const TAB = '\uE004';
const LOADED = 'VELMS (3 loaded)';
const shot = (program, name) => program.screenshot(join(shots, `focus_back_${scale}_${name}.png`));

const FOCUS = focusScript(`
    text: (el.innerText || '').trim(),
    velm: el.closest('[data-velm-id]')?.getAttribute('data-velm-id') ?? null,
    dialog: el.closest('[role=dialog], [role=alertdialog]')?.getAttribute('aria-label') ?? null,
`);
const focus = (program) => program.run(FOCUS);
const dialogs = (program) => program.run("return [...document.querySelectorAll('[role=dialog], [role=alertdialog]')].map((d) => d.getAttribute('aria-label'));");
/** Puts the focus on the button of that text in `css` as Tab would (no pointer). */
const focusButton = (program, css, text) =>
  program.until(`the focus on ${text}`, () => program.run(
    `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === arguments[1]); b?.focus(); return document.activeElement === b && !!b;`,
    [css, text],
  ), 15000);
/** The focus, once it holds `wanted` (polled, a generous bound), else what holds it for the message. */
const focusUntil = (program, what, wanted, limitMs = 10000) =>
  program.until(what, () => focus(program).then((f) => (wanted(f) ? f : false)), limitMs).catch(() => focus(program));
/** The focus stays where `wanted` holds for a while (a late change would take it otherwise). */
async function stays(program, what, wanted, ms = 1500) {
  for (const end = Date.now() + ms; Date.now() < end; ) {
    const f = await focus(program);
    assert.ok(wanted(f), `${what} at ${scale}: ${JSON.stringify(f)}`);
    await sleep(150);
  }
}
const sent = (program, command) => program.backendLog().filter((l) => l.command === command);

async function createDiscard(program) {
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await program.waitForText('+ New Velm', 15000);
  await focusButton(program, '.dashboard-toolbar button', '+ New Velm');
  await program.keys(ENTER);
  await program.until('the Create dialog', () => dialogs(program).then((d) => d.includes('Create New Velm')), 15000);
  const name = await focusUntil(program, 'the focus on the name', (f) => f.dialog === 'Create New Velm' && f.placeholder !== null);
  assert.equal(name.dialog, 'Create New Velm', `the focus in the Create dialog at ${scale}: ${name.where}`);
  await program.keys('Vesper');
  await program.keys(ESCAPE);
  await program.until('the question', () => dialogs(program).then((d) => d.includes('Discard this velm?')), 15000);
  shot(program, 'discard_asked');
  const asked = await focusUntil(program, 'the focus in the question', (f) => f.dialog === 'Discard this velm?');
  assert.equal(asked.dialog, 'Discard this velm?', asked.where);
  // "Keep Editing" first, then "Discard".
  if (asked.text !== 'Discard') await program.keys(TAB);
  await focusUntil(program, 'the focus on Discard', (f) => f.text === 'Discard');
  await program.keys(ENTER);
  await program.until('both dialogs closed', () => dialogs(program).then((d) => d.length === 0), 15000);
  const back = await focusUntil(program, 'the focus back on + New Velm', (f) => f.text === '+ New Velm');
  assert.equal(back.text, '+ New Velm', `the focus after Discard at ${scale}: ${JSON.stringify(back)}`);
  await stays(program, 'the focus on + New Velm after Discard', (f) => f.text === '+ New Velm' && f.velm === null);
  shot(program, 'discarded');
  // One more Enter opens what the focus is on: the Create dialog again, never "Delete Velm?".
  await program.keys(ENTER);
  await program.until('a dialog', () => dialogs(program).then((d) => d.length > 0), 15000);
  assert.deepEqual(await dialogs(program), ['Create New Velm'], 'the dialog the next Enter opened');
  await program.keys(ESCAPE);
  await program.until('the dialog closed', () => dialogs(program).then((d) => d.length === 0), 15000);
  assert.equal((await focusUntil(program, 'the focus back', (f) => f.text === '+ New Velm')).text, '+ New Velm');
}

async function exitEscape(program) {
  await focusButton(program, '.dashboard-toolbar button', 'Scan Wallet');
  const pid = await program.until('the program id', () => program.programPid(), 5000);
  const closed = spawnSync(closeTool, [String(pid), 'main'], { timeout: 20000, encoding: 'utf8' });
  assert.equal(closed.status, 0, `closing the main window: ${closed.stderr}`);
  await program.waitForText('Save Your Conversation?', 20000);
  await focusUntil(program, 'the focus in the exit dialog', (f) => f.dialog === 'SaveConversationDialog');
  shot(program, 'exit_asked');
  await program.keys(ESCAPE);
  await program.until('the exit dialog closed', () => dialogs(program).then((d) => d.length === 0), 15000);
  const back = await focusUntil(program, 'the focus back on Scan Wallet', (f) => f.text === 'Scan Wallet');
  assert.equal(back.text, 'Scan Wallet', `the focus after Escape on the exit dialog at ${scale}: ${JSON.stringify(back)}`);
  await stays(program, 'the focus after the exit dialog', (f) => f.text === 'Scan Wallet');
  shot(program, 'exit_escaped');
}

/** The board with its first rank and its last, whole in the window above its bottom edge, the pane at its top. */
async function boardWhole(program) {
  const at = await program.run(`
    const board = document.querySelector('.chess-board-square');
    for (let el = board.parentElement; el; el = el.parentElement) if (el.scrollHeight > el.clientHeight) el.scrollTop = 0;
    const r = board.getBoundingClientRect();
    const pane = document.querySelector('.tab-pane.is-current').getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, paneTop: pane.top, height: innerHeight };`);
  console.log(`the board at ${scale}: ${JSON.stringify(at)}`);
  shot(program, 'board');
  assert.ok(at.top >= at.paneTop && at.bottom <= at.height - 24, `the board whole above the window's bottom edge at ${scale}: ${JSON.stringify(at)}`);
}

async function gameChat(program) {
  await pickIn(program, 'Games', NOVA);
  await pointerPress(program, 'button', 'Start Game');
  const input = '.chess-chat-input input';
  await program.find(input);
  await boardWhole(program);
  await program.run('document.querySelector(arguments[0]).focus();', [input]);
  const before = sent(program, 'add-game-chat').length;
  // The second line is entered while the first is still being sent.
  await program.keys('good luck' + ENTER + 'have fun' + ENTER);
  await program.until('both lines said', () => sent(program, 'add-game-chat').length >= before + 2, 20000);
  // One at a time: the second asked once the first was answered.
  const said = sent(program, 'add-game-chat').slice(before).map((l) => l.args.find((a) => a === 'good luck' || a === 'have fun') ?? JSON.stringify(l.args));
  assert.deepEqual(said, ['good luck', 'have fun'], 'the lines said, in order');
  await program.until('both lines shown', () => program.run("return document.querySelector('.chess-chat-box').innerText;").then((t) => t.indexOf('good luck') >= 0 && t.indexOf('have fun') > t.indexOf('good luck')), 15000);
  assert.equal(await program.run('return document.querySelector(arguments[0]).value;', [input]), '', 'nothing left in the box');
  shot(program, 'game_chat');
}

/** A pointer's press on the button of that text in `css`, scrolled into view first (the dialog scrolls at 1.5x). */
async function tap(program, css, text) {
  await program.until(`"${text}" in view`, () => program.run(
    `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === arguments[1] && !e.disabled && e.getClientRects().length);
     b?.scrollIntoView({ block: 'center' }); return !!b;`,
    [css, text],
  ), 15000);
  await sleep(200);
  await pointerPress(program, css, text);
}

/** A velm made through the Create dialog's steps and minted; "Done" pressed by Enter. */
async function mintDone(program) {
  const picture = join(mkdtempSync(join(tmpdir(), 'velms-focus-mint-')), 'sirius.png');
  const drawn = spawnSync('convert', ['-size', '240x240', 'gradient:#ffb703-#9a3412', picture], { encoding: 'utf8', timeout: 30000 });
  assert.equal(drawn.status, 0, `convert: ${drawn.stderr}`);
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await program.waitForText('+ New Velm', 15000);
  await focusButton(program, '.dashboard-toolbar button', '+ New Velm');
  await program.keys(ENTER);
  await program.waitForText('Basic Information', 15000);
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Sirius');
  await program.type("textarea[placeholder=\"Describe your Velm's purpose, personality, and expertise...\"]", 'The brightest star, a guide for night sailors.');
  await tap(program, '.create-card button', 'Next');
  await program.waitForText('AI Configuration', 15000);
  await tap(program, '.create-card button', 'Next');
  await program.waitForText('Voice & Blockchain Configuration', 15000);
  // The demo's project id is set: the wallet pairs with one press.
  const paired = () => program.run("return document.querySelector('.create-card').innerText.includes('Connected: bitcoincash:q');");
  await sleep(500);
  if (!(await paired())) await tap(program, '.create-card button', 'Connect Wallet');
  await program.until('the wallet paired', paired, 20000);
  await program.until("the wallet's key", () =>
    program.run("return [...document.querySelectorAll('.create-card input')].some((i) => /^0[23][0-9a-fA-F]{64}$/.test(i.value.trim()));"), 20000);
  await tap(program, '.create-card button', 'Next');
  await program.waitForText('Favorite Color (for glow effects)', 15000);
  await tap(program, '.create-card button', '📁 Upload Avatar Image');
  await answerFileDialog(program, 'Open', picture);
  await program.until('the crop dialog', () => program.count('[role=dialog][aria-label="Crop Avatar"]').then((n) => n === 1), 20000);
  // Until the cropper has reported its area the button does nothing: pressed again while it stays.
  await program.until('the crop applied', async () => {
    if ((await program.count('[role=dialog][aria-label="Crop Avatar"]')) === 1) await tap(program, '[aria-label="Crop Avatar"] button', 'Apply Crop');
    return program.run("return document.body.innerText.includes('Remove uploaded file');");
  }, 20000);
  await tap(program, '.create-card button', 'Next');
  await program.waitForText('Confirm & Create', 15000);
  await tap(program, '.create-card button', 'Create & Mint Velm');
  await program.waitForText('Velm Minted!', 30000);
  await focusButton(program, '.create-card button', 'Done');
  await program.run(`window.__focusTrail = [];
    const name = (el) => el && el !== document.body ? el.tagName + ':' + (el.innerText || el.placeholder || el.getAttribute('aria-label') || '').trim().slice(0, 30) + (el.isConnected ? '' : ' (gone)') : 'body';
    for (const type of ['focusin', 'focusout']) document.addEventListener(type, (e) => { window.__focusTrail.push(Math.round(performance.now()) + ' ' + type + ' ' + name(e.target)); window.__focusTrail.splice(0, window.__focusTrail.length - 16); }, true);`);
  shot(program, 'minted');
  await program.keys(ENTER);
  await program.until('the minted view closed', () => dialogs(program).then((d) => d.length === 0), 15000);
  await program.waitForText('VELMS (4 loaded)', 20000);
  const minted = await program.until('the new card', () => program.run(
    "return [...document.querySelectorAll('.velm-card-frame')].map((f) => f.dataset.velmId).filter((id) => /^v-sirius-/.test(id));").then((ids) => ids.length === 1 && ids[0]), 20000);
  // On the new card, and not on its "Delete" (where the nearest control that lasted would be): one
  // more Enter must never ask to delete a velm.
  const onCard = (f) => f.velm === minted && f.dialog === null && f.text !== 'Delete';
  const back = await focusUntil(program, "the focus on the new velm's card", onCard);
  if (!onCard(back)) console.log('where the focus went:', JSON.stringify(await program.run('return window.__focusTrail;')));
  assert.ok(onCard(back), `the focus after Done at ${scale}, not on ${minted}: ${JSON.stringify(back)}`);
  await stays(program, "the focus on the new velm's card", onCard);
  shot(program, 'mint_done');
}

async function unlock(program) {
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await program.waitForText('+ New Velm', 15000);
  await focusButton(program, '.dashboard-toolbar button', 'Scan Wallet');
  await program.run(`window.__focusTrail = [];
    const name = (el) => el && el !== document.body ? el.tagName + ':' + (el.innerText || el.placeholder || '').trim().slice(0, 30) + (el.isConnected ? '' : ' (gone)') : 'body';
    for (const type of ['focusin', 'focusout']) document.addEventListener(type, (e) => { window.__focusTrail.push(Math.round(performance.now()) + ' ' + type + ' ' + name(e.target)); window.__focusTrail.splice(0, window.__focusTrail.length - 12); }, true);`);
  // No key for 3 s: the auto-lock.
  await program.until('the lock screen', () => program.run("return !!document.querySelector('.lock-overlay');"), 30000);
  await focusUntil(program, 'the focus on the password', (f) => f.where.startsWith('input'));
  shot(program, 'locked');
  await program.keys(PASSWORD + ENTER);
  await program.until('the unlocked frame', () => program.run("return !document.querySelector('.lock-overlay');"), 15000);
  const back = await focusUntil(program, 'the focus back on Scan Wallet', (f) => f.text === 'Scan Wallet', 2000);
  if (back.text !== 'Scan Wallet') console.log('where the focus went:', JSON.stringify(await program.run('return window.__focusTrail;')));
  assert.equal(back.text, 'Scan Wallet', `the focus after the unlock at ${scale}: ${JSON.stringify(back)}`);
  shot(program, 'unlocked');
}

/** "Sweep All" by Enter, then Escape in its "Sweep to" field: the field closed, the focus back on "Sweep All". */
async function sweepEscape(program) {
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await program.until('Sweep All usable', () => program.run(
    "return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === '↓ Sweep All' && !b.disabled);"), 20000);
  await focusButton(program, 'button', '↓ Sweep All');
  await program.keys(ENTER);
  await focusUntil(program, 'the focus in Sweep to', (f) => f.placeholder === 'bitcoincash:q...');
  await program.keys(ESCAPE);
  await program.until('the sweep field closed', () => program.count('input[placeholder="bitcoincash:q..."]').then((n) => n === 0), 5000);
  const back = await focusUntil(program, 'the focus back on Sweep All', (f) => f.text === '↓ Sweep All');
  assert.equal(back.text, '↓ Sweep All', `the focus after Escape in Sweep to at ${scale}: ${JSON.stringify(back)}`);
  shot(program, 'sweep_escaped');
}

/** The Create dialog used a long while, with the wallet connected and disconnected by Enter, then discarded. */
async function longCreate(program) {
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await program.waitForText('+ New Velm', 15000);
  await focusButton(program, '.dashboard-toolbar button', '+ New Velm');
  await program.keys(ENTER);
  await program.waitForText('Basic Information', 15000);
  await focusUntil(program, 'the focus on the name', (f) => f.dialog === 'Create New Velm' && f.placeholder !== null);
  await program.keys('Vesper' + TAB);
  await focusUntil(program, 'the focus on the prompt', (f) => f.where.startsWith('textarea'));
  await program.keys('The evening star.');
  await tap(program, '.create-card button', 'Next');
  await program.waitForText('AI Configuration', 15000);
  await tap(program, '.create-card button', 'Next');
  await program.waitForText('Voice & Blockchain Configuration', 15000);
  await program.run('document.activeElement?.blur();');
  await program.keys(TAB.repeat(12));
  shot(program, 'long_step3');
  const inWallet = () => program.run("return document.querySelector('.create-card .wallet-panel')?.innerText ?? '';");
  await program.until('Connect Wallet', () => inWallet().then((t) => t.includes('Connect Wallet')), 15000);
  await focusButton(program, '.create-card .wallet-panel button', 'Connect Wallet');
  await program.keys(ENTER);
  await program.until('the wallet paired', () => program.run("return document.querySelector('.create-card').innerText.includes('Connected: bitcoincash:q');"), 20000);
  const next = (f) => f.dialog === 'Create New Velm' && f.text !== 'Disconnect' && f.text !== 'Connect Wallet' && !f.where.startsWith('div');
  const afterConnect = await focusUntil(program, 'the focus past the wallet panel', next);
  assert.ok(next(afterConnect) && afterConnect.placeholder !== null, `the focus after Connect Wallet at ${scale}, on the next field: ${JSON.stringify(afterConnect)}`);
  await stays(program, 'the focus after Connect Wallet', (f) => f.text !== 'Disconnect' && f.dialog === 'Create New Velm');
  shot(program, 'long_connected');
  await focusButton(program, '.create-card .wallet-panel button', 'Disconnect');
  await program.keys(ENTER);
  await program.until('the wallet disconnected', () => inWallet().then((t) => t.includes('Connect Wallet')), 20000);
  const afterDisconnect = await focusUntil(program, 'the focus past the wallet panel', next);
  assert.ok(next(afterDisconnect), `the focus after Disconnect at ${scale}, never on Connect Wallet: ${JSON.stringify(afterDisconnect)}`);
  await stays(program, 'the focus after Disconnect', (f) => f.text !== 'Connect Wallet' && f.dialog === 'Create New Velm');
  shot(program, 'long_disconnected');
  // More Tabs through the step, then the draft given up.
  await program.keys(TAB.repeat(12));
  await program.keys(ESCAPE);
  await program.until('the question', () => dialogs(program).then((d) => d.includes('Discard this velm?')), 15000);
  const asked = await focusUntil(program, 'the focus in the question', (f) => f.dialog === 'Discard this velm?');
  if (asked.text !== 'Discard') await program.keys(TAB);
  await focusUntil(program, 'the focus on Discard', (f) => f.text === 'Discard');
  await program.keys(ENTER);
  await program.until('both dialogs closed', () => dialogs(program).then((d) => d.length === 0), 15000);
  const back = await focusUntil(program, 'the focus back on + New Velm', (f) => f.text === '+ New Velm');
  assert.equal(back.text, '+ New Velm', `the focus after a long Create's Discard at ${scale}: ${JSON.stringify(back)}`);
  await stays(program, 'the focus on + New Velm after Discard', (f) => f.text === '+ New Velm' && f.velm === null);
  shot(program, 'long_discarded');
}

/** "+ New Velm" and then "Cancel" pressed by the pointer: the focus back on "+ New Velm", ringed for the next key. */
async function ringAfterPress(program) {
  await pointerPress(program, '[role=tab]', 'Dashboard');
  await pointerPress(program, '.dashboard-toolbar button', '+ New Velm');
  await program.until('the Create dialog', () => dialogs(program).then((d) => d.includes('Create New Velm')), 15000);
  await tap(program, '.create-card button', 'Cancel');
  await program.until('the dialog closed', () => dialogs(program).then((d) => d.length === 0), 15000);
  const back = await focusUntil(program, 'the focus back on + New Velm', (f) => f.text === '+ New Velm');
  assert.equal(back.text, '+ New Velm', `the focus after Cancel by the pointer at ${scale}: ${JSON.stringify(back)}`);
  const ring = await program.run(`const el = document.activeElement; const s = getComputedStyle(el);
    return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), moved: el.hasAttribute('data-focus-moved'), visible: el.matches(':focus-visible'), windowFocus: document.hasFocus() };`);
  assert.ok(ring.style !== 'none' && ring.width > 0, `the ring on + New Velm after a press at ${scale}: ${JSON.stringify(ring)}`);
  console.log(`the ring after a press at ${scale}: ${JSON.stringify(ring)}`);
  await program.painted();
  shot(program, 'ring_after_press');
}

/** The velm id readable whole in the chat header's title. */
async function wholeIds(program) {
  await pickIn(program, 'Chat', NOVA);
  await program.until("Nova's whole id in the chat header", () => program.count(`.chat-header-value[title="${NOVA}"]`).then((n) => n > 0), 15000);
}

/** "Ask AI" on Nova's pending introduction by Enter: the focus on the advice, never on "Accept". */
async function askAi(program) {
  await pickIn(program, 'Relationships', NOVA);
  await program.waitForText('Best Friend (1)', 15000);
  await program.waitForText('Orion (v-orion-...)', 15000);
  const names = await program.run("return [...document.querySelectorAll('.rel-card-name')].map((e) => [e.innerText.trim(), e.title]);");
  const orion = names.find(([text]) => text.startsWith('Orion'));
  assert.ok(orion && orion[1] === 'v-orion-2b8e4d10', `Orion's whole id on its card at ${scale}: ${JSON.stringify(names)}`);
  await pointerPress(program, 'button', '🔗 Connect');
  await pointerPress(program, 'button', 'Pending (1)');
  await focusButton(program, '.rel-connect-card button', 'Ask AI');
  await program.keys(ENTER);
  await program.waitForText('AI: Accept', 20000);
  const advised = (f) => f.text.startsWith('AI:') || f.text === 'Thinking...';
  const at = await focusUntil(program, 'the focus on the advice', (f) => f.text.startsWith('AI:'));
  assert.ok(advised(at), `the focus after Ask AI at ${scale}, never on Accept: ${JSON.stringify(at)}`);
  await stays(program, 'the focus on the advice', (f) => f.text !== 'Accept' && f.text !== 'Reject');
  shot(program, 'ask_ai');
  // The next Tab goes on from there.
  await program.keys(TAB);
  assert.notEqual((await focus(program)).where, 'body', 'the Tab after the advice');
}

/** The header's user and the velms listed for an account other than the demo's. */
async function ownWorld(program, user) {
  await program.until(`${user} in the header`, () => program.run('return document.body.innerText;').then((t) => t.includes(user)), 20000);
  await program.until('the velm list read', () => program.run("return /VELMS \\(\\d+ loaded\\)|Create your first|No velms/i.test(document.body.innerText);"), 20000);
  const seen = await program.run("return { cards: document.querySelectorAll('.velm-card-frame').length, text: document.body.innerText };");
  assert.equal(seen.cards, 0, `${user} is shown no velm of the demo's at ${scale}`);
  assert.ok(!/Creator: demo/.test(seen.text) && !seen.text.includes('VELMS (3 loaded)'), `${user} is shown none of the demo's velms`);
}

/** The last Settings section opened by the pointer: scrolled into the window, its head and its body's start shown. */
async function lastSectionShown(program) {
  await pointerPress(program, '[role=tab]', 'Settings');
  await program.tabShown('Settings');
  const last = await program.until('the sections', () => program.run("return [...document.querySelectorAll('[data-section]')].at(-1)?.getAttribute('data-section') ?? false;"), 15000);
  await program.run(`const h = document.querySelector('[data-section="${last}"] .settings-section-head'); h.scrollIntoView({ block: 'end' });`);
  await sleep(300);
  const head = (await program.read(`[data-section="${last}"] .settings-section-head`)).trim();
  await pointerPress(program, `[data-section="${last}"] .settings-section-head`, head);
  const seen = await program.until(`${last} opened in view`, () => program.run(`
    const s = document.querySelector('[data-section="${last}"]');
    const body = s.querySelector('.settings-section-body');
    if (!body) return false;
    const h = s.querySelector('.settings-section-head').getBoundingClientRect();
    const b = body.getBoundingClientRect();
    const shown = h.top >= 0 && b.top + Math.min(b.height, 120) <= innerHeight;
    return shown ? { head: h.top, body: b.top, height: innerHeight } : false;`), 5000).catch(() => false);
  shot(program, 'settings_last');
  assert.ok(seen, `the section ${last} opened in view at ${scale}`);
}

async function newcomer(program) {
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
  await windowAt(program, 1280, 720);
  await program.type('input[placeholder="Enter your username"]', 'alice');
  await program.type('input[placeholder="Enter your master password"]', 'alicepw1');
  await pointerPress(program, 'button', 'Sign In');
  await program.until('signed in', () => program.screenName().then((s) => s !== 'LoginScreen'), 20000);
  await ownWorld(program, 'alice');
  shot(program, 'alice');
  await pointerPress(program, 'button', 'Logout');
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 20000);
  await focusButton(program, 'button', 'Create New Account');
  await program.keys(ENTER);
  await program.waitForText('Welcome to Velms AI', 15000);
  const first = await focusUntil(program, "the focus on the wizard's first control", (f) => f.text === 'Get Started →');
  assert.equal(first.text, 'Get Started →', `the wizard's first focus at ${scale}: ${JSON.stringify(first)}`);
  shot(program, 'wizard_first');
  await program.keys(ENTER);
  await program.waitForText('Create Account', 15000);
  await program.type('input[placeholder="Enter a username"]', 'newbie');
  await program.type('input[placeholder="Enter a strong password"]', 'Sup3r secret!');
  await program.type('input[placeholder="Confirm your password"]', 'Sup3r secret!');
  await tap(program, 'button', 'Create Account →');
  await program.waitForText('AI Provider Setup', 20000);
  await program.until('a way on', () => program.run("return [...document.querySelectorAll('button')].some((b) => /^Skip/.test(b.innerText.trim()));"), 15000);
  const skip = await program.run("return [...document.querySelectorAll('button')].find((b) => /^Skip/.test(b.innerText.trim())).innerText.trim();");
  await tap(program, 'button', skip);
  await program.waitForText('Pinata IPFS Setup', 15000);
  await program.type('input[placeholder^="eyJ"]', 'eyJ' + 'x'.repeat(60));
  await program.waitForText('Valid JWT format', 15000);
  await tap(program, 'button', 'Continue →');
  await program.waitForText("You're All Set!", 15000);
  await tap(program, 'button', 'Get Started →');
  await ownWorld(program, 'newbie');
  shot(program, 'newbie');
}

const args = { driverExe, velmsExe, fakeBackend, scale };
// A scenario ends its process (runScenario): one part a run.
if (part === 'dialogs') {
  const { demoEnv, services } = await startDemo('velms-demo-focus-back-');
  // A Game Chat line takes a while to be said: the next one is entered meanwhile.
  const streams = JSON.parse(readFileSync(demoEnv.FAKE_BACKEND_STREAMS, 'utf8'));
  writeFileSync(demoEnv.FAKE_BACKEND_STREAMS, JSON.stringify({ ...streams, 'add-game-chat': [{ stream: 'noop', delay_ms: 1500 }] }));
  await runScenario(
    `the focus back where a dialog was opened at ${scale}`,
    // The program's own id, for the window's close.
    { ...demoProgram(args, demoEnv, services), recordExit: true },
    keepingFailure(shot, async (program) => {
      await signedInAt(program, 1280, 720, { loaded: LOADED, username: 'demo', password: PASSWORD });
      await createDiscard(program);
      await gameChat(program);
      await pointerPress(program, '[role=tab]', 'Dashboard');
      await exitEscape(program);
    }, () => services.close()),
    240000,
  );
} else if (part === 'mint') {
  const { demoEnv, services } = await startDemo('velms-demo-focus-mint-');
  await runScenario(
    `the focus on the new velm after a mint at ${scale}`,
    demoProgram(args, demoEnv, services),
    keepingFailure(shot, async (program) => {
      await signedInAt(program, 1280, 720, { loaded: LOADED, username: 'demo', password: PASSWORD });
      await mintDone(program);
    }, () => services.close()),
    240000,
  );
} else if (part === 'long') {
  const { demoEnv, services } = await startDemo('velms-demo-focus-long-');
  await runScenario(
    `the focus after a long Create and an answered act at ${scale}`,
    demoProgram(args, demoEnv, services),
    keepingFailure(shot, async (program) => {
      await signedInAt(program, 1280, 720, { loaded: LOADED, username: 'demo', password: PASSWORD });
      await sweepEscape(program);
      await longCreate(program);
      await askAi(program);
      await wholeIds(program);
      await lastSectionShown(program);
      await ringAfterPress(program);
    }, () => services.close()),
    240000,
  );
} else if (part === 'newcomer') {
  const { demoEnv, services } = await startDemo('velms-demo-focus-newcomer-');
  await runScenario(
    `a newcomer's own world and the wizard's first focus at ${scale}`,
    demoProgram(args, demoEnv, services),
    keepingFailure(shot, newcomer, () => services.close()),
    240000,
  );
} else {
  const { demoEnv, services } = await startDemo('velms-demo-focus-lock-');
  await runScenario(
    `the focus back where it was after an unlock at ${scale}`,
    demoProgram(args, demoEnv, services),
    keepingFailure(shot, async (program) => {
      await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
      // An auto-lock of 3 seconds, set before the session store is made (a reload reads it).
      await program.run("localStorage.setItem('velms-autolock-settings', JSON.stringify({autoLockEnabled: true, autoLockTimeout: 0.05})); window.__beforeReload = true; location.reload();");
      await program.until('the reloaded sign-in screen', () =>
        program.run("return !window.__beforeReload && document.readyState === 'complete' && document.querySelector('[data-screen]')?.getAttribute('data-screen') === 'LoginScreen';"), 30000);
      await signedInAt(program, 1280, 720, { loaded: LOADED, username: 'demo', password: PASSWORD });
      await unlock(program);
    }, () => services.close()),
    180000,
  );
}
