// What the screens show agrees with what the user did, in the development program on the demo's
// data (demo-data.mjs) with its services, through the harness (harness.mjs):
//   node demo_agrees_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5), every
// click the X server's pointer (screen_pointer.mjs):
// - an address with an "x" between digits typed into the transfer dialog's field, and the wallet
//   history's addresses: drawn with contextual alternates and ligatures off;
// - two mints in one session: each time the AI step shows a model as chosen, and the summary, the
//   success and the card name that model (the second after a change of provider); at the larger
//   text one mint, whose result keeps to the window with its title and Done;
// - the Block Browser with nothing picked: its lists take most of the width;
// - a peer conversation of ten messages and more: the message box wide enough for its placeholder,
//   the user's own lines say what was typed, several messages are in view at once, the first is reached by the wheel and the last by the keys;
// - the network view after Fit View: no node under the stats or the legend, the legend inside the
//   graph, and the graph drawn at no less than four fifths of the scale the whole graph's box
//   allows (the panels fold at the larger text rather than take its room), its labels readable;
// - System State beside its lists: the chain and session as the Block Browser lists them, the
//   relationships as the Relationships tab lists them; after an anchor of the session, its anchors,
//   history and chain as the lists show them; a count the backend gives that does not read, unknown
//   on its row;
// - Orion's voice set to Bella on its card and Revolver saved in Nova's Model Settings: the chat
//   header, System State and the card say so, Orion speaks, and still after Logout and a new sign-in;
// - a chess chat line as typed, then Resign, which says how the game ended.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog } from './file_dialog.mjs';
import { demoProgram, keepingFailure, pickIn, signInAgain, startDemo } from './demo_steps.mjs';
import { runScenario } from './harness.mjs';
import { pointer, pointerPress, pointerPressIfShown, signedInAt, wheelInto, xdotool } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demoEnv, services } = await startDemo('velms-demo-agrees-');

const PASSWORD = 'any password';
const NOVA = 'v-nova-7f3a91c2';
const ORION = 'v-orion-2b8e4d10';
const world = () => JSON.parse(readFileSync(demoEnv.FAKE_BACKEND_WORLD, 'utf8'));
const shot = (program, name) => program.screenshot(join(shots, `demo_agrees_${scale}_${name}.png`));
const backendLog = (program, command) => program.backendLog().filter((l) => l.command === command);

// ---- the peer conversation ----

const TURNS = '.p2p-list .p2p-turn';
const turnTexts = (program) => program.run(`return [...document.querySelectorAll(arguments[0])].map((t) => t.innerText);`, [TURNS]);

