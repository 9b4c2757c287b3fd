// The demo as `scripts/run --demo` starts it: the development program with the sample data of
// demo-data.mjs, the fake backend's settings of its env.json and the demo's hub and Electrum server
// (demo-services.mjs) in the program's page storage, through the harness (harness.mjs):
//   node demo_webdriver.mjs <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// It visits every tab, the three faces of a card, the toolbar's dialogs and every settings section;
// backs the account up into the program's backups folder (encrypted), imports Altair from the
// scanned wallet, mints "Vesper" with the scripted wallet, sends from
// Nova's wallet (and is refused a send above what is left), plays four chess moves of no script, opens a peer-to-peer session, speaks in a group and sweeps
// Nova's wallet. What the demo says happened did: the imported and minted velms are listed under
// their names, the peer conversation ends after its last turn, the sweep reports the balance shown. No screen and no alert may show an unreadable reply,
// a missing field, "not available", raw JSON or a failure without its reason, and every command
// the screens call has a sample reply.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { answerFileDialog } from './file_dialog.mjs';
import { press as pressIn, pressIfShown, runScenario, sleep } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const demoDir = join(here, '..', 'fake_backend', 'demo');
const demo = mkdtempSync(join(tmpdir(), 'velms-demo-'));
// As scripts/run: the services first, whose picture the streamed reply shows.
const { startDemoServices } = await import(join(demoDir, 'demo-services.mjs'));
const services = await startDemoServices();
const made = spawnSync(process.execPath, [join(demoDir, 'demo-data.mjs'), demo, `--picture=${services.picture}`], { encoding: 'utf8', timeout: 60000 });
assert.equal(made.status, 0, made.stderr);
const demoEnv = JSON.parse(readFileSync(join(demo, 'env.json'), 'utf8'));
const files = Object.fromEntries(['world', 'results', 'sequences', 'after', 'streams', 'oneshot'].map((n) => [n, JSON.parse(readFileSync(join(demo, `${n}.json`), 'utf8'))]));

const NOVA = 'v-nova-7f3a91c2';
// Where the demo's send goes: an address that decodes, as the shell sends no other.
const SEND_TO = 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn';
const shot = (program, name) => program.screenshot(join(shots, `demo_${name}.png`));

