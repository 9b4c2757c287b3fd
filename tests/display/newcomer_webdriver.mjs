// What a newcomer's hands meet in the demo, in the development program on the demo's data
// (demo-data.mjs) with its services, through the harness (harness.mjs):
//   node newcomer_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5), every
// click the X server's pointer (screen_pointer.mjs), every key the X server's or WebDriver's:
// - a draft belongs to its velm: a text typed to Lyra is not in Orion's box, Enter there sends
//   nothing, and Lyra's box holds it again;
// - no key lost after a send: "msg1", Enter, then "qrstuv" at 60 ms a key while Orion's reply comes
//   (held 1.5 s): the box keeps the focus and holds "qrstuv", sent by the next Enter;
// - each velm's peer view is its own: Nova's conversation with Vega (the focus kept after "Start
//   Conversation"), Orion's view without it, and back on Nova a line goes into Nova's conversation as Nova;
// - the focus after a Game Chat send (by the pointer and by Enter), "⚓ Anchor to Chain", "Accept"
//   on a pending connection, and a rejected spend once its outcome line has gone (10 s): never on
//   the page. Screenshots of each.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pickIn, runSignedInDemo, startDemo } from './demo_steps.mjs';
import { focusScript, sleep } from './harness.mjs';
import { pointer, pointerPress, xdotool } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demoEnv, services } = await startDemo('velms-demo-newcomer-');
// Orion's answers take a while, as a model's do.
const streams = JSON.parse(readFileSync(demoEnv.FAKE_BACKEND_STREAMS, 'utf8'));
writeFileSync(demoEnv.FAKE_BACKEND_STREAMS, JSON.stringify({ ...streams, 'send-message': [{ stream: 'noop', delay_ms: 1500 }] }));

const PASSWORD = 'any password';
const NOVA = 'v-nova-7f3a91c2';
const ORION = 'v-orion-2b8e4d10';
const LYRA = 'v-lyra-9c0d5e77';
const ENTER = '\uE007';
const BOX = '.chat-view:not(.is-hidden) textarea.chat-input';
const PEER = '.p2p-view:not([aria-hidden])';
const shot = (program, name) => program.screenshot(join(shots, `newcomer_${scale}_${name}.png`));

// What holds the focus.
const FOCUS = focusScript(`
    text: (el.innerText || '').trim(),
    inPeer: !!el.closest('.p2p-view'),
    pending: !!el.closest('[data-section="pending"]'),
`);
const focus = (program) => program.run(FOCUS);
/** The focus once `wanted` holds of it (polled, a generous bound); else what holds it, for the message. */
const focusUntil = (program, what, wanted, limitMs = 15000) =>
  program.until(what, () => focus(program).then((f) => (wanted(f) ? f : false)), limitMs).catch(() => focus(program));
/** The focus stays off the page for a while after an act (a change that comes late takes it otherwise). */
async function neverOnPage(program, what, ms = 2500) {
  for (const end = Date.now() + ms; Date.now() < end; ) {
    const f = await focus(program);
    if (f.where === 'body') console.log('where the focus went:', JSON.stringify(await program.run('return window.__focusTrail ?? [];')));
    assert.notEqual(f.where, 'body', `the focus fell to the page ${what} at ${scale}`);
    await sleep(150);
  }
  return focus(program);
}
const sent = (program, command) => program.backendLog().filter((l) => l.command === command);
const boxValue = (program) => program.run(`return document.querySelector('${BOX}')?.value ?? null;`);
const placeholder = (program) => program.run(`return document.querySelector('${BOX}')?.placeholder ?? null;`);

async function drafts(program) {
  await pickIn(program, 'Chat', LYRA);
  await program.until("Lyra's box", () => placeholder(program).then((p) => p === 'Message Lyra...'), 15000);
  await pointer(program, BOX);
  await program.keys('secret plan for Lyra only');
  await pickIn(program, 'Chat', ORION);
  await program.until("Orion's box", () => placeholder(program).then((p) => p === 'Message Orion...'), 15000);
  assert.equal(await boxValue(program), '', `Lyra's draft in Orion's box at ${scale}`);
  await pointer(program, BOX);
  await program.keys(ENTER);
  await program.painted();
  const sends = () => sent(program, 'send-message').concat(sent(program, 'send-message-streaming'));
  assert.deepEqual(sends(), [], 'a send with nothing typed');
  shot(program, 'orion_draft_empty');
  await pickIn(program, 'Chat', LYRA);
  await program.until("Lyra's draft back", () => boxValue(program).then((v) => v === 'secret plan for Lyra only'), 15000);
  assert.deepEqual(sends(), [], 'a send with nothing typed, also a while later');
  shot(program, 'lyra_draft_back');
}