async function peerConversation(program) {
  await pickIn(program, 'Chat', NOVA);
  await pointerPress(program, 'button', 'P2P Network');
  await program.waitForText('Invite Connections (0 selected)', 20000);
  await program.until('Vega invited', async () => {
    const invited = () => program.run("return document.body.innerText.includes('Invite Connections (1 selected)');");
    if (await invited()) return true;
    await pointerPress(program, 'button', 'Vega');
    await program.within(invited, 1000);
    return false;
  }, 15000);
  // The message box shows its whole placeholder.
  const box = await program.run(`
    const t = document.querySelector('.p2p-input textarea');
    const s = getComputedStyle(t);
    const c = document.createElement('canvas').getContext('2d');
    c.font = s.font;
    const needed = c.measureText(t.placeholder).width + parseFloat(s.paddingLeft) + parseFloat(s.paddingRight);
    return { needed: Math.ceil(needed), width: t.clientWidth, placeholder: t.placeholder };`);
  assert.ok(box.width >= box.needed, `the message box ${box.width} px wide for its placeholder's ${box.needed} (${JSON.stringify(box)} at ${scale})`);
  await program.type('.p2p-input textarea', 'Hi Vega, meet Nova');
  await pointerPress(program, 'button', 'Start Conversation');
  await program.waitForText('We should compare notes next year!', 30000);
  await program.waitForText('⏸️ Conversation paused', 20000);
  // The user joins three times, each line as typed (an "x" between digits among them).
  const said = ['Clear skies here tonight', 'My scope is a 5x6 finder', 'Good night from me too'];
  for (const line of said) {
    const before = (await turnTexts(program)).length;
    await program.type('.p2p-input textarea', line);
    await pointerPress(program, '.p2p-input button', 'Send Message');
    await program.until(`"${line}" and its answer`, () => turnTexts(program).then((t) => t.length >= before + 2), 30000);
    await program.waitForText('⏸️ Conversation paused', 20000);
  }
  const texts = await turnTexts(program);
  assert.ok(texts.length >= 10, `ten messages and more (${texts.length})`);
  for (const line of said) assert.ok(texts.some((t) => t.includes(line)), `the user's "${line}" shown`);
  assert.ok(!texts.some((t) => t.includes('Say hello from me too')), 'no scripted line in place of the user\'s');

  // Several messages in view at once, in a list taller than a few lines.
  const room = () => program.run(`
    const list = document.querySelector('.p2p-list').getBoundingClientRect();
    const turns = [...document.querySelectorAll(arguments[0])].map((t) => t.getBoundingClientRect());
    const seen = turns.filter((r) => r.bottom > list.top + 1 && r.top < list.bottom - 1).length;
    return { height: Math.round(list.height), seen, window: window.innerHeight };`, [TURNS]);
  const r = await room();
  assert.ok(r.seen >= 3, `several messages in view (${JSON.stringify(r)})`);
  assert.ok(r.height >= r.window * 0.35, `the list takes the room it has (${JSON.stringify(r)})`);
  shot(program, 'p2p');
  // The first message by the wheel, the last by the keys (End in the list).
  await program.run("document.querySelector(arguments[0]).setAttribute('data-probe', 'first');", [TURNS]);
  const first = await wheelInto(program, '[data-probe="first"]', '.p2p-list', { notches: 60 });
  assert.ok(first && first.inside, `the first message reached by the wheel (${JSON.stringify(first)})`);
  await pointer(program, '[data-probe="first"] .p2p-turn-number');
  assert.equal(await program.run("return document.activeElement?.classList.contains('p2p-list');"), true, 'the list has the keys');
  xdotool('key', 'End');
  await program.until('the last message in view by the keys', async () => {
    const at = await program.run(`
      const list = document.querySelector('.p2p-list').getBoundingClientRect();
      const turns = document.querySelectorAll(arguments[0]);
      const last = turns[turns.length - 1].getBoundingClientRect();
      return last.top >= list.top - 1 && last.bottom <= list.bottom + 1;`, [TURNS]);
    return at;
  }, 10000);
  await program.painted();
  shot(program, 'p2p_last');
}

// ---- the network view ----

