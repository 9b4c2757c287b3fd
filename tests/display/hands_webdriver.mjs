// The focus where the hands are and the chat's emoji picker in reach, in a 1280x720 window at the
// desktop's normal text size and at 1.5 times it (GDK_DPI_SCALE=1.5), through the harness
// (harness.mjs) against the fake backend:
//   node hands_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// A refused sign-in ("Incorrect password") leaves the focus on the password with its text
// selected, so the keys typed next replace it, and Enter signs in; after the sign-in the focus is
// inside the opened Dashboard tab (or the roster), never on the page body. The chat's emoji picker
// opens with its search field and its list inside the window, takes typed keys, and Escape closes
// it with the focus back on its button. Every click is the X server's pointer (screen_pointer.mjs).
// Then each act ends with the focus where the hands are: the tab bar is one Tab stop whose arrow
// keys move along it (Enter and Space open); after a chat message and a group message is sent (the
// box usable meanwhile, only Send waits for the answer) the box has it; the emoji picker opened by Enter has it in
// its search, and a pick by Enter or by the pointer closes the picker with it in the box; Start
// Game puts it on the board, one Tab stop whose squares the arrows reach by name and on which Enter
// picks a pawn up and drops it; Resign leaves it on the finished game, and the set-up card that
// follows has it on "Start Game". Screenshots of each.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { keepingFailure } from './demo_steps.mjs';
import { adaProgram, focusScript, runScenario, velm } from './harness.mjs';
import { pointer, pointerPress, windowAt, xdotool } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const KEY = { tab: '\uE004', enter: '\uE007', escape: '\uE00C', left: '\uE012', up: '\uE013', right: '\uE014', down: '\uE015', home: '\uE011', end: '\uE010', shift: '\uE008' };
const shot = (program, name) => program.screenshot(join(shots, `hands_${scale}_${name}.png`));

// The first sign-in is refused as the backend refuses a wrong password, the next one succeeds.
const scratch = mkdtempSync(join(tmpdir(), 'velms-hands-'));
const sequences = join(scratch, 'sequences.json');
writeFileSync(
  sequences,
  JSON.stringify({
    authenticate: [
      { success: false, error: 'Incorrect password' },
      { success: true, user_id: 'ada', data_dir: '/data/ada' },
    ],
  }),
);
// The answers take a while, as a model's do: Send waits for them meanwhile.
const streams = join(scratch, 'streams.json');
writeFileSync(
  streams,
  JSON.stringify({
    'send-message': [{ stream: 'noop', delay_ms: 1500 }],
    'start-multi-velm-conversation': [{ stream: 'noop', delay_ms: 1500 }],
  }),
);
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

const NOVA = velm('v-nova', 'Nova', { creator: 'ada', voice_model: 'kokoro:af_nova', home_blockchain: 'bitcoincash', birth_timestamp: 1767323045 });
const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { FAKE_BACKEND_SEQUENCES: sequences, FAKE_BACKEND_STREAMS: streams, ...(scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {}) },
  results: {
    'list-velms': [NOVA, velm('v-orion', 'Orion'), velm('v-vega', 'Vega')],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
    'send-message': { success: true, response: 'Hello Ada, good to see you.' },
    'start-multi-velm-conversation': {
      conversation_id: 'conv-h',
      first_response: { speaker_id: 'v-orion', speaker_name: 'Orion', message: 'We are all here.', turn_number: 1, conversation_id: 'conv-h', timestamp: 1767225600, next_speaker_id: null },
    },
    'continue-multi-velm-conversation': null,
    'get-game-state': { success: true, has_active_game: false },
    'get-game-stats': { success: true, stats: { elo: 1250, wins: 3, losses: 1, draws: 0, total_games: 4, checkmate_wins: 1, total_xp_earned: 120 } },
    'start-game': { success: true, game_id: 'g-h', white_player: { type: 'human', name: 'Ada' }, black_player: { id: 'v-nova', type: 'velm', name: 'Nova' } },
    'make-move': { success: true, fen: 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1', move_number: 1, game_over: false },
    'request-velm-move': { success: false, error: 'Nova is thinking elsewhere' },
    'resign-game': { success: true },
    'end-game': { success: true },
  },
});