async function keysAfterSend(program) {
  await pickIn(program, 'Chat', ORION);
  await program.until("Orion's box", () => placeholder(program).then((p) => p === 'Message Orion...'), 15000);
  await pointer(program, BOX);
  await program.keys('msg1' + ENTER);
  const t0 = Date.now();
  for (const key of 'qrstuv') {
    xdotool('type', key);
    await sleep(60);
  }
  const typedIn = Date.now() - t0;
  const replies = () => program.run("return [...document.querySelectorAll('.chat-view:not(.is-hidden) .chat-row.is-velm')].filter((r) => r.innerText.includes('Hello from the demo')).length;");
  const repliedAt = await program.until("Orion's reply", () => replies().then((n) => n > 0 && Date.now() - t0), 20000);
  assert.ok(repliedAt > typedIn, `the reply came before the keys were typed (${repliedAt} ms, typed in ${typedIn} ms)`);
  console.log(`typed in ${typedIn} ms, the reply after ${repliedAt} ms`);
  // The last key may still be on its way through the X server when the reply shows.
  await program.until('every key in the box', () => boxValue(program).then((v) => v.length >= 6), 5000).catch(() => undefined);
  const f = await focus(program);
  assert.deepEqual([f.placeholder, f.value], ['Message Orion...', 'qrstuv'], `the keys typed while the reply came at ${scale}: ${f.where}`);
  const turns = sent(program, 'send-message');
  assert.equal(turns.length, 1, 'one turn sent');
  assert.ok(turns[0].args.includes(ORION) && turns[0].args.includes('msg1'), JSON.stringify(turns[0].args));
  shot(program, 'keys_kept');
  // Once the turn has ended (Send free again), Enter sends what was typed meanwhile.
  await program.until('Send free', () => program.run("return [...document.querySelectorAll('.chat-view:not(.is-hidden) .chat-input-row button')].find((b) => b.innerText.trim() === 'Send')?.disabled === false;"), 15000);
  await program.keys(ENTER);
  await program.until('the second turn', () => sent(program, 'send-message').length === 2, 10000);
  assert.ok(sent(program, 'send-message')[1].args.includes('qrstuv'));
  await program.until("Orion's second reply", () => replies().then((n) => n > 1), 20000);
}

async function peers(program) {
  await pickIn(program, 'Chat', NOVA);
  await pointerPress(program, '.chat-mode-button', 'P2P Network');
  await program.until("Nova's peer view", () => program.count(`${PEER}[data-owner="${NOVA}"]`).then((n) => n === 1), 15000);
  await pointerPress(program, `${PEER} .p2p-invite button`, 'Vega');
  await pointer(program, `${PEER} .p2p-input textarea`);
  await program.keys('Hello Vega');
  await pointerPress(program, `${PEER} button`, 'Start Conversation');
  const started = await focusUntil(program, 'the focus after Start Conversation', (f) => f.inPeer && f.placeholder !== null);
  assert.ok(started.inPeer && started.placeholder !== null, `the focus after Start Conversation at ${scale}: ${started.where}`);
  await neverOnPage(program, 'after Start Conversation');
  await program.until("Nova's first turn", () => program.count(`${PEER} .p2p-turn`).then((n) => n >= 2), 20000);
  shot(program, 'nova_peer');

  await pickIn(program, 'Chat', ORION);
  await program.until("Orion's own peer view", () => program.count(`${PEER}[data-owner="${ORION}"]`).then((n) => n === 1), 15000);
  assert.equal(await program.count(`${PEER} .p2p-turn`), 0, "Nova's turns in Orion's view");
  assert.ok((await program.run(`return document.querySelector('${PEER}').innerText;`)).includes('Orion'));
  assert.equal(await program.count(`${PEER} button.p2p-send`), 1);
  assert.equal(await program.run(`return document.querySelector('${PEER} button.p2p-send').innerText.trim();`), 'Start Conversation');
  shot(program, 'orion_peer');

  await pickIn(program, 'Chat', NOVA);
  await program.until("Nova's conversation again", () => program.count(`${PEER}[data-owner="${NOVA}"] .p2p-turn`).then((n) => n >= 2), 15000);
  await pointer(program, `${PEER} .p2p-input textarea`);
  await program.keys('Say hello from me too' + ENTER);
  await program.until('the line sent', () => sent(program, 'send-p2p-user-message').length === 1, 15000);
  const args = sent(program, 'send-p2p-user-message')[0].args;
  const after = (flag) => args[args.indexOf(flag) + 1];
  // The demo names each conversation by its session, made with the peers it was made with: Nova's
  // with Vega (Orion started none).
  assert.match(after('--conversation-id'), /^conv-demo-\d+-c-vega/, JSON.stringify(args));
  assert.equal(after('--local-velm-ids'), NOVA, JSON.stringify(args));
  await pointerPress(program, '.chat-mode-button', 'Local');
}