async function networkView(program) {
  await pickIn(program, 'Relationships', NOVA);
  await pointerPress(program, 'button', '🌐 Network');
  await program.until('the graph nodes', () => program.count('.react-flow__node').then((n) => n >= 4), 20000);
  // The view fitted: its transform changes (unless it was fitted already), then holds still.
  const viewport = () => program.run("return document.querySelector('.network-graph .react-flow__viewport')?.style.transform ?? null;");
  const unfitted = await viewport();
  await pointer(program, '.network-graph .react-flow__controls-fitview');
  await program.within(() => viewport().then((t) => t !== unfitted), 2000);
  await program.painted();
  const covered = await program.run(`
    const panels = [...document.querySelectorAll('.network-graph .network-panel, .network-graph .react-flow__controls')].map((p) => p.getBoundingClientRect());
    const graph = document.querySelector('.network-graph').getBoundingClientRect();
    return [...document.querySelectorAll('.react-flow__node')].flatMap((n) => {
      const r = n.getBoundingClientRect();
      const out = r.left < graph.left || r.right > graph.right || r.top < graph.top || r.bottom > graph.bottom;
      const under = panels.some((p) => r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top);
      return out || under ? [n.innerText.split('\\n')[0]] : [];
    });`);
  assert.deepEqual(covered, [], 'every node in the graph and clear of the panels after Fit View');
  // The scale Fit View drew the graph at, beside the scale its nodes' box would have in the whole
  // graph less the fit's margin: the panels (folded at the larger text) take at most a fifth of it.
  const fit = await program.run(`
    const graph = document.querySelector('.network-graph').getBoundingClientRect();
    const m = getComputedStyle(document.querySelector('.react-flow__viewport')).transform.match(/matrix\\(([^,]+)/);
    const scale = m ? Number(m[1]) : 1;
    const rects = [...document.querySelectorAll('.react-flow__node')].map((n) => n.getBoundingClientRect());
    const width = (Math.max(...rects.map((r) => r.right)) - Math.min(...rects.map((r) => r.left))) / scale;
    const height = (Math.max(...rects.map((r) => r.bottom)) - Math.min(...rects.map((r) => r.top))) / scale;
    const whole = Math.min((graph.width - 32) / width, (graph.height - 32) / height, 2);
    const label = document.querySelector('.network-rel-name').getBoundingClientRect().height;
    const legend = document.querySelector('.network-legend').getBoundingClientRect();
    return { scale, whole, label, legendBottom: legend.bottom, graphBottom: graph.bottom };`);
  assert.ok(fit.scale >= fit.whole * 0.8, `the graph at ${fit.scale.toFixed(2)}, its whole box allowing ${fit.whole.toFixed(2)} (${scale})`);
  assert.ok(fit.label >= 8, `a node's name ${fit.label.toFixed(1)} px high (${scale})`);
  assert.ok(fit.legendBottom <= fit.graphBottom + 0.5, `the legend inside the graph (${JSON.stringify(fit)})`);
  shot(program, 'network');
  // A folded panel opens by its title, its rows inside the graph.
  if ((await program.count('.network-legend.is-folded')) === 1) {
    await pointer(program, '.network-legend .network-panel-title');
    await program.until('the legend open', () => program.count('.network-legend .network-legend-row').then((n) => n > 5), 5000);
    const open = await program.run(`
      const graph = document.querySelector('.network-graph').getBoundingClientRect();
      const legend = document.querySelector('.network-legend').getBoundingClientRect();
      return legend.top >= graph.top - 0.5 && legend.bottom <= graph.bottom + 0.5;`);
    assert.ok(open, 'the opened legend inside the graph');
    shot(program, 'network_legend');
  }
}

// ---- codes drawn as typed ----

const FEATURES = `
  const e = document.querySelector(arguments[0]);
  if (!e) return null;
  const s = getComputedStyle(e);
  return { features: s.fontFeatureSettings, ligatures: s.fontVariantLigatures };`;
const drawnAsTyped = (f) => !!f && /calt"?'?\s*0/.test(f.features) && /liga"?'?\s*0/.test(f.features) && f.ligatures === 'none';