// What holds the focus: where it lies and, for a text field, its value and selection.
const FOCUS = focusScript(`
    selection: typeof el.selectionStart === 'number' ? [el.selectionStart, el.selectionEnd] : null,
    pane: el.closest('.tab-pane.is-current')?.dataset.pane ?? null,
    roster: !!el.closest('.roster'),
    title: el.title || null,
    role: el.getAttribute('role'),
    label: el.getAttribute('aria-label'),
    text: (el.innerText || '').trim(),
    classes: el.className || '',
    board: !!el.closest('.chess-board-square'),
    arena: !!el.closest('.chess-arena'),
`);
const focus = (program) => program.run(FOCUS);

// Where the element lies against the window: inside it whole, and whether its middle is on top.
const PLACED = `
  const e = document.querySelector(arguments[0]);
  if (!e) return null;
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {
    box: [r.left, r.top, r.right, r.bottom].map(Math.round),
    view: [window.innerWidth, window.innerHeight],
    inside: r.top >= -1 && r.left >= -1 && r.bottom <= window.innerHeight + 1 && r.right <= window.innerWidth + 1 && r.height > 0,
    onTop: !!hit && (e === hit || e.contains(hit)),
  };`;
const placed = (program, css) => program.run(PLACED, [css]);

async function signIn(program) {
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
  const size = await windowAt(program, 1280, 720);
  console.log(`window 1280x720: ${size.inner.join('x')} CSS pixels, zoom ${size.zoom.toFixed(2)}`);
  await program.type('input[placeholder="Enter your username"]', 'ada');
  await program.type('input[placeholder="Enter your master password"]', 'wrong');
  await pointerPress(program, 'button', 'Sign In');
  await program.waitForText('Incorrect password', 20000);

  // Refused: the password field holds the focus with its whole text selected.
  const refused = await program
    .until('the focus on the password', () => focus(program).then((f) => (f.placeholder === 'Enter your master password' ? f : false)), 10000)
    .catch(async () => focus(program));
  assert.equal(refused.placeholder, 'Enter your master password', `the focus after "Incorrect password" at ${scale}: ${refused.where}`);
  assert.deepEqual([refused.value, refused.selection], ['wrong', [0, 5]], `the password's text selected at ${scale}`);
  shot(program, 'refused');

  // The keys typed next replace the password; Enter signs in.
  await program.keys('secret' + KEY.enter);
  await program.until('the signed-in frame', () => program.run("return !!document.querySelector('.frame');"), 20000);
  await program.waitForText('VELMS (3 loaded)', 20000);
  const calls = program.backendLog().filter((l) => l.command === 'authenticate');
  assert.deepEqual(calls.map((l) => l.secrets?.password), ['wrong', 'secret'], 'the second sign-in sent the retyped password');

  // Signed in: the focus is inside the opened tab (the Dashboard), or on the roster.
  const opened = await program
    .until('the focus in the opened tab', () => focus(program).then((f) => (f.pane === 'velms' || f.roster ? f : false)), 15000)
    .catch(async () => focus(program));
  assert.ok(opened.pane === 'velms' || opened.roster, `the focus after signing in at ${scale}: ${opened.where}`);
  console.log(`focus after signing in at ${scale}: ${opened.where}`);
  // The next Tab stays in the frame's controls: it does not start over from the window's top.
  await program.keys(KEY.tab);
  const next = await focus(program);
  assert.notEqual(next.where, 'body', `Tab after signing in at ${scale}`);
  shot(program, 'signed_in');
}