async function gameChat(program) {
  await pickIn(program, 'Games', NOVA);
  await pointerPress(program, 'button', 'Start Game');
  const input = '.chess-chat-input input';
  await program.find(input);
  await pointer(program, input);
  await program.keys('good luck');
  await pointerPress(program, '.chess-chat-input button', 'Send');
  const pressed = await focusUntil(program, 'the focus after Send in the Game Chat', (f) => f.placeholder === 'Trash talk...');
  assert.equal(pressed.placeholder, 'Trash talk...', `the focus after a Game Chat send by the pointer at ${scale}: ${pressed.where}`);
  await program.keys('have fun' + ENTER);
  await program.until('both lines said', () => sent(program, 'add-game-chat').length >= 2, 15000);
  const typed = await neverOnPage(program, 'after a Game Chat send by Enter');
  assert.equal(typed.placeholder, 'Trash talk...', `the focus after a Game Chat send by Enter at ${scale}: ${typed.where}`);
  shot(program, 'game_chat');
}

async function anchor(program) {
  await pickIn(program, 'Blocks', ORION);
  const short = '[data-card="short"]';
  await program.until("Orion's short-term memory", () => program.run('return document.querySelector(arguments[0])?.innerText ?? "";', [short]).then((t) => t.includes('block')), 20000);
  if ((await program.count(`${short} button`)) === 0 || !(await program.run("return document.body.innerText.includes('⚓ Anchor Session');"))) await pointer(program, `${short} > .bb-card-head`);
  await pointerPress(program, 'button', '⚓ Anchor Session');
  await program.find('[role=dialog][aria-label="Anchor Session"]');
  await pointerPress(program, '[role=dialog] button', '⚓ Anchor to Chain');
  await program.until('the session anchored', () => sent(program, 'anchor-session').length === 1, 15000);
  const f = await neverOnPage(program, 'after Anchor to Chain', 3000);
  console.log(`the focus after Anchor to Chain at ${scale}: ${f.where}`);
  shot(program, 'anchored');
}

async function accept(program) {
  await pickIn(program, 'Relationships', NOVA);
  await pointerPress(program, 'button', '🔗 Connect');
  await pointerPress(program, 'button', 'Pending (1)');
  await program.waitForText('Deneb', 15000);
  await pointerPress(program, '.rel-connect-side button', 'Accept');
  await program.until('the introduction accepted', () => sent(program, 'accept-introduction').length === 1, 15000);
  const f = await neverOnPage(program, 'after Accept');
  console.log(`the focus after Accept at ${scale}: ${f.where}`);
  shot(program, 'accepted');
}

async function rejectSpend(program) {
  await pickIn(program, 'Wallets', NOVA);
  const reject = '[data-section="pending"] .wallets-pending-row button.wallets-small-button:last-child';
  await program.find(reject);
  // By the keyboard: the focus on the reject button, then Enter.
  await program.run('document.querySelector(arguments[0]).focus();', [reject]);
  await program.keys(ENTER);
  await program.until('the spend rejected', () => sent(program, 'reject-wallet-tx').length === 1, 15000);
  const told = await focusUntil(program, 'the focus on the outcome', (f) => f.pending, 10000);
  assert.ok(told.pending, `the focus after Reject at ${scale}: ${told.where}`);
  shot(program, 'rejected');
  // The outcome line goes after 10 s (with it the pending box, which has no spend left): the focus
  // goes to the nearest control that lasted.
  await program.until('the outcome line gone', () => program.count('[data-section="pending"] [data-spend-outcome]').then((n) => n === 0), 20000);
  const after = await neverOnPage(program, 'once the outcome line went', 1500);
  console.log(`the focus once the outcome line went at ${scale}: ${after.where}`);
  shot(program, 'outcome_gone');
}

await runSignedInDemo(`what a newcomer's hands meet at ${scale}`, { driverExe, velmsExe, fakeBackend, scale }, demoEnv, services, { shot, password: PASSWORD, limitMs: 280000 }, async (program) => {
  // The focus's last moves, told where the focus fell to the page.
  await program.run(`window.__focusTrail = [];
    const name = (el) => el && el !== document.body ? el.tagName + ':' + (el.innerText || el.placeholder || '').trim().slice(0, 30) + (el.isConnected ? '' : ' (gone)') : 'body';
    for (const type of ['focusin', 'focusout']) document.addEventListener(type, (e) => { window.__focusTrail.push(Math.round(performance.now()) + ' ' + type + ' ' + name(e.target)); window.__focusTrail.splice(0, window.__focusTrail.length - 12); }, true);`);
  await drafts(program);
  await keysAfterSend(program);
  await peers(program);
  await gameChat(program);
  await anchor(program);
  await accept(program);
  await rejectSpend(program);
});