async function codesAsTyped(program) {
  // The transfer dialog's address field, as one types an address with an "x" between digits.
  await pickIn(program, 'Dashboard', NOVA);
  await program.until('Nova selected', async () => {
    if ((await program.count(`.velm-card-frame[data-velm-id="${NOVA}"].is-selected`)) === 1) return true;
    await pointer(program, `.velm-card-frame[data-velm-id="${NOVA}"] .velm-card-front-name`);
    await program.within(() => program.count(`.velm-card-frame[data-velm-id="${NOVA}"].is-selected`).then((n) => n === 1), 1000);
    return false;
  }, 15000);
  await pointerPress(program, '.dashboard-toolbar button', 'Transfer');
  const field = '[role=dialog] #transfer-address';
  await program.find(field);
  await pointer(program, field);
  xdotool('type', '--delay', '40', 'bitcoincash:q5x6');
  await program.until('the address typed', () => program.read(field, 'el.value').then((v) => v === 'bitcoincash:q5x6'), 10000);
  const typed = await program.run(FEATURES, [field]);
  assert.ok(drawnAsTyped(typed), `the address field drawn as typed (${JSON.stringify(typed)})`);
  shot(program, 'address_typed');
  await pointerPress(program, '[role=dialog] button', 'Cancel');
  await program.until('the dialog closed', () => program.count('[role=dialog]').then((n) => n === 0), 10000);
  // The wallet history's addresses and transaction ids.
  await pickIn(program, 'Wallets', NOVA);
  await program.until('the history', async () => {
    const rows = () => program.count('.wallet-history-row').then((n) => n >= 3);
    if (await rows()) return true;
    if ((await program.count('[data-section="history"] .wallets-section-title')) === 1) await pointer(program, '[data-section="history"] .wallets-section-title');
    await program.within(rows, 1000);
    return false;
  }, 20000);
  for (const code of ['.wallet-history-row .as-typed', '.wallet-history-row .wallet-history-txid']) {
    const drawn = await program.run(FEATURES, [code]);
    assert.ok(drawnAsTyped(drawn), `${code} drawn as typed (${JSON.stringify(drawn)})`);
  }
}

// ---- two mints ----

const CREATE = '.create-card';
const chosenModel = (program) => program.run(`return document.querySelector('${CREATE} [data-picker="model"] [role=option][aria-selected="true"]')?.innerText.trim() ?? null;`);