// What no screen of the demo may show.
const FAULTS = [
  [/Failed to parse/i, 'an unreadable reply'],
  [/missing field/i, 'a missing field'],
  [/not available/i, '"not available"'],
  [/[{[]\s*"[A-Za-z_]+"\s*:/, 'raw JSON'],
  [/\b(failed|error|refused)\s*:\s*($|\n)/im, 'a failure without its reason'],
];
function faultsIn(text) {
  return FAULTS.filter(([re]) => re.test(text)).map(([re, what]) => `${what}: ${JSON.stringify(text.match(re).input.slice(Math.max(0, text.search(re) - 80), text.search(re) + 120))}`);
}

// Alerts are recorded instead of shown (they would wait for a click); so are the page's errors.
async function recordAlerts(program) {
  await program.run(
    "if (!window.__alerts) { window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m)); window.confirm = (m) => { window.__alerts.push(String(m)); return true; }; }",
  );
}

/** Fails when the page, or an alert since the last look, shows a fault. */
async function clean(program, where) {
  const [text, alerts] = await Promise.all([
    program.run('return document.body.innerText;'),
    program.run('const a = window.__alerts || []; window.__alerts = []; return a;'),
  ]);
  const found = [...faultsIn(text), ...alerts.flatMap((a) => faultsIn(a).map((f) => `alert: ${f}`))];
  assert.deepEqual(found, [], `${where} shows a fault`);
  return alerts;
}

const topDialog = "[role='dialog']:not([aria-hidden='true'])";
const dialogCount = (program) => program.count(topDialog);

/** Clicks the element of `css` whose text is `label` as a pointer does, scrolled into view first. */
const press = (program, css, label, limitMs = 15000) => pressIn(program, css, label, { limitMs });

/** Closes the dialog in front with its own close button (a pointer's click), else Escape. */
async function closeDialog(program) {
  const before = await dialogCount(program);
  const found = await program.run(
    `const ds = [...document.querySelectorAll(arguments[0])]; const d = ds[ds.length - 1]; if (!d) return 'none';
     document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));
     const b = [...d.querySelectorAll('button')].find((e) => /^(Close|Cancel|✕|×|Done|Not now)$/.test(e.innerText.trim()) || /^close/i.test(e.getAttribute('aria-label') || ''));
     if (!b) return 'no button';
     b.setAttribute('data-harness-target', '1');
     return 'button';`,
    [topDialog],
  );
  if (found === 'button') await program.click('[data-harness-target="1"]');
  else if (found === 'no button') await program.keys('\uE00C');
  await program.until('the dialog closed', () => dialogCount(program).then((n) => n < before || n === 0), 10000);
}

const log = (program, command) => program.backendLog().filter((l) => l.command === command);

async function dashboard(program) {
  await program.openTab('Dashboard').catch(() => program.openTab('Velms'));
}

async function cardFaces(program) {
  const card = `.velm-card-frame[data-velm-id="${NOVA}"]`;
  const face = () => program.run('return document.querySelector(arguments[0]).getAttribute("data-face");', [card]);
  await program.click(`${card} .velm-card-avatar-wrap`);
  await program.until('the chain face', () => face().then((f) => f === '1'), 10000);
  await program.waitForText('1.23456789', 15000);
  await program.painted();
  await clean(program, 'the chain face');
  shot(program, 'card_chain');
  await program.click(`${card} .velm-card-face.is-current .velm-card-corner-left`);
  await program.until('the visualizer face', () => face().then((f) => f === '2'), 10000);
  await press(program, `${card} .velm-card-face.is-current button`, '💾 Save Settings');
  await program.until('the settings saved', () => log(program, 'save-visualizer-settings').length === 1, 10000);
  await program.painted();
  await clean(program, 'the visualizer face');
  shot(program, 'card_visualizer');
  await program.click(`${card} .velm-card-face.is-current .velm-card-corner-left`);
  await program.until('the front face', () => face().then((f) => f === '0'), 10000);
  // The model settings of the card's front: Nova's model and the modes.
  await program.click(`${card} .velm-card-face.is-current button[title="Model settings (Lock / Revolver mode)"]`);
  await program.until('the model settings', () => dialogCount(program).then((n) => n > 0), 10000);
  await program.until('the model settings read', () => program.run(
    'const d = [...document.querySelectorAll(arguments[0])].pop(); return !!d && /Configure model behavior for Nova/.test(d.innerText) && /(Locked|Will lock) to: /.test(d.innerText) && /Autonomous/.test(d.innerText);',
    [topDialog]), 10000);
  await program.painted();
  await clean(program, 'the model settings');
  shot(program, 'model_settings');
  await closeDialog(program);
}

async function toolbarDialogs(program) {
  const toolbar = '.dashboard-toolbar button';
  // The backup buttons arrive after the cards.
  await program.until('the backup buttons', () => program.run(
    "return [...document.querySelectorAll(arguments[0])].some((b) => /Backup/.test(b.innerText));", [toolbar]), 15000);
  const labels = await program.run("return [...document.querySelectorAll(arguments[0])].map((b) => b.innerText.trim());", [toolbar]);
  // Nova selected, so that Transfer opens.
  const selected = () => program.count(`.velm-card-frame.is-selected[data-velm-id="${NOVA}"]`).then((n) => n === 1);
  await program.until('Nova selected', async () => {
    if (await selected()) return true;
    await program.click(`.velm-card-frame[data-velm-id="${NOVA}"] .velm-card-front-name`);
    return program.within(selected, 1000);
  }, 15000);
  // Sweep All empties Nova's wallet: it runs last (sweepAll), after the send.
  const skip = /^(🔲 Grid|☰ List|\+ New Velm|↻|⟳|↓ Sweep All)$/;
  for (const label of labels.filter((l) => !skip.test(l))) {
    await press(program, toolbar, label);
    const kind = await program.until(`what "${label}" opens`, async () => {
      if ((await dialogCount(program)) > 0) return 'dialog';
      const alerts = await program.run('return (window.__alerts || []).length;');
      return alerts > 0 ? 'alert' : false;
    }, 15000);
    await program.painted();
    const safe = label.replace(/[^A-Za-z]+/g, '_').replace(/^_|_$/g, '').toLowerCase();
    if (kind === 'dialog' && /Scan/.test(label)) {
      // The wallet pairs without a typed project id, then the scan lists what the wallet holds.
      await press(program, `${topDialog} button`, 'Connect Wallet');
      await press(program, `${topDialog} button`, 'Scan for Velms', 20000);
      await program.waitForText('Altair', 15000);
    }
    await clean(program, `the "${label}" dialog`);
    shot(program, `toolbar_${safe}`);
    if (kind === 'dialog' && /Scan/.test(label)) {
      // Altair imported: the dialog says so, closes by itself, and the dashboard's notice says it again.
      await press(program, `${topDialog} button`, 'Import (1)');
      const done = await program.until('the import outcome', () =>
        program.run(`return document.querySelector(arguments[0] + ' [role="status"].scan-outcome')?.innerText ?? null;`, [topDialog]), 20000);
      assert.equal(done, '✅ Imported 1 of 1 Velm(s).');
      shot(program, 'scan_import_done');
      await program.until('the import done', () => dialogCount(program).then((n) => n === 0), 20000);
      const notice = await program.until('the import notice', () =>
        program.run(`return document.querySelector('.settings-notice-success[role="status"] .settings-notice-message')?.innerText ?? null;`), 20000);
      assert.equal(notice, 'Imported 1 of 1 Velm(s).');
      shot(program, 'scan_import_notice');
      await program.waitForText('VELMS (4 loaded)', 20000);
      await program.until('the Altair card', () => program.count('.velm-card-frame[data-velm-id="v-altair-21"]').then((n) => n === 1), 20000);
      await clean(program, 'the import');
      continue;
    }
    if (kind === 'dialog' && label === 'Backup') {
      // The save dialog opens in the program's backups folder, which the demo accepts, and the
      // file it writes is encrypted with the password.
      await press(program, `${topDialog} button`, 'Create Backup');
      await answerFileDialog(program, 'Save Account Backup', null);
      const file = join(program.dir, 'backups', 'demo-backup.velm-backup');
      const saved = await program.until('the backup saved', () => program.run('return (window.__alerts || []).find((a) => a.startsWith("Account backup saved!")) ?? null;'), 30000);
      assert.ok(saved.endsWith(file), saved);
      const sealed = readFileSync(file, 'utf8');
      assert.equal(['Nova', 'Orion', NOVA].filter((plain) => sealed.includes(plain)).length, 0, 'the backup is not readable');
      await program.until('the dialog closed', () => dialogCount(program).then((n) => n === 0), 15000).catch(() => closeDialog(program));
      await clean(program, 'the file backup');
      continue;
    }
    if (kind === 'dialog' && /IPFS Backup/.test(label)) {
      // Run by hand: the backup goes to the sample pinning service and says so.
      // (The import above uploaded the account once already.)
      const before = log(program, 'export-account-backup-ipfs').length;
      await press(program, `${topDialog} button`, 'Backup Now');
      await program.until('the backup done', () => log(program, 'export-account-backup-ipfs').length === before + 1, 15000);
      await program.until('the dialog closed', () => dialogCount(program).then((n) => n === 0), 15000).catch(() => closeDialog(program));
      await program.painted();
      await clean(program, 'the IPFS backup');
    } else if (kind === 'dialog') await closeDialog(program);
  }
}

async function mint(program) {
  await press(program, '.dashboard-toolbar button', '+ New Velm');
  await program.waitForText('Basic Information', 10000);
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Vesper');
  await program.type("textarea[placeholder=\"Describe your Velm's purpose, personality, and expertise...\"]", 'The evening star, first light of the night.');
  await press(program, '.create-card button', 'Next');
  await program.waitForText('AI Configuration', 10000);
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Voice & Blockchain Configuration', 10000);
  // The demo's project id is set: the wallet pairs at once (or is still paired from the scan).
  const paired = () => program.run("return document.querySelector('.create-card').innerText.includes('bitcoincash:q');");
  if (!(await program.within(paired, 1000))) await press(program, '.create-card button', 'Connect Wallet');
  await program.until('the wallet paired', paired, 20000);
  assert.equal(await program.count('.create-card .wallet-project-id-input'), 0, 'no project id to type');
  await clean(program, 'the wallet step');
  shot(program, 'mint_wallet');
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Favorite Color (for glow effects)', 10000);
  await press(program, '.create-card button, .create-card label, .create-card [role=button]', '📁 Upload Avatar Image');
  await answerFileDialog(program, 'Open', join(shots, 'demo_dashboard.png'));
  await program.until('the crop dialog', () => program.run("return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Apply Crop');"), 20000);
  // A pointer's click (WebDriver's own), pressed again while the cropper has not reported its area.
  await program.until('the crop applied', async () => {
    await pressIfShown(program, "[aria-label='Crop Avatar'] button", 'Apply Crop');
    return program.run("return document.body.innerText.includes('Remove uploaded file');");
  }, 20000);
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Confirm & Create', 10000);
  await press(program, '.create-card button', 'Create & Mint Velm');
  await program.waitForText('Velm Minted!', 30000);
  assert.equal(services.electrum.broadcasts.length, 1, 'the mint went to the demo Electrum server');
  await clean(program, 'the minted view');
  shot(program, 'mint_done');
  await press(program, '.create-card button', 'Done').catch(() => closeDialog(program));
  await program.waitForText('VELMS (5 loaded)', 20000);
  // The card of the velm minted, under the name given, with the genesis given.
  const minted = await program.until('the new card', () => program.run(
    "return [...document.querySelectorAll('.velm-card-frame')].map((f) => f.dataset.velmId).filter((id) => /^v-vesper-/.test(id));").then((ids) => ids.length === 1 && ids[0]), 20000);
  assert.equal(await program.run('return document.querySelector(`.velm-card-frame[data-velm-id="${arguments[0]}"] .velm-card-front-name`).innerText.trim();', [minted]), 'Vesper');
  const finalized = log(program, 'finalize-velm-mint');
  assert.equal(finalized.length, 1, 'one finalization');
  const prepared = log(program, 'prepare-velm-mint')[0].args;
  assert.deepEqual([prepared[prepared.indexOf('--name') + 1], prepared[prepared.indexOf('--genesis-prompt') + 1]], ['Vesper', 'The evening star, first light of the night.']);
  assert.equal(await program.count('.velm-card-frame[data-velm-id="v-sirius-local-5e21"]'), 0, 'no velm of another name');
  await program.painted();
  shot(program, 'dashboard_minted');
}

/** Sweep All on the dashboard: what is left in Nova's wallet after the send goes to one address. */
async function sweepAll(program) {
  await dashboard(program);
  // The balances read again: the send left Nova's lower.
  const total = () => program.run("return document.querySelector('[data-field=\"total-balance\"]').innerText.trim();");
  await press(program, '.dashboard-toolbar button', '↻');
  // The send's 0.1 BCH and its fee left the wallet.
  const left = files.world.wallets[NOVA].balance - 10000000 - files.world.fees.send;
  await program.until('the balance after the send', () => total().then((t) => t === `${(left / 1e8).toFixed(8)} BCH`), 15000);
  await press(program, '.dashboard-toolbar button', '↓ Sweep All');
  await program.type('.dashboard-sweep input[placeholder="bitcoincash:q..."]', SEND_TO);
  await press(program, '.dashboard-sweep button', '✓');
  const outcome = () => program.run("return document.querySelector('[data-field=\"sweep-outcome\"]')?.innerText.trim() ?? '';");
  await program.until('the sweep outcome', () => outcome().then((t) => t !== ''), 20000);
  // The balance shown is the balance swept.
  assert.equal(await outcome(), `✓ Swept ${(left / 1e8).toFixed(8)} BCH from 1 velm`);
  assert.deepEqual(log(program, 'sweep-velm-wallet').map((l) => l.args), [['demo', NOVA, SEND_TO]], 'one sweep, of Nova');
  await program.until('the empty total', () => total().then((t) => t === '0.00000000 BCH'), 10000);
  await program.painted();
  await clean(program, 'the sweep');
  shot(program, 'sweep_all');
  await press(program, '.dashboard-sweep button', '✕');
}

async function pick(program, tab, velmId = NOVA) {
  await program.openTab(tab);
  await program.tabShown(tab);
  await program.painted();
  await program.click(`.roster [data-velm-id="${velmId}"]`);
}

async function walletSend(program) {
  await pick(program, 'Wallets');
  await program.until('the balance', async () => (await program.run("return [...document.querySelectorAll('[data-field=\"balance\"]')].find((e) => !e.closest('[inert]'))?.innerText ?? '';")).includes('1.23456789'), 20000);
  for (const section of ['receive', 'history', 'details']) await program.click(`[data-section="${section}"] .wallets-section-title`);
  await program.until('the history', () => program.count('.wallet-history-row').then((n) => n === 3), 15000);
  // The spend Nova proposed, waiting for the owner.
  const pending = await program.run(
    "const box = document.querySelector('[data-section=\"pending\"]'); return box && [box.querySelector('.wallets-pending-title')?.innerText.trim(), [...box.querySelectorAll('.wallets-pending-row')].map((r) => [r.dataset.txId, r.querySelector('.wallets-pending-amount').innerText.trim()])];");
  assert.deepEqual(pending, ['⏳ 1 Pending', [['sp-demo-1', '0.01500000 BCH → bitcoincash:qrx...']]], 'the pending spend');
  await clean(program, 'the wallet');
  shot(program, 'wallets');
  await program.click('[data-section="send"] .wallets-section-title');
  // Paired during the mint; else once more.
  const paired = await program.run("return document.querySelector('[data-section=\"send\"]').innerText.includes('Wallet: bitcoincash:q');");
  if (!paired) await press(program, '[data-section="send"] button', 'Connect Wallet');
  await program.until('the owner session', () => program.run("return document.querySelector('[data-section=\"send\"]').innerText.includes('Wallet: bitcoincash:q');"), 20000);
  await program.type('[data-section="send"] input[placeholder="bitcoincash:q..."]', SEND_TO);
  await program.type('[data-section="send"] input[placeholder="0.00000000"]', '0.1');
  await press(program, '[data-section="send"] button', '📤 Sign with Wallet');
  const outcome = await program.until('the send to end', async () => {
    const [ok, failed] = await program.run(
      "return [document.querySelector('[data-field=\"send-success\"]')?.innerText ?? null, document.querySelector('[data-field=\"send-error\"]')?.innerText ?? null];");
    return ok ?? (failed && `failed: ${failed}`);
  }, 30000);
  assert.match(outcome, /^Transaction sent via WalletConnect! TXID: [0-9a-f]{64}$/);
  assert.equal(services.electrum.broadcasts.length, 2, 'the withdrawal went to the demo Electrum server');
  await program.until('the withdrawal recorded', () => log(program, 'record-wallet-broadcast').length === 1, 10000);
  await press(program, '[data-section="history"] button', 'Refresh').catch(() => {});
  await program.until('the withdrawal in the history', () => program.count('.wallet-history-row').then((n) => n === 4), 20000);
  await clean(program, 'the wallet after the send');
  // A long recipient address wraps inside its row: no part of a row is cut at its right edge.
  const overflowing = await program.run(
    "return [...document.querySelectorAll('.wallet-history-row')].filter((row) => { const edge = row.getBoundingClientRect().right; return row.scrollWidth > row.clientWidth + 1 || [...row.querySelectorAll('*')].some((e) => e.getBoundingClientRect().right > edge + 1); }).map((row) => row.dataset.txid);",
  );
  assert.deepEqual(overflowing, [], 'history rows cut at their right edge');
  shot(program, 'wallets_sent');

  // A send above what is left is refused by the world before anything is signed or broadcast.
  const held = files.world.wallets[NOVA].balance - 10000000 - files.world.fees.send;
  const to = '[data-section="send"] input[placeholder="bitcoincash:q..."]';
  const amount = '[data-section="send"] input[placeholder="0.00000000"]';
  for (const [field, text] of [[to, SEND_TO], [amount, '5']]) {
    await program.session('POST', `/element/${await program.find(field)}/clear`, {});
    await program.type(field, text);
  }
  await press(program, '[data-section="send"] button', '📤 Sign with Wallet');
  const refused = await program.until('the refusal', () => program.run("return document.querySelector('[data-field=\"send-error\"]')?.innerText ?? null;"), 30000);
  assert.equal(refused, `Insufficient funds: the wallet holds ${(held / 1e8).toFixed(8)} BCH, and this spend needs ${((500000000 + files.world.fees.send) / 1e8).toFixed(8)} BCH with its network fee`);
  assert.equal(services.electrum.broadcasts.length, 2, 'nothing broadcast');
  assert.equal(log(program, 'record-wallet-broadcast').length, 1, 'nothing recorded');
  assert.equal(await program.count('.wallet-history-row'), 4);
  await clean(program, 'the refused send');
  shot(program, 'wallets_refused');
}

async function chess(program) {
  await pick(program, 'Games');
  await program.waitForText('Selected Velms:', 10000);
  await press(program, 'button', 'White');
  await press(program, 'button', 'Start Game');
  await program.until('the board', () => program.count('[data-square="e2"]').then((n) => n === 1), 30000);
  const fen = () => program.run("const b = document.querySelector('[data-fen]'); return b && b.getAttribute('data-fen');");
  // The game as the demo's world keeps it: every move played, and the velm's answers.
  const kept = () => {
    const world = JSON.parse(readFileSync(demoEnv.FAKE_BACKEND_WORLD, 'utf8'));
    return world.games?.[world.playing?.[NOVA]];
  };
  // Four moves of no script: each is played as given and answered by a legal move of the velm's.
  const mine = [['d2', 'd4'], ['c2', 'c4'], ['b1', 'c3'], ['g1', 'f3']];
  for (const [i, [from, to]] of mine.entries()) {
    await program.waitForText('Your turn!', 20000);
    await program.click(`[data-square="${from}"]`);
    await program.click(`[data-square="${to}"]`);
    await program.until(`the answer to ${from}${to}`, async () => {
      const game = kept();
      return game?.total_moves === 2 * (i + 1) && (await fen()) === game.fen;
    }, 20000);
  }
  const moves = kept().moves;
  assert.deepEqual(moves.filter((m) => m.player === 'white').map((m) => [m.uci, m.san]),
    [['d2d4', 'd4'], ['c2c4', 'c4'], ['b1c3', 'Nc3'], ['g1f3', 'Nf3']], 'the moves played stay as played');
  assert.equal(moves.filter((m) => m.player === 'black').length, 4, 'four answers');
  await program.waitForText('Your turn!', 20000);
  await program.painted();
  await clean(program, 'the chess game');
  shot(program, 'chess');
}

async function peerToPeer(program) {
  await pick(program, 'Chat');
  await press(program, 'button', 'P2P Network');
  await program.waitForText('Invite Connections (0 selected)', 20000);
  await press(program, 'button', 'Vega');
  await program.type('.p2p-input textarea', 'Hi Vega, meet Nova');
  await press(program, 'button', 'Start Conversation');
  await program.until('the socket authenticated', () => services.hub.received.some((r) => r.text.includes('"auth"')), 20000);
  await program.until('the green dot', () => program.count('.p2p-session-bar .p2p-dot.is-on').then((n) => n === 1), 20000);
  await program.waitForText('Did you see the meteor shower last night?', 20000);
  // Vega's answer comes through the hub.
  await program.waitForText('I counted forty meteors', 20000);
  await program.waitForText('We should compare notes next year!', 20000);
  // Nova's last turn is final: the backend gives it again, and the view neither draws it twice nor
  // keeps asking, it pauses.
  await program.waitForText('⏸️ Conversation paused', 20000);
  const asked = log(program, 'continue-p2p-conversation').length;
  await sleep(2000);
  assert.equal(log(program, 'continue-p2p-conversation').length, asked, 'no more turns asked for once paused');
  const finals = await program.run("return [...document.querySelectorAll('.p2p-list .p2p-turn')].filter((t) => t.innerText.includes('We should compare notes next year!')).length;");
  assert.equal(finals, 1, 'the last turn drawn once');
  await clean(program, 'the peer-to-peer session');
  shot(program, 'p2p');
}

async function group(program) {
  await program.openTab('Chat');
  await press(program, 'button', 'Local');
  // Orion picked, Nova and Lyra added with Ctrl held: three velms in a group.
  await program.click('.roster [data-velm-id="v-orion-2b8e4d10"]');
  for (const id of [NOVA, 'v-lyra-9c0d5e77']) await program.clickHolding(`.roster [data-velm-id="${id}"]`, '\uE009');
  await program.until('three in the group', () => program.count('[data-testid=group-participant]').then((n) => n === 3), 15000);
  await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Which stars can we see tonight?');
  await press(program, '.chat-view:not(.is-hidden) button', 'Send');
  await program.waitForText('And Canopus guided sailors for centuries.', 30000);
  await program.painted();
  await clean(program, 'the group conversation');
  shot(program, 'group');
}

async function everyTab(program) {
  const tabs = await program.run("return [...document.querySelectorAll('[role=tab]')].map((t) => t.innerText.trim());");
  for (const tab of tabs) {
    await program.openTab(tab);
    await program.tabShown(tab);
    await program.painted();
    // Nova alone in the roster's selection (a click on a picked velm would put it down).
    if (await program.count('.roster [data-velm-id]')) {
      await program.until('Nova alone picked', async () => {
        const picked = await program.run("return [...document.querySelectorAll('.roster [data-velm-id][aria-selected=\"true\"]')].map((e) => e.getAttribute('data-velm-id'));");
        if (picked.length === 1 && picked[0] === NOVA) return true;
        await program.click(`.roster [data-velm-id="${NOVA}"]`);
        await program.within(() => program.count(`.roster [data-velm-id="${NOVA}"][aria-selected="true"]`), 1000);
        return false;
      }, 15000);
    }
    await program.painted();
    if (tab === 'Chat') {
      await program.waitForText('Start a conversation with Nova', 10000);
      await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Show me a nebula');
      await press(program, '.chat-view:not(.is-hidden) button', 'Send');
      await program.until('the streamed reply', () =>
        program.run("return [...document.querySelectorAll('.chat-row.is-velm .chat-bubble-content')].map((e) => e.innerText).join('|');")
          .then((t) => t.includes('It is about 1,344 light years away.')), 20000);
      // The picture comes from the demo's own loopback services, not from the web.
      await program.until('the picture shown', () => program.run(
        "const i = document.querySelector('.chat-row.is-velm img.chat-image'); return !!i && i.complete && i.naturalWidth > 0 && i.src;").then((src) => src === services.picture), 20000);
      assert.equal(await program.count('.chat-row.is-velm .chat-image-failed'), 0, 'the picture loaded');
    }
    if (tab === 'Skills') await program.until('the star map', () => program.count('.react-flow__node-sun').then((n) => n > 0), 20000);
    if (tab === 'Blocks') await program.waitForText('Long-term Memory', 10000);
    if (/Relationship/.test(tab)) {
      await program.until("Nova's relationships", () =>
        program.run("return document.querySelector('.rel-tab')?.innerText ?? '';").then((t) => /Nova.s\s+Relationships/.test(t)), 10000);
      await program.waitForText('Best Friend (1)', 10000);
      await program.waitForText('Orion (v-orion-...)', 10000);
      shot(program, 'relationships_grid');
      await press(program, 'button', '🔗 Connect');
      await program.waitForText('Connections (2)', 15000);
      // Vega is online, Rex is not.
      const online = () => program.run("return [...document.querySelectorAll('.rel-connect-card')].map((c) => [c.querySelector('h4').innerText, c.querySelector('.rel-connect-side > span').innerText]);");
      await program.until('Vega online', async () => (await online()).some(([name, state]) => name === 'Vega' && state === 'Online'), 15000).catch(() => {});
      assert.deepEqual(await online(), [['Vega', 'Online'], ['Rex', 'Offline']], 'the online velms');
      shot(program, 'connections');
      await press(program, 'button', 'Pending (1)');
      await press(program, 'button', 'Ask AI');
      await program.waitForText('AI: Accept', 15000);
    }
    if (/Settings/.test(tab)) {
      // Every section opened in turn and kept open, then the page shot from top to bottom.
      const sections = await program.run("return [...document.querySelectorAll('[data-section] .settings-section-head')].map((h) => h.closest('[data-section]').getAttribute('data-section'));");
      assert.ok(sections.length > 5, `settings sections: ${sections}`);
      for (const s of sections) {
        await program.click(`[data-section="${s}"] .settings-section-head`);
        await program.painted();
        await clean(program, `the settings section ${s}`);
      }
      // Software Updates: the version installed, checked against the demo's own update service.
      const installed = readFileSync(join(dirname(fakeBackend), 'VERSION'), 'utf8').trim();
      await program.until('the installed version', () => program.run("return document.querySelector('[data-current-version]')?.innerText.trim();").then((v) => v === installed), 20000);
      await program.waitForText("✓ You're running the latest version", 20000);
      assert.ok(services.electrum.manifestRequests > 0, "the check asked the demo's manifest");
      await program.painted();
      for (const [i, s] of [sections[0], sections[Math.floor(sections.length / 2)], sections[sections.length - 1]].entries()) {
        await program.run("document.querySelector(`[data-section=\"${arguments[0]}\"]`).scrollIntoView({ block: 'start' });", [s]);
        await program.painted();
        shot(program, `settings_${i + 1}_${s}`);
      }
    }
    await clean(program, `the ${tab} tab`);
    shot(program, `tab_${tab.replace(/[^A-Za-z]+/g, '_').replace(/^_|_$/g, '').toLowerCase()}`);
  }
}

/** The commands asked of the backend that the demo has no sample reply for. */
function unanswered(program) {
  const scripted = new Set([
    ...Object.keys(files.results), ...Object.keys(files.sequences), ...Object.keys(files.streams),
    ...Object.values(files.after).flatMap((r) => Object.keys(r)),
  ]);
  // What the fake backend answers itself: the shell's warm-up.
  scripted.add('warm-up');
  const missing = new Set();
  for (const line of program.backendLog()) {
    if (typeof line === 'object' && line.command && !scripted.has(line.command)) missing.add(line.command);
    if (typeof line === 'string' && line.startsWith('argv: ')) {
      const argv = JSON.parse(line.slice(6)).filter((a) => !a.endsWith('.py'));
      if (argv[0] && !(argv[0] in files.oneshot) && argv[0] !== 'server') missing.add(`one-shot ${argv[0]}`);
    }
  }
  return [...missing];
}

await runScenario(
  'the demo',
  {
    driverExe,
    velmsExe,
    fakeBackend,
    oneshotStdout: demoEnv.FAKE_BACKEND_ONESHOT_STDOUT,
    // As scripts/run: the demo also writes in the program folder's backups folder, where the save
    // dialog opens.
    prepare: (programDir) => {
      const again = spawnSync(process.execPath, [join(demoDir, 'demo-data.mjs'), demo, join(programDir, 'backups'), `--picture=${services.picture}`], { encoding: 'utf8', timeout: 60000 });
      assert.equal(again.status, 0, again.stderr);
      // The backend's folder as scripts/run links it: with the fake's version file.
      copyFileSync(join(dirname(fakeBackend), 'VERSION'), join(programDir, 'velms-backend', 'VERSION'));
    },
    env: {
      ...demoEnv, SDL_AUDIODRIVER: 'dummy', VELMS_DEVELOPMENT_PAGE_STORAGE: JSON.stringify(services.storage), VELMS_TEST_UPDATE_ENDPOINTS: services.updates,
      VELMS_DEVELOPMENT_OLLAMA: services.ollama,
    },
  },
  async (program) => {
    try {
      await program.signIn('demo', 'any password');
      await recordAlerts(program);
      await program.waitForText('VELMS (3 loaded)', 20000);
      await program.until('three cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 3), 20000);
      await program.painted();
      await clean(program, 'the dashboard');
      shot(program, 'dashboard');

      await cardFaces(program);
      await toolbarDialogs(program);
      await mint(program);
      await walletSend(program);
      await chess(program);
      await peerToPeer(program);
      await group(program);
      await everyTab(program);
      await sweepAll(program);
      assert.deepEqual(unanswered(program), [], 'commands without a sample reply');
    } finally {
      await services.close();
    }
  },
  300000,
);