async function emoji(program) {
  await pointerPress(program, '[role=tab]', 'Chat');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.waitForText('Start a conversation with Nova', 15000);
  await pointer(program, '.chat-view:not(.is-hidden) [title="Insert emoji"]');
  await program.until('the emoji picker', () => program.count('.emoji-picker .emoji-search').then((n) => n === 1), 10000);
  // It has been placed (it is measured unseen first).
  await program.until('the picker shown', () => program.run("return getComputedStyle(document.querySelector('.emoji-popover')).visibility === 'visible';"), 5000);
  for (const [what, css] of [['its search field', '.emoji-search'], ['its list', '.emoji-grid'], ['the picker', '.emoji-picker']]) {
    const at = await placed(program, css);
    assert.ok(at && at.inside, `${what} inside the window at ${scale}: ${JSON.stringify(at)}`);
    if (css !== '.emoji-picker') assert.ok(at.onTop, `${what} uncovered at ${scale}: ${JSON.stringify(at)}`);
  }
  const list = await placed(program, '.emoji-grid');
  assert.ok(list.box[3] - list.box[1] >= 100, `the list shows rows at ${scale}: ${JSON.stringify(list)}`);
  console.log(`emoji picker at ${scale}: ${JSON.stringify(await placed(program, '.emoji-picker'))}`);
  shot(program, 'emoji_open');

  // Typed into: the pointer on the search field, then keys.
  await pointer(program, '.emoji-search');
  await program.keys('rocket');
  await program.until('one emoji found', () => program.count('.emoji-grid .emoji-cell').then((n) => n === 1), 5000);
  assert.equal(await program.run("return document.querySelector('.emoji-search').value;"), 'rocket');
  shot(program, 'emoji_search');

  // Escape closes it; the focus is back on its button.
  await program.keys(KEY.escape);
  await program.until('the picker closed', () => program.count('.emoji-picker').then((n) => n === 0), 5000);
  const back = await focus(program);
  assert.equal(back.title, 'Insert emoji', `the focus after Escape at ${scale}: ${back.where}`);
  // The chat is still open (Escape went no further).
  await program.waitForText('Start a conversation with Nova', 5000);
  shot(program, 'emoji_closed');
}

/** The focus once `wanted` holds of it (a generous bound, polled); else what holds it, for the message. */
async function focusUntil(program, what, wanted, limitMs = 20000) {
  return program
    .until(what, () => focus(program).then((f) => (wanted(f) ? f : false)), limitMs)
    .catch(async () => focus(program));
}

/** Shift+Tab, as one chord. */
async function shiftTab(program) {
  const actions = [{ type: 'keyDown', value: KEY.shift }, { type: 'keyDown', value: KEY.tab }, { type: 'keyUp', value: KEY.tab }, { type: 'keyUp', value: KEY.shift }];
  await program.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await program.session('DELETE', '/actions').catch(() => {});
}

const currentPane = (program) => program.run("return document.querySelector('.tab-pane.is-current')?.dataset.pane ?? null;");
const BOX = '.chat-view:not(.is-hidden) textarea.chat-input';

async function tabKeys(program) {
  // One Tab stop: only the current tab is in the Tab order.
  const stops = await program.run("return [...document.querySelectorAll('[role=tab]')].filter((t) => t.tabIndex >= 0).map((t) => t.innerText.trim());");
  assert.deepEqual(stops, ['Chat'], `the tab bar's Tab stops at ${scale}`);
  await pointerPress(program, '[role=tab]', 'Chat');
  await program.until('the Chat tab open', () => currentPane(program).then((p) => p === 'dashboard'), 10000);
  const pressed = await focusUntil(program, 'the focus on the Chat tab', (f) => f.role === 'tab' && f.text === 'Chat', 5000);
  assert.equal(pressed.role, 'tab', `the focus after a press on the Chat tab at ${scale}: ${pressed.where}`);
  for (const [key, to] of [[KEY.right, 'Blocks'], [KEY.left, 'Chat'], [KEY.home, 'Dashboard'], [KEY.left, 'Settings'], [KEY.right, 'Dashboard'], [KEY.end, 'Settings'], [KEY.home, 'Dashboard'], [KEY.right, 'Chat'], [KEY.right, 'Blocks']]) {
    await program.keys(key);
    const f = await focus(program);
    assert.deepEqual([f.role, f.text], ['tab', to], `the focus after an arrow key at ${scale}: ${f.where}`);
  }
  // The arrows moved the focus only; Enter opens the focused tab, Space another.
  assert.equal(await currentPane(program), 'dashboard', 'an arrow key opened a tab');
  await program.keys(KEY.enter);
  await program.until('Blocks open by Enter', () => currentPane(program).then((p) => p === 'blocks'), 10000);
  await program.keys(KEY.left);
  await program.keys(' ');
  await program.until('Chat open by Space', () => currentPane(program).then((p) => p === 'dashboard'), 10000);
  shot(program, 'tabs_keys');
  // Tab leaves the bar at once.
  await program.keys(KEY.tab);
  assert.notEqual((await focus(program)).role, 'tab', `Tab stayed in the tab bar at ${scale}`);
}