async function mintOne(program, name, { provider = null, avatar }) {
  await pickIn(program, 'Dashboard', NOVA);
  await pointerPress(program, '.dashboard-toolbar button', '+ New Velm');
  await program.waitForText('Basic Information', 10000);
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', name);
  await program.type("textarea[placeholder=\"Describe your Velm's purpose, personality, and expertise...\"]", `${name}, a star of the demo.`);
  await pointerPress(program, `${CREATE} button`, 'Next');
  await program.waitForText('AI Configuration', 10000);
  if (provider) {
    await pointer(program, `${CREATE} .modal-field:not([data-picker]) .select-list-button`);
    await pointerPress(program, `${CREATE} [role=option]`, provider);
    await program.until(`${provider} chosen`, () => program.run(`return document.querySelector('${CREATE} .modal-field:not([data-picker]) .select-list-label')?.innerText.trim();`).then((t) => t === provider), 10000);
  }
  const model = await program.until('a model shown as chosen', () => chosenModel(program), 10000);
  shot(program, `mint_${name.toLowerCase()}_ai`);
  await pointerPress(program, `${CREATE} button`, 'Next');
  await program.waitForText('Voice & Blockchain Configuration', 10000);
  const paired = () => program.run(`return document.querySelector('${CREATE}').innerText.includes('bitcoincash:q');`);
  if (!(await program.within(paired, 1000))) await pointerPress(program, `${CREATE} button`, 'Connect Wallet');
  await program.until('the wallet paired', paired, 20000);
  // The wallet's key fills its field a moment after the address shows: Next once it is there.
  await program.until('the wallet\'s key in its field', () => program.run(`return /^0[23][0-9a-f]{64}$/.test(document.querySelector('${CREATE} input[placeholder="Detecting from wallet..."]')?.value ?? '');`), 20000);
  await pointerPress(program, `${CREATE} button`, 'Next');
  await program.waitForText('Favorite Color (for glow effects)', 10000);
  await pointerPress(program, `${CREATE} button, ${CREATE} label, ${CREATE} [role=button]`, '📁 Upload Avatar Image');
  await answerFileDialog(program, 'Open', avatar);
  await program.until('the crop applied', async () => {
    await pointerPressIfShown(program, "[aria-label='Crop Avatar'] button", 'Apply Crop');
    return program.within(() => program.run("return document.body.innerText.includes('Remove uploaded file');"), 1000);
  }, 30000);
  await pointerPress(program, `${CREATE} button`, 'Next');
  await program.waitForText('Confirm & Create', 10000);
  const summary = await program.run(`return [...document.querySelectorAll('${CREATE} *')].find((e) => e.children.length > 0 && e.innerText.trim().startsWith('AI Model:') && e.innerText.trim().split('\\n').length === 1)?.innerText.trim() ?? null;`);
  assert.ok(summary?.endsWith(` - ${model}`), `the summary names ${model}: ${summary}`);
  await pointerPress(program, `${CREATE} button`, 'Create & Mint Velm');
  await program.waitForText('Velm Minted!', 40000);
  const success = await program.run(`return document.querySelector('${CREATE}').innerText;`);
  assert.ok(success.includes(`/ ${model}`), `the success names ${model}: ${success}`);
  // The result, its title and Done, inside the window, nothing of it scrolled away.
  const fits = await program.run(`
    const inside = (e) => { const r = e.getBoundingClientRect(); return !!e && r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth; };
    const card = document.querySelector('.create-success');
    const title = [...card.querySelectorAll('h2')].find((h) => h.innerText.includes('Velm Minted!'));
    const done = [...card.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Done');
    return { title: inside(title), done: inside(done), whole: card.scrollHeight <= card.clientHeight + 1 };`);
  assert.deepEqual(fits, { title: true, done: true, whole: true }, `"Velm Minted!" in the window at ${scale}`);
  shot(program, `mint_${name.toLowerCase()}_done`);
  await pointerPress(program, `${CREATE} button`, 'Done');
  // The card, found by the dashboard's search (the grid draws only the cards near its view).
  const search = 'input[placeholder="Search velms..."]';
  await program.until('the search field', () => program.count(search).then((n) => n === 1), 20000);
  const clearSearch = async () => {
    await pointer(program, search);
    xdotool('key', 'ctrl+a', 'BackSpace');
    await program.until('the search emptied', () => program.read(search, 'el.value').then((v) => v === ''), 10000);
  };
  await clearSearch();
  await program.type(search, name);
  const card = await program.until(`${name}'s card`, () => program.run(
    "return [...document.querySelectorAll('.velm-card-frame')].find((f) => f.querySelector('.velm-card-front-name')?.innerText.trim() === arguments[0])?.dataset.velmId ?? null;", [name]), 30000);
  const onCard = await program.read(`.velm-card-frame[data-velm-id="${card}"] [data-field="model"]`);
  assert.equal(onCard.trim(), model, `${name}'s card names the model shown`);
  shot(program, `mint_${name.toLowerCase()}_card`);
  await clearSearch();
  await program.until('every card listed again', () => program.text().then((t) => !/\b1 of \d+ velms/.test(t)), 10000);
  return { card, model };
}

async function twoMints(program) {
  const avatar = join(shots, `demo_agrees_${scale}_address_typed.png`);
  const first = await mintOne(program, 'Vesper', { avatar });
  const second = await mintOne(program, 'Deneb', { provider: 'OpenAI', avatar });
  assert.notEqual(first.model, second.model, 'the provider changed the model');
  assert.equal(services.electrum.broadcasts.length, 2, 'two mints broadcast');
  assert.notEqual(services.electrum.broadcasts[0], services.electrum.broadcasts[1], 'each mint its own transaction');
  const minted = world().velms.filter((v) => [first.card, second.card].includes(v.velm_id));
  assert.equal(new Set(minted.map((v) => v.mint_txid)).size, 2, 'each mint its own id');
}

// ---- System State beside its lists ----

