// Controls within a mouse's reach in a 1280x720 window, at the desktop's normal text size and at 1.5
// times it (GDK_DPI_SCALE=1.5), through the harness (harness.mjs):
//   node reach_webdriver.mjs <1x|1.5x|messages-1x|messages-1.5x> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The dashboard's toolbar keeps to two rows (three at 1.5x) and a card's corner buttons lie above its picture; the
// Relationships tab does not scroll sideways and its view buttons are whole; a card's clearance menu,
// opened by the pointer on the last card, lies inside the window with "Complete" and "Customize
// overrides..." under the pointer; the overrides dialog opened from it and closed with Escape gives
// the focus back to that card's Clearance button; the chat's message list takes most of its pane.
// "messages-": Create New Velm's wallet step without a wallet keeps its reason in the body's view
// (and Escape asks before the typed draft goes), the Wallets tab's opened Send section lies in view,
// the chess board's focus moves one square per arrow key and a pawn moves by keys, and signing in again after Logout opens the dashboard.
// Every click is the X server's pointer (screen_pointer.mjs). Screenshots of each.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { keepingFailure, signInAgain } from './demo_steps.mjs';
import { adaProgram, inView, placedInView, relationship, runScenario, velm } from './harness.mjs';
import { hover, pointer, pointerPress, shownTooltips, signedInAt } from './screen_pointer.mjs';
import { sleep } from './harness.mjs';

// "<scale>" walks the controls above; "messages-<scale>" the texts that tell why an act did not
// happen and the sections that open, each where the eye is (see messagesScenario).
const [mode, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const messages = mode.startsWith('messages-');
const scale = messages ? mode.slice('messages-'.length) : mode;
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const ESCAPE = '\uE00C';

const RELATIONSHIPS = [
  relationship('v-orion-0001', 'Orion', 'best_friend', { clearance_profile: 'family' }),
  relationship('v-lyra-00002', 'Lyra', 'friend', { clearance_profile: 'social' }),
  relationship('v-vega-00003', 'Vega', 'acquaintance'),
  relationship('v-draco-0004', 'Draco', 'rival', { clearance_profile: 'none' }),
];
const NOVA = velm('v-nova', 'Nova', {
  favorite_color: '#4A90E2', creator: 'ada', voice_model: 'kokoro:af_nova', home_blockchain: 'bitcoincash', birth_timestamp: 1767323045,
  nft_category_id: 'ab'.repeat(32), mint_txid: 'cd'.repeat(32),
});

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {},
  results: {
    'list-velms': [NOVA, velm('v-orion', 'Orion'), velm('v-vega', 'Vega')],
    'get-velm-relationships': { success: true, relationships: RELATIONSHIPS, stats: null },
    'get-clearance-profiles': { success: true, profiles: {} },
    'get-trait-definitions': { success: true, traits: {} },
    'get-relationship-timeline': { success: true, timeline: [] },
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
  },
});

const NOVA_WALLET = 'bitcoincash:pvqx8eeqsfd3xvdsu3y6lp7n4njc8nj7ev5xq3zjqe';
const AFTER_E4 = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1';
const AFTER_E5 = 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2';
const messagesOptions = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {},
  results: {
    'list-velms': [{ ...NOVA, wallet_address: NOVA_WALLET }, velm('v-orion', 'Orion'), velm('v-vega', 'Vega')],
    'get-configured-api-keys': { providers: ['pinata_jwt'] },
    'get-wallet-info': { success: true, balance_sats: 123456789, wallet_address: NOVA_WALLET, pending_transactions: [] },
    'get-wallet-transactions': { success: true, transactions: [], total_count: 0, has_more: false },
    'get-game-state': { success: true, has_active_game: false },
    'get-game-stats': { success: true, stats: { elo: 1200, wins: 0, losses: 0, draws: 0, total_games: 0 } },
    'start-game': { success: true, game_id: 'g-1', white_player: { type: 'human', name: 'Ada' }, black_player: { id: 'v-nova', type: 'velm', name: 'Nova' } },
    'make-move': { success: true, fen: AFTER_E4, move_number: 1, game_over: false },
    'request-velm-move': {
      success: true,
      game_state: { fen: AFTER_E5, moves: [{ move_number: 1, player: 'white', san: 'e4', uci: 'e2e4' }, { move_number: 2, player: 'black', san: 'e5', uci: 'e7e5' }], total_moves: 2, status: 'active' },
    },
  },
});