async function chatActs(program) {
  // A message sent by Enter: the box stays usable and keeps the focus while the answer is awaited
  // (only Send waits), and after it. (Nova is still open from the picker's steps: a press on it would close it.)
  await program.waitForText('Start a conversation with Nova', 15000);
  await pointer(program, BOX);
  await program.keys('Hello there' + KEY.enter);
  await program.until('Send waiting for the answer', () => program.run("return [...document.querySelectorAll('.chat-view:not(.is-hidden) .chat-input-row button')].find((b) => b.innerText.trim() === 'Send')?.disabled === true;"), 10000);
  const meanwhile = await focus(program);
  assert.deepEqual([meanwhile.placeholder, await program.run(`return document.querySelector('${BOX}').disabled;`)], ['Message Nova...', false], `the box while the answer is awaited at ${scale}: ${meanwhile.where}`);
  await program.waitForText('Hello Ada, good to see you.', 20000);
  const afterSend = await focusUntil(program, 'the focus in the box after the answer', (f) => f.placeholder === 'Message Nova...');
  assert.equal(afterSend.placeholder, 'Message Nova...', `the focus after a sent message at ${scale}: ${afterSend.where}`);
  shot(program, 'chat_sent');
  // The next keys go into the box.
  await program.keys('and');
  assert.equal(await program.run(`return document.querySelector('${BOX}').value;`), 'and');

  // The emoji picker opened by Enter: the focus in its search, which takes the typed keys; its emoji one
  // Tab stop moved along by the arrow keys; Enter on
  // a found emoji puts it in the box, closes the picker and gives the box the focus.
  await shiftTab(program);
  const button = await focus(program);
  assert.equal(button.title, 'Insert emoji', `Shift+Tab from the box at ${scale}: ${button.where}`);
  await program.keys(KEY.enter);
  await program.until('the emoji picker', () => program.count('.emoji-picker .emoji-search').then((n) => n === 1), 10000);
  const search = await focusUntil(program, 'the focus in the emoji search', (f) => f.placeholder === 'Search emoji...', 10000);
  assert.equal(search.placeholder, 'Search emoji...', `the focus in the picker opened by Enter at ${scale}: ${search.where}`);
  // The emoji are one Tab stop, a grid the arrow keys move along: Tab into it, Right and Down, Tab
  // out of it; Shift+Tab comes back to the emoji reached, and again to the search.
  const cellAt = () => program.run("const cells = [...document.querySelectorAll('.emoji-grid .emoji-cell')]; return cells.indexOf(document.activeElement);");
  const columns = await program.run("return getComputedStyle(document.querySelector('.emoji-grid')).gridTemplateColumns.split(' ').length;");
  await program.keys(KEY.tab);
  assert.equal(await cellAt(), 0, `Tab from the search onto the first emoji at ${scale}`);
  await program.keys(KEY.right + KEY.down);
  assert.equal(await cellAt(), 1 + columns, `Right and Down in the emoji grid at ${scale}`);
  await program.keys(KEY.tab);
  assert.equal(await cellAt(), -1, `one Tab leaves the emoji grid at ${scale}`);
  await shiftTab(program);
  assert.equal(await cellAt(), 1 + columns, `Shift+Tab back onto the emoji reached at ${scale}`);
  await shiftTab(program);
  assert.equal((await focus(program)).placeholder, 'Search emoji...', `Shift+Tab back to the search at ${scale}`);
  await program.keys('rocket');
  await program.until('one emoji found', () => program.count('.emoji-grid .emoji-cell').then((n) => n === 1), 5000);
  shot(program, 'emoji_by_keys');
  await program.keys(KEY.tab + KEY.enter);
  await program.until('the picker closed', () => program.count('.emoji-picker').then((n) => n === 0), 5000);
  const picked = await focusUntil(program, 'the focus in the box after the pick', (f) => f.placeholder === 'Message Nova...', 5000);
  assert.deepEqual([picked.placeholder, picked.value], ['Message Nova...', 'and🚀'], `after a pick by keys at ${scale}`);

  // The group chat: Orion added with Ctrl; the message sent, the box has the focus again.
  xdotool('keydown', 'ctrl');
  try {
    await pointer(program, '.roster [data-velm-id="v-orion"]');
  } finally {
    xdotool('keyup', 'ctrl');
  }
  await program.waitForText('Start a conversation with Nova & Orion', 15000);
  const groupBox = '[data-testid=group-chat] textarea.chat-input';
  await pointer(program, groupBox);
  // A pick by the pointer closes the picker with the focus in the box.
  await pointer(program, '[data-testid=group-chat] [title="Insert emoji"]');
  await program.until('the group picker', () => program.run("return getComputedStyle(document.querySelector('.emoji-popover')).visibility === 'visible';"), 10000);
  await program.keys('wave');
  await program.until('the wave found', () => program.count('.emoji-grid .emoji-cell').then((n) => n === 1), 5000);
  await pointer(program, '.emoji-grid .emoji-cell');
  await program.until('the group picker closed', () => program.count('.emoji-picker').then((n) => n === 0), 5000);
  const groupPick = await focusUntil(program, 'the focus in the group box', (f) => f.placeholder === 'Message Nova & Orion...', 5000);
  assert.deepEqual([groupPick.placeholder, groupPick.value], ['Message Nova & Orion...', '👋'], `after a pick in the group chat at ${scale}`);
  shot(program, 'group_emoji_picked');
  await program.keys(' all' + KEY.enter);
  await program.waitForText('We are all here.', 20000);
  const afterGroup = await focusUntil(program, 'the focus in the group box after the start', (f) => f.placeholder === 'Message Nova & Orion...');
  assert.equal(afterGroup.placeholder, 'Message Nova & Orion...', `the focus after a group message at ${scale}: ${afterGroup.where}`);
  shot(program, 'group_sent');
}