async function systemState(program) {
  await pickIn(program, 'Blocks', NOVA);
  await program.until('the short-term memory', () => program.count('[data-card="short"]').then((n) => n === 1), 20000);
  // Nothing picked yet: the lists take most of the width, beside the pane's short note.
  const widths = await program.run(`
    const all = document.querySelector('.block-browser').getBoundingClientRect().width;
    return { lists: document.querySelector('.bb-left').getBoundingClientRect().width / all };`);
  assert.ok(widths.lists >= 0.6, `the lists beside an empty pane (${JSON.stringify(widths)} at ${scale})`);
  shot(program, 'block_browser');
  await pointer(program, '.system-state-header');
  await program.until('the rows', () => program.count('.system-state-row').then((n) => n > 5), 10000);
  const badge = (section) => program.read(`.system-state-row[data-section="${section}"] .row-badge`);
  const head = (card) => program.read(`[data-card="${card}"] .bb-card-head .muted`);
  const short = await head('short');
  const long = await head('long');
  const number = (t) => Number(t.match(/\d+/)[0]);
  // The short-term memory counts the session, the recent history and the recalled blocks.
  const memories = number(await badge('session')) + number(await badge('history')) + number(await badge('recalled'));
  assert.equal(memories, number(short), 'the session and memories as the short-term memory lists them');
  assert.equal(number(await badge('chain')), number(await badge('session')) + number(long), 'the chain as both memories list it');
  assert.equal(await badge('history'), long, 'the recent history as the long-term memory lists it');
  await pointer(program, '.system-state-row[data-section="chain"]');
  await program.painted();
  shot(program, 'system_state');
  await afterAnAnchor(program, { badge, head, number });
  await unreadCounts(program, badge);
  const relationships = await badge('relationships');
  await pickIn(program, 'Relationships', NOVA);
  await pointerPress(program, 'button', '📋 Grid');
  await program.until('the relationship cards', () => program.count('.rel-grid > *').then((n) => n > 0), 20000);
  assert.equal(String(await program.count('.rel-grid > *')), relationships, 'the relationships as the tab lists them');
}

// After the session is anchored, System State counts the anchor and the blocks the lists show.
async function afterAnAnchor(program, { badge, head, number }) {
  const before = { long: number(await head('long')), anchors: world().anchors[NOVA] };
  const short = '[data-card="short"]';
  if ((await program.count(`${short} > .bb-card-head[aria-expanded="true"]`)) === 0) await pointer(program, `${short} > .bb-card-head`);
  await pointerPress(program, `${short} button`, '⚓ Anchor Session');
  await pointerPress(program, '[role=dialog][aria-label="Anchor Session"] button', '⚓ Anchor to Chain');
  await program.until('the session on the chain', () => head('long').then((t) => number(t) > before.long), 20000);
  const long = number(await head('long'));
  const blocks = `${long} blocks`;
  const anchors = `${before.anchors + 1} anchors`;
  await program.until('System State after the anchor', async () =>
    (await badge('stats')) === anchors && (await badge('history')) === blocks && (await badge('chain')) === blocks, 20000);
  const field = (label) => program.run(`
    const f = [...document.querySelectorAll('.system-state-section .section-field')].find((e) => e.querySelector('.section-field-label').innerText.trim() === arguments[0]);
    return f ? f.querySelector('.section-field-value').innerText.trim() : null;`, [label]);
  await pointer(program, '.system-state-row[data-section="stats"]');
  await program.until('the anchors in Stats', () => field('Total Anchors').then((t) => t === String(before.anchors + 1)), 10000);
  await pointer(program, '.system-state-row[data-section="chain"]');
  const permanent = () => program.run(`
    const t = [...document.querySelectorAll('.system-state-section .tile')].find((e) => e.querySelector('.tile-label').innerText.trim() === 'Permanent');
    return t ? t.querySelector('.tile-value').innerText.trim() : null;`);
  await program.until('the chain\'s permanent blocks', () => permanent().then((t) => t === String(long)), 10000);
  await pointer(program, '.system-state-row[data-section="history"]');
  await program.until('the recent permanent blocks', () => program.count('.system-state-section .memory-entry').then((n) => n === long), 10000);
  await program.painted();
  shot(program, 'system_state_anchored');
}