const shot = (program, name) => program.screenshot(join(shots, `reach_${scale}_${name}.png`));

const currentTab = (program) => program.run("return document.querySelector('[role=tab][aria-selected=true]')?.dataset.tabId ?? null;");

async function messagesScenario(program) {
  await signedInAt(program, 1280, 720, { loaded: 'VELMS (3 loaded)' });
  assert.equal(await currentTab(program), 'velms', 'the first tab after sign-in');

  // Create New Velm, step 3 with no wallet: "Next" stays, and its reason lies in the dialog's
  // visible body, not under its scroll edge; it stays while the user looks (Escape asks first).
  await pointerPress(program, '.dashboard-toolbar button', '+ New Velm');
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Lyra');
  await program.type(`textarea[placeholder="Describe your Velm's purpose, personality, and expertise..."]`, 'Curious.');
  await pointerPress(program, '[role=dialog] .create-footer button', 'Next');
  await program.waitForText('AI Provider');
  await pointerPress(program, '[role=dialog] .create-footer button', 'Next');
  await program.waitForText('Connect Wallet *');
  await pointerPress(program, '[role=dialog] .create-footer button', 'Next');
  const placed = await placedInView(program, '[role=dialog] .create-field-error', '.create-body');
  assert.equal(placed.text, 'Please connect your wallet first');
  assert.ok(placed.inside, `the reason at ${JSON.stringify(placed.element)} outside the body's view ${JSON.stringify(placed.box)} at ${scale}`);
  assert.ok(await program.run("return document.body.innerText.includes('Voice & Blockchain Configuration');"), 'still on step 3');
  shot(program, 'create_no_wallet');
  await program.keys(ESCAPE);
  await program.waitForText('Discard this velm?');
  shot(program, 'create_discard_question');
  await pointerPress(program, '[role=alertdialog] button', 'Keep Editing');
  await program.until('the question answered', () => program.count('[role=alertdialog]').then((n) => n === 0));
  assert.equal((await inView(program, '[role=dialog] .create-field-error', '.create-body'))?.text, 'Please connect your wallet first', 'the reason kept');
  await pointerPress(program, '[role=dialog] .create-footer button', 'Back');
  await pointerPress(program, '[role=dialog] .create-footer button', 'Back');
  assert.equal(await program.read('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'el.value'), 'Lyra', 'the name kept');
  await program.keys(ESCAPE);
  await pointerPress(program, '[role=alertdialog] button', 'Discard');
  await program.until('the creation dialog closed', () => program.count('[role=dialog][aria-label="Create New Velm"]').then((n) => n === 0));

  // The Wallets tab: the Send section opened by the pointer lies in the pane's view.
  await pointerPress(program, '[role=tab]', 'Wallets');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.until('the balance', () => program.run("return document.querySelector('[data-field=\"balance\"]')?.innerText.includes('1.23456789') ?? false;"), 15000);
  await pointer(program, '[data-section="send"] .wallets-section-title');
  await program.until('the Send section open', () => program.count('[data-section="send"] .wallets-section-body').then((n) => n === 1));
  const send = await placedInView(program, '[data-section="send"]', '[data-pane="economy"]');
  assert.ok(send.inside, `the opened Send section at ${JSON.stringify(send.element)} outside the pane's view ${JSON.stringify(send.box)} at ${scale}`);
  await program.painted();
  shot(program, 'wallets_send');

  // The Games tab: by keyboard, each arrow moves the board's focus one square (the pawn picked up on
  // e2, two up: e4), the square with the focus outlined and named.
  await pointerPress(program, '[role=tab]', 'Games');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.waitForText('Selected Velms:');
  await pointerPress(program, 'button', 'White');
  await pointerPress(program, 'button', 'Start Game');
  await program.until('the board', () => program.count('[data-square="e2"] [role="button"]').then((n) => n === 1), 30000);
  await program.waitForText('Your turn!');
  await program.type('[data-square="e2"] [role="button"]', '\uE007\uE013\uE013');
  const outlined = await program.until('the target outlined', () =>
    program.run(`const el = document.activeElement;
      return el?.closest('[data-square]') && getComputedStyle(el).boxShadow.includes('inset')
        ? [el.closest('[data-square]').dataset.square, el.getAttribute('aria-label')] : false;`),
  5000);
  assert.deepEqual(outlined, ['e4', 'e4, empty'], `the keyboard's target at ${scale}`);
  shot(program, 'chess_keys');
  await program.keys('\uE007');
  const moves = await program.until('the move sent', () => {
    const m = program.backendLog().filter((l) => l.command === 'make-move');
    return m.length > 0 && m;
  }, 15000);
  assert.deepEqual(moves[0].args, ['ada', '--velm-id', 'v-nova', '--move', 'e2e4', '--player-type', 'human']);
  await program.until('the velm’s answer', () => program.run("return document.querySelector('[data-fen]')?.getAttribute('data-fen');").then((f) => f === AFTER_E5), 15000);

  // Signed out on the Games tab and in again: the dashboard.
  await signInAgain(program, { username: 'ada', password: 'secret', loaded: 'VELMS (3 loaded)' });
  assert.equal(await currentTab(program), 'velms', 'the first tab after signing in again');
}

// Whether a box lies inside the window, and whether its middle is the element itself (not covered).
const REACHABLE = `
  const e = arguments[0] instanceof Element ? arguments[0] : document.querySelector(arguments[0]);
  if (!e) return { missing: true };
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {
    inside: r.left >= -0.5 && r.top >= -0.5 && r.right <= window.innerWidth + 0.5 && r.bottom <= window.innerHeight + 0.5,
    onTop: !!hit && e.contains(hit),
    box: [r.left, r.top, r.right, r.bottom].map(Math.round),
  };`;
const reach = (program, css) => program.run(REACHABLE, [css]);

await runScenario(messages ? `messages in view at ${scale}` : `controls in reach at ${scale}`, messages ? messagesOptions : options, keepingFailure(shot, (program) => (messages ? messagesScenario : scenario)(program)), 200000);

async function scenario(program) {
  await signedInAt(program, 1280, 720, { loaded: 'VELMS (3 loaded)' });

  // The dashboard: its toolbar's controls in at most two rows; the corner buttons of a card above its picture.
  await program.until('three cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 3));
  // Rows: a control that starts below the bottom of the row so far starts the next one.
  const rows = await program.run(`
    const boxes = [...document.querySelectorAll('.dashboard-toolbar button, .dashboard-toolbar input, .dashboard-toolbar span')]
      .map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0).sort((a, b) => a.top - b.top);
    let rows = 0, bottom = -Infinity;
    for (const r of boxes) {
      if (r.top >= bottom - 1) { rows += 1; bottom = r.bottom; } else bottom = Math.max(bottom, r.bottom);
    }
    return rows;`);
  // At 1.5 times the text the window is 853 CSS pixels wide: its controls need a third row there.
  assert.ok(rows <= (scale === '1x' ? 2 : 3), `the dashboard toolbar takes ${rows} rows at ${scale}`);
  for (const corner of ['left', 'right']) {
    const css = `.velm-card-frame[data-velm-id="v-nova"] .velm-card-face.is-current .velm-card-corner-${corner}`;
    assert.deepEqual(await reach(program, css).then((r) => r.onTop), true, `the ${corner} corner button of Nova's card is covered at ${scale}`);
  }
  shot(program, 'dashboard');

  // The toolbar's Backup: its tooltip shown under the pointer goes when the press opens the dialog.
  const backup = '.dashboard-toolbar button[title="Backup your entire account and all Velms to an encrypted file"]';
  await hover(program, backup);
  await program.until('the Backup tooltip', async () => shownTooltips() > 0, 15000);
  await pointer(program, backup);
  await program.until('the Backup dialog', () => program.count('[role=dialog][aria-label="Backup"]').then((n) => n === 1));
  // A tooltip left over the dialog would still be there a while later.
  await sleep(1500);
  assert.equal(shownTooltips(), 0, `a tooltip over the Backup dialog at ${scale}`);
  await program.keys(ESCAPE);
  await program.until('the Backup dialog closed', () => program.count('[role=dialog][aria-label="Backup"]').then((n) => n === 0));

  // Create New Velm, step 2: a provider chosen by the pointer closes the list (not left open over the model field).
  await pointerPress(program, '.dashboard-toolbar button', '+ New Velm');
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Lyra');
  await program.type(`textarea[placeholder="Describe your Velm's purpose, personality, and expertise..."]`, 'Curious.');
  await pointerPress(program, '[role=dialog] button', 'Next');
  await program.waitForText('AI Provider');
  const providerButton = '[role=dialog] .modal-field:not([data-picker]) .select-list-button';
  await pointer(program, providerButton);
  await program.until('the provider list', () => program.count('[role=dialog] .modal-field:not([data-picker]) [role=listbox]').then((n) => n === 1));
  const list = await program.until('the provider list placed', async () => {
    const r = await reach(program, '[role=dialog] .modal-field:not([data-picker]) [role=listbox]');
    return r.inside ? r : false;
  });
  assert.equal(list.inside, true, `the provider list at ${scale}`);
  await program.run(`
    const rows = [...document.querySelectorAll('[role=dialog] .modal-field:not([data-picker]) [role=option]')];
    const other = rows.find((r) => r.getAttribute('aria-selected') !== 'true');
    other.setAttribute('data-reach', 'provider');`);
  const chosen = await program.run(`return document.querySelector('[data-reach="provider"]').innerText.trim();`);
  await pointer(program, '[data-reach="provider"]');
  await program.until('the provider chosen', () =>
    program.run(`return document.querySelector(arguments[0]).innerText.includes(arguments[1]);`, [providerButton, chosen]));
  await program.until('the provider list closed', () => program.count('[role=dialog] .modal-field:not([data-picker]) [role=listbox]').then((n) => n === 0));
  shot(program, 'create_provider');
  // Escape after a name was typed asks before the draft is dropped.
  await program.keys(ESCAPE);
  await pointerPress(program, '[role=alertdialog][aria-label="Discard this velm?"] button', 'Discard');
  await program.until('the creation dialog closed', () => program.count('[role=dialog][aria-label="Create New Velm"]').then((n) => n === 0));

  // The Relationships tab: nothing sideways, its view buttons whole.
  await pointerPress(program, '[role=tab]', 'Relationships');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.until('the four cards', () => program.count('.rel-card').then((n) => n === 4));
  const sideways = await program.run("const t = document.querySelector('.rel-tab'); return [t.scrollWidth, t.clientWidth];");
  assert.ok(sideways[0] <= sideways[1] + 1, `the Relationships tab scrolls sideways at ${scale}: ${sideways}`);
  for (const label of ['📋 Grid', '🌐 Network', '🔗 Connect']) {
    const button = await program.run("return [...document.querySelectorAll('.rel-views button')].find((b) => b.innerText.trim() === arguments[0]);", [label]);
    const r = await program.run(REACHABLE, [button]);
    assert.deepEqual([r.inside, r.onTop], [true, true], `the "${label}" button at ${scale}: ${JSON.stringify(r.box)}`);
  }

  // The last card opened; its clearance menu by the pointer, inside the window.
  const draco = '.rel-card[data-entity="v-draco-0004"]';
  await pointer(program, `${draco} .rel-card-head`);
  await program.until("Draco's card open", () => program.count(`${draco} .rel-clearance-button`).then((n) => n === 1));
  await program.run(`document.querySelector('${draco} .rel-clearance-button').scrollIntoView({ block: 'end' });`);
  await pointer(program, `${draco} .rel-clearance-button`);
  await program.until('the menu', () => program.count('.rel-clearance-menu [role=menuitem]').then((n) => n === 8));
  const menu = await program.until('the menu placed', async () => {
    const r = await reach(program, '.rel-clearance-menu');
    return r.inside ? r : false;
  }).catch(async () => reach(program, '.rel-clearance-menu'));
  assert.equal(menu.inside, true, `the clearance menu at ${scale}: ${JSON.stringify(menu.box)} in ${await program.run('return [innerWidth, innerHeight];')}`);
  // Beside its chip: over or under it, starting at its left edge.
  const chip = await program.run(`const r = document.querySelector('${draco} .rel-clearance-button').getBoundingClientRect(); return [r.left, r.top, r.bottom];`);
  assert.ok(Math.abs(menu.box[0] - chip[0]) <= 1 && (menu.box[3] <= chip[1] + 1 || menu.box[1] >= chip[2] - 1), `the menu ${JSON.stringify(menu.box)} away from its chip ${JSON.stringify(chip)}`);
  shot(program, 'clearance_menu');
  // Each row is reached within the menu (it scrolls within itself where the window is short).
  for (const label of ['Complete', 'Customize overrides...']) {
    const row = await program.run(`
      const row = [...document.querySelectorAll('.rel-clearance-menu [role=menuitem]')].find((b) => b.innerText.includes(arguments[0]));
      row.scrollIntoView({ block: 'nearest' });
      row.setAttribute('data-reach', arguments[0]);
      return row;`, [label]);
    const r = await program.run(REACHABLE, [row]);
    assert.deepEqual([r.inside, r.onTop], [true, true], `"${label}" at ${scale}: ${JSON.stringify(r.box)}`);
  }
  await pointer(program, '[data-reach="Customize overrides..."]');
  await program.until('the overrides', () => program.count('[role=dialog][aria-label="Clearance Overrides"]').then((n) => n === 1));
  assert.equal(await program.count('.rel-clearance-menu'), 0, 'the menu stayed open');
  shot(program, 'overrides');
  await program.keys(ESCAPE);
  await program.until('the overrides closed', () => program.count('[role=dialog][aria-label="Clearance Overrides"]').then((n) => n === 0));
  const focused = await program.run("const a = document.activeElement; return [a.className, a.closest('.rel-card')?.dataset.entity ?? null];");
  assert.deepEqual(focused, ['rel-clearance-button', 'v-draco-0004'], `the focus after the overrides at ${scale}`);

  // The chat: its message list takes most of the pane.
  await pointerPress(program, '[role=tab]', 'Chat');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.waitForText('Start a conversation with Nova', 15000);
  const heights = await program.run(`
    const pane = document.querySelector('.chat-view:not(.is-hidden) .chat-interface');
    const list = pane.querySelector('.chat-message-list');
    const header = pane.querySelector('.chat-velm-header');
    return { pane: pane.getBoundingClientRect().height, list: list.getBoundingClientRect().height, header: header.getBoundingClientRect().height };`);
  console.log(`chat at ${scale}: ${JSON.stringify(heights)}`);
  assert.ok(heights.list >= 0.5 * heights.pane && heights.list >= 150, `the chat's list at ${scale}: ${JSON.stringify(heights)}`);
  assert.ok(heights.header < heights.list, `the chat's header over its list at ${scale}: ${JSON.stringify(heights)}`);
  shot(program, 'chat');
}