async function gameActs(program) {
  await pointerPress(program, '[role=tab]', 'Games');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await pointerPress(program, 'button', 'Start Game');
  // Started: the focus on the board, its one Tab stop, a named square.
  const board = await focusUntil(program, 'the focus on the board', (f) => f.board);
  assert.deepEqual([board.role, board.label], ['button', 'a1, white rook'], `the focus after Start Game at ${scale}: ${board.where}`);
  const stops = await program.run("return [...document.querySelectorAll('.chess-board-square [tabindex]')].filter((e) => e.tabIndex >= 0).length;");
  assert.equal(stops, 1, `the board's Tab stops at ${scale}`);
  for (const key of [KEY.right, KEY.right, KEY.right, KEY.right, KEY.up]) await program.keys(key);
  assert.equal((await focus(program)).label, 'e2, white pawn');
  await program.keys(KEY.enter);
  assert.equal((await focus(program)).label, 'e2, white pawn, selected');
  await program.keys(KEY.up + KEY.up);
  assert.equal((await focus(program)).label, 'e4, empty');
  shot(program, 'board_keys');
  await program.keys(' ');
  await program.until('the move sent', () => program.backendLog().some((l) => l.command === 'make-move'), 15000);
  const made = program.backendLog().find((l) => l.command === 'make-move');
  assert.ok(made.args.includes('e2e4'), `the move sent by keys: ${JSON.stringify(made.args)}`);
  await program.until('the pawn on e4', () => program.run("return document.querySelector('[data-fen]')?.dataset.fen.startsWith('rnbqkbnr/pppppppp/8/8/4P3');"), 15000);

  // Resign: the focus stays on the finished game, then on "Start Game" of the set-up card.
  await pointerPress(program, '.chess-header button', 'Resign');
  await program.until('the resignation sent', () => program.backendLog().some((l) => l.command === 'resign-game'), 15000);
  const resigned = await focusUntil(program, 'the focus on the finished game', (f) => f.arena || f.classes.includes('chess-start'), 10000);
  assert.ok(resigned.arena, `the focus after Resign at ${scale}: ${resigned.where}`);
  shot(program, 'resigned');
  const setup = await focusUntil(program, 'the focus on Start Game', (f) => f.classes.includes('chess-start'), 20000);
  assert.ok(setup.classes.includes('chess-start'), `the focus on the set-up card at ${scale}: ${setup.where}`);
  shot(program, 'setup_again');
}

await runScenario(`the focus and the emoji picker at ${scale}`, options, keepingFailure(shot, async (program) => {
  await signIn(program);
  await emoji(program);
  await tabKeys(program);
  await chatActs(program);
  await gameActs(program);
}), 280000);