// Counts of the context preview that do not read show as unknown on their rows, and the section
// names what could not be read.
async function unreadCounts(program, badge) {
  const file = demoEnv.FAKE_BACKEND_RESULTS;
  const results = JSON.parse(readFileSync(file, 'utf8'));
  const kept = JSON.stringify(results);
  const preview = results['get-context-preview'];
  preview.active_context.velm_profile = { total_fields: 'lots' };
  preview.active_context.owner_info = { total_fields: {} };
  preview.active_context.relationships.count = -1.5;
  preview.short_term_memory.semantic_recalls = { count: 'lots', blocks: [] };
  writeFileSync(file, JSON.stringify(results));
  try {
    await pointerPress(program, '.bb-velm button', 'Refresh');
    await program.until('the unread counts unknown', async () => {
      for (const section of ['velm_profile', 'owner_info', 'relationships', 'recalled']) if ((await badge(section)) !== 'unknown') return false;
      return true;
    }, 20000);
    await pointer(program, '.system-state-row[data-section="relationships"]');
    await program.until('the section names what did not read', () => program.run("return document.querySelector('[data-field=\"section-unknown\"]')?.innerText ?? '';").then((t) => t.includes('count')), 10000);
    await program.painted();
    shot(program, 'system_state_unread');
  } finally {
    writeFileSync(file, kept);
  }
  await pointerPress(program, '.bb-velm button', 'Refresh');
  await program.until('the counts read again', () => badge('relationships').then((t) => t !== 'unknown'), 20000);
}

// ---- chess: a chat line as typed, and a resignation ----

async function chess(program) {
  await pickIn(program, 'Games', NOVA);
  await pointerPress(program, 'button', 'Start Game');
  await program.waitForText('Your turn!', 20000);
  await program.type('input[placeholder="Trash talk..."]', 'Good game, 5x6 squares to go');
  await pointerPress(program, '.chess-chat-input button', 'Send');
  await program.until('the line in the chat', () => program.run("return [...document.querySelectorAll('.chess-chat-line')].map((l) => l.innerText);").then((l) => l.some((t) => t.includes('Good game, 5x6 squares to go'))), 20000);
  assert.ok(!(await program.text()).includes('Good luck!'), 'no scripted line in place of the user\'s');
  await pointerPress(program, 'button', 'Resign');
  const said = await program.until('the result', () => program.run("return document.querySelector('.chess-outcome')?.innerText ?? null;"), 10000);
  assert.equal(said, 'You resigned. Nova wins.');
  await program.painted();
  shot(program, 'resigned');
  await program.waitForText('Start Game', 10000);
  assert.equal(await program.run("return document.querySelector('.chess-outcome')?.innerText ?? null;"), 'You resigned. Nova wins.', 'the result stays on the set-up screen');
}

// ---- a voice and a mode, kept over a new sign-in ----

const orionCard = `.velm-card-frame[data-velm-id="${ORION}"]`;
const novaCard = `.velm-card-frame[data-velm-id="${NOVA}"]`;

async function voiceAndMode(program) {
  await pickIn(program, 'Dashboard', ORION);
  await pointer(program, `${orionCard} [title="Edit voice"]`);
  await program.find(`${orionCard} [data-editor="voice"]`);
  await program.until('the Kokoro voices', async () => {
    if ((await program.count(`${orionCard} [data-editor="voice"] [role=option]`)) > 10) return true;
    await pointerPressIfShown(program, `${orionCard} [data-editor="voice"] [role=option]`, 'Kokoro (local)');
    return false;
  }, 15000);
  await program.run(`const o = [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim().startsWith('Bella')); document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target')); o.setAttribute('data-probe', 'bella');`, [`${orionCard} [data-editor="voice"] [role=option]`]);
  await pointer(program, '[data-probe="bella"]');
  await pointer(program, `${orionCard} [data-editor="voice"] [title="Save"]`);
  await program.until("Orion's voice", () => program.read(`${orionCard} [data-field="voice"]`).then((t) => t.includes('Bella')), 15000);
  // Nova's Model Settings: Revolver saved.
  await pointer(program, `${novaCard} [title="Model settings (Lock / Revolver mode)"]`);
  await program.find('[role="switch"][aria-label="Revolver"]');
  await pointer(program, '[role="switch"][aria-label="Revolver"]');
  await pointerPress(program, 'button', 'Save Changes');
  await program.until('the dialog closed', () => program.count('[aria-label="Model Settings"]').then((n) => n === 0), 30000);
  const pill = () => program.read('.chat-pane .model-mode-pill, .model-mode-pill');
  const seen = async (when) => {
    await pickIn(program, 'Chat', NOVA);
    await program.until(`Revolver in the chat header ${when}`, () => pill().then((t) => t.trim() === '🎰 Revolver'), 15000);
    await pickIn(program, 'Chat', ORION);
    // The chat with the velm itself (the peer conversation left the Chat tab in its P2P mode).
    await program.until('the local chat', async () => {
      const shown = () => program.count('.chat-view:not(.is-hidden) textarea.chat-input').then((n) => n === 1);
      if (await shown()) return true;
      await pointerPressIfShown(program, 'button', 'Local');
      await program.within(shown, 1000);
      return false;
    }, 15000);
    await program.type('.chat-view:not(.is-hidden) textarea.chat-input', `Can you speak now? (${when})`);
    await pointerPress(program, '.chat-view:not(.is-hidden) button', 'Send');
    await program.until(`Orion's answer ${when}`, () => program.run("return [...document.querySelectorAll('.chat-view:not(.is-hidden) .chat-row.is-velm .chat-bubble-content')].map((e) => e.innerText.trim());").then((t) => t.length > 0 && t), 20000);
    assert.ok(!(await program.text()).includes('This velm does not speak'), `Orion speaks ${when}`);
    // System State's settings say it too.
    await pickIn(program, 'Blocks', NOVA);
    await program.until(`Revolver in System State ${when}`, async () => {
      if ((await program.count('.system-state-row[data-section="settings"]')) === 0) {
        await pointer(program, '.system-state-header');
        await program.within(() => program.count('.system-state-row[data-section="settings"]'), 1000);
      }
      return (await program.read('.system-state-row[data-section="settings"] .row-badge').catch(() => '')) === 'Revolver';
    }, 20000);
    await pickIn(program, 'Dashboard', ORION);
    await program.until(`Bella on Orion's card ${when}`, () => program.read(`${orionCard} [data-field="voice"]`).then((t) => t.includes('Bella')), 15000);
  };
  await seen('after the save');
  shot(program, 'voice_saved');
  await signInAgain(program, { username: 'demo', password: PASSWORD, loaded: 'VELMS (5 loaded)', limitMs: 20000 });
  await seen('after a new sign-in');
  await program.painted();
  shot(program, 'signed_in_again');
  assert.equal(world().velms.find((v) => v.velm_id === ORION).voice_model, 'kokoro:af_bella');
}

/** One mint at the larger text: the result fits the window. */
async function oneMint(program) {
  await mintOne(program, 'Vesper', { avatar: join(shots, `demo_agrees_${scale}_address_typed.png`) });
}

// Each scale takes the steps whose screens that scale tries: the peer conversation is squeezed only
// by the larger text; the mints, and a voice and a mode kept over a new sign-in, are tried at 1x.
// Both try the codes, the network view, System State and chess.
const STEPS = {
  '1x': [codesAsTyped, twoMints, networkView, systemState, chess, voiceAndMode],
  '1.5x': [codesAsTyped, peerConversation, networkView, systemState, chess, oneMint],
};

await runScenario(
  `what the screens show agrees with what the user did, at ${scale}`,
  demoProgram({ driverExe, velmsExe, fakeBackend, scale }, demoEnv, services),
  keepingFailure(shot, async (program) => {
    await signedInAt(program, 1280, 720, { loaded: 'VELMS (3 loaded)', username: 'demo', password: PASSWORD });
    for (const step of STEPS[scale]) await step(program);
  }, () => services.close()),
  280000,
);
