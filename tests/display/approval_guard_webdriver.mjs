// An approval of a pending spend is carried out once, whatever the views, the security dialog or
// a restart do, in the real program (a development build, whose scripted wallet stands in for
// WalletConnect, against the fake backend, every click the X server's pointer):
//   node approval_guard_webdriver.mjs <views|windows|dismiss|retry|lists> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// views: the backend takes 8 s to prepare. Nova's spend approved in the Wallets tab, Orion picked
//   and Nova again: the row says the approval is under way and offers no Approve; the outcome is told
//   once it is sent. A second spend approved in the velm card's security dialog, the dialog closed
//   and opened again: the same. Two spends, two preparations, two broadcasts, two records.
// windows: two programs on one profile, each with its window: while the first approves (the backend
//   takes 20 s to prepare), the second shows the spend as under way, offers no Approve but Reject, and shows
//   it as sent once the first has sent it. One preparation and one record in all.
// dismiss: the approval's record is refused and its reminder dismissed; the next run, whose backend
//   still lists the spend, shows it as sent with no Approve, and its Dismiss prepares and
//   broadcasts nothing.
// retry: the same refusal; the next run records it by Retry Recording; a third run, the backend
//   still listing the spend, shows it as sent with no Approve.
// lists: a spend approved and sent; the next run's list of velms leaves Nova out, and its Wallets
//   tab opened removes no mark; a third run, the list whole, shows it as sent with no Approve.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, sleep, startProgram, velm } from './harness.mjs';
import { DEST, NOVA_ADDRESS, OWNER_PUBKEY, PROJECT_ID, preparedTransaction, scriptedTxid } from './scripted_wallet.mjs';
import { pointer, pointerPress, signedInAt } from './screen_pointer.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['views', 'windows', 'dismiss', 'retry', 'lists'].includes(scenario)) throw new Error(`unknown scenario ${scenario}`);

// The approvals as the backend prepares them, one after the other, and the ids of the transactions
// the scripted wallet signs from them.
const PREPARED_EACH = [1500000, 250000].map((sats) => preparedTransaction(sats, 'Approve a spend of Nova'));
const PREPARED = PREPARED_EACH[0];
const TXIDS = PREPARED_EACH.map(scriptedTxid);

const spend = (id, sats, memo) => ({ tx_id: id, total_amount: sats, outputs: [{ address: DEST }], memo });
const SPENDS = scenario === 'views' ? [spend('sp-tab', 1500000, 'Telescope eyepiece'), spend('sp-dialog', 250000, 'Star chart')] : [spend('sp-tab', 1500000, 'Telescope eyepiece')];
const results = {
  'list-velms': [
    velm('v-nova', 'Nova', {
      wallet_address: NOVA_ADDRESS,
      wallet_owner_pubkey: OWNER_PUBKEY,
      recipient_address: 'bitcoincash:znova',
      home_blockchain: 'bitcoincash',
      favorite_color: '#00d4ff',
    }),
    velm('v-orion', 'Orion', { favorite_color: '#b47cff' }),
  ],
  // The backend lists the spends whatever is approved.
  'get-wallet-info': { success: true, balance_sats: 123456789, wallet_address: NOVA_ADDRESS, owner_pubkey: OWNER_PUBKEY, velm_pubkey: '03' + '5c'.repeat(32), pending_transactions: SPENDS },
  'get-wallet-transactions': { success: true, transactions: [], total_count: 0, has_more: false },
  'get-wallet-security': { success: true, addresses_with_keys: [], whitelists: {} },
  'prepare-approve-tx-wc': { success: true, wc_transaction: PREPARED },
  'record-wallet-broadcast': scenario === 'views' || scenario === 'lists' ? { success: true } : { success: false, error: 'History locked' },
  'get-configured-api-keys': { success: true, providers: [] },
  'get-available-models': { providers: [], models: {}, defaults: {} },
};

const folder = mkdtempSync(join(tmpdir(), 'velms-approval-guard-'));
// The preparation takes 8 s (a line of no stream the page reads, then the answer).
const PREPARE_MS = scenario === 'windows' ? 20000 : 8000;
writeFileSync(join(folder, 'streams.json'), JSON.stringify({ 'prepare-approve-tx-wc': [{ stream: 'noop', delay_ms: PREPARE_MS }] }));
writeFileSync(join(folder, 'sequences.json'), JSON.stringify({ 'prepare-approve-tx-wc': PREPARED_EACH.map((wc_transaction) => ({ success: true, wc_transaction })) }));
// Every run of a scenario shares its home and data folders.
const profile = join(folder, 'profile');
const optionsWith = (replies) =>
  adaProgram({ driverExe, velmsExe, fakeBackend, results: replies, profile, env: { FAKE_BACKEND_STREAMS: join(folder, 'streams.json'), FAKE_BACKEND_SEQUENCES: join(folder, 'sequences.json') } });

const text = (program, css) => program.run('return document.querySelector(arguments[0])?.innerText ?? null;', [css]);
const lines = (program, command) => program.backendLog().filter((l) => l.command === command);
const row = (id) => `.wallets-pending-row[data-tx-id="${id}"]`;
const rowState = (program, id) =>
  program.run(
    `const r = document.querySelector(arguments[0]);
     return r && { offer: r.getAttribute('data-offer'), state: r.querySelector('[data-field="approval-state"]')?.innerText ?? null, approve: [...r.querySelectorAll('button')].some((b) => b.innerText.includes('Approve')) };`,
    [row(id)],
  );

/**
 * A scripted Electrum server inside the page: it answers the version and takes each broadcast
 * under the next of TXIDS; the page counts the broadcasts it was given.
 */
const ELECTRUM = `
    window.__broadcasts = 0;
    window.WebSocket = class {
      constructor(url) { this.url = url; setTimeout(() => this.onopen && this.onopen(), 10); }
      send(text) {
        const msg = JSON.parse(text);
        const ids = ${JSON.stringify(TXIDS)};
        const result = msg.method === 'server.version' ? ['Fake', '1.4'] : ids[window.__broadcasts++ % ids.length];
        setTimeout(() => this.onmessage && this.onmessage({ data: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }) }), 10);
      }
      close() {}
    };`;
const broadcasts = (program) => program.run('return window.__broadcasts ?? 0;');
// The page's records of broadcasts still to be recorded, in the program's data folder.
const RECORDS_FILE = join(profile, 'data', 'app.velms.desktop', 'unfinished-broadcasts.json');
// The web engine's local storage, which mirrors those records; the engine writes it to its files a
// moment after the page changes it.
const STORAGE_FOLDER = join(profile, 'data', 'app.velms.desktop', 'localstorage');
const storageWrittenAt = () =>
  existsSync(STORAGE_FOLDER) ? Math.max(0, ...readdirSync(STORAGE_FOLDER).map((f) => statSync(join(STORAGE_FOLDER, f)).mtimeMs)) : 0;
/** Notes in the page when it last changed its mirror of the records in the local storage. */
const NOTE_STORAGE = `
    window.__recordsStoredAt = 0;
    for (const name of ['setItem', 'removeItem']) {
      const plain = Storage.prototype[name];
      Storage.prototype[name] = function (key, ...rest) {
        if (key === 'velms-unfinished-broadcasts') window.__recordsStoredAt = Date.now();
        return plain.call(this, key, ...rest);
      };
    }`;
/**
 * Waits until the records file no longer holds the sent spend and the engine has written its local
 * storage since the page last changed the records there (the page reads both at its next start):
 * the reminder is gone for good, as a user's later close would leave it.
 */
async function reminderGoneFromDisk(program) {
  await program.until('the reminder gone from the records file', () => !existsSync(RECORDS_FILE) || !readFileSync(RECORDS_FILE, 'utf8').includes(TXIDS[0]), 10000);
  const changed = await program.run('return window.__recordsStoredAt;');
  assert.ok(changed > 0, 'the page did not change its stored records');
  await program.until("the engine's local storage written", () => storageWrittenAt() > changed, 20000);
}

async function toNova(program) {
  await signedInAt(program, 1600, 900, { loaded: 'VELMS (2 loaded)' });
  await pointer(program, '[role=tab][data-tab-id="economy"]');
  await program.waitForText('No Velm Selected');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.until('the balance', async () => (await text(program, '[data-field="balance"]'))?.includes('1.23456789'), 15000);
}

/** Pairs the scripted wallet from the Send section (a later run may know the project id, or the session, already). */
async function pair(program) {
  await pointer(program, '[data-section="send"] .wallets-section-title');
  const paired = async () => (await program.text()).includes('Wallet: bitcoincash:q');
  const first = await program.until('the Send section', async () =>
    (await paired()) ? 'paired' : (await program.count('[data-section="send"] .wallet-project-id-input')) ? 'id' : (await program.text()).includes('Connect Wallet') && 'connect', 10000);
  if (first === 'id') {
    await program.type('[data-section="send"] .wallet-project-id-input', PROJECT_ID);
    await pointerPress(program, 'button', 'Save Project ID');
  }
  if (first !== 'paired') await pointerPress(program, 'button', 'Connect Wallet');
  await program.until('the owner session', paired, 20000);
  await program.run(ELECTRUM);
}

const running = new Set();
async function withProgram(name, replies, body) {
  const program = await startProgram(optionsWith(replies));
  running.add(program);
  try {
    await body(program);
    console.log(`approval guard ${scenario}, ${name}: ok`);
  } finally {
    await program.stop();
    running.delete(program);
  }
}

async function views() {
  await withProgram('the views', results, async (program) => {
    await toNova(program);
    await pair(program);
    // The Wallets tab: Approve, another velm, this one again while the backend prepares.
    await pointerPress(program, `${row('sp-tab')} button`, '📱 Approve');
    await program.until('the preparation asked', () => lines(program, 'prepare-approve-tx-wc').length === 1, 10000);
    await pointer(program, '.roster [data-velm-id="v-orion"]');
    await program.waitForText('No Wallet Configured', 10000);
    await pointer(program, '.roster [data-velm-id="v-nova"]');
    const busy = await program.until('the row back', () => rowState(program, 'sp-tab'), 10000);
    assert.deepEqual(busy, { offer: 'approving', state: 'Approving: the velm prepares the transaction...', approve: false });
    await program.painted();
    program.screenshot(join(shots, 'approval_guard_views_under_way.png'));
    const done = await program.until('the approval told', () => text(program, '[data-field="pending-done"]'), 30000);
    assert.equal(done, `✓ Approved and sent 0.01500000 BCH to ${DEST} (txid ${TXIDS[0].slice(0, 16)}...); it is in the wallet's history.`);
    // Still listed by the backend: shown as sent, never offered again.
    const sent = await program.until('the sent row', async () => {
      const s = await rowState(program, 'sp-tab');
      return s?.offer === 'sent' && s;
    }, 10000);
    assert.deepEqual(sent, { offer: 'sent', state: `Sent in transaction ${TXIDS[0].slice(0, 16)}...; the velm still lists it.`, approve: false });
    await program.painted();
    program.screenshot(join(shots, 'approval_guard_views_sent.png'));

    // The security dialog: Approve, Close, open again while the backend prepares.
    await pointer(program, '[role=tab][data-tab-id="velms"]');
    await program.until('the cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((c) => c === 2), 20000);
    await pointer(program, '[data-velm-id="v-nova"] .velm-card-avatar-wrap');
    await pointerPress(program, '[data-velm-id="v-nova"] button', '🔑 Private Key');
    const dialogRow = (id) => `[aria-label="Wallet Security"] [data-field="pending-spend"][data-tx-id="${id}"]`;
    await program.until('the dialog spend', () => program.count(dialogRow('sp-dialog')).then((c) => c === 1), 15000);
    await pointerPress(program, `${dialogRow('sp-dialog')} button`, '📱 Approve');
    await program.until('the second preparation asked', () => lines(program, 'prepare-approve-tx-wc').length === 2, 10000);
    await pointerPress(program, '[aria-label="Wallet Security"] button', 'Close');
    await program.until('the dialog closed', () => program.count('[aria-label="Wallet Security"]').then((c) => c === 0), 5000);
    await pointerPress(program, '[data-velm-id="v-nova"] button', '🔑 Private Key');
    const again = await program.until('the dialog row back', () =>
      program.run(
        `const r = document.querySelector(arguments[0]);
         return r && { offer: r.getAttribute('data-offer'), approve: [...r.querySelectorAll('button')].some((b) => b.innerText.includes('Approve')) };`,
        [dialogRow('sp-dialog')],
      ), 15000);
    assert.deepEqual(again, { offer: 'approving', approve: false });
    await program.painted();
    program.screenshot(join(shots, 'approval_guard_views_dialog.png'));
    await program.until('the dialog approval told', async () => (await text(program, '[aria-label="Wallet Security"] [data-field="pending-done"]'))?.startsWith('✓ Approved and sent 0.00250000 BCH'), 30000);
    // The tab's spend, listed here too, shows as sent and offers no Approve.
    assert.equal(await program.count(`${dialogRow('sp-tab')}[data-offer="sent"]`), 1);
    assert.equal(await program.run(`return [...document.querySelectorAll('[aria-label="Wallet Security"] button')].filter((b) => b.innerText.includes('Approve')).length;`), 0);

    // One preparation, one broadcast and one record of each spend.
    assert.deepEqual(lines(program, 'prepare-approve-tx-wc').map((l) => l.args[4]), ['sp-tab', 'sp-dialog']);
    assert.equal(await broadcasts(program), 2);
    await program.until('two records', () => lines(program, 'record-wallet-broadcast').length === 2, 10000);
    assert.deepEqual(lines(program, 'record-wallet-broadcast').map((l) => l.args[4]), TXIDS);
  });
}

async function windows() {
  await withProgram('the first window', results, async (first) => {
    await toNova(first);
    await pair(first);
    await pointerPress(first, `${row('sp-tab')} button`, '📱 Approve');
    await first.until('the preparation asked', () => lines(first, 'prepare-approve-tx-wc').length === 1, 10000);
    await withProgram('the second window', results, async (second) => {
      await toNova(second);
      const busy = await second.until('the spend under way', () => rowState(second, 'sp-tab').then((s) => s?.offer === 'approving' && s), 15000);
      assert.deepEqual(busy, {
        offer: 'approving',
        state: "An approval of this spend is under way (the velm prepares the transaction); it is not offered again while it runs.",
        approve: false,
      });
      // Reject stays offered: the spend can be let go while the other program approves it.
      const rejectOffered = await second.run('return document.querySelector(arguments[0])?.disabled === false;', [`${row('sp-tab')} button[aria-label="Reject"]`]);
      assert.equal(rejectOffered, true, 'Reject offered while the approval is under way in the other program');
      await second.painted();
      second.screenshot(join(shots, 'approval_guard_windows_second.png'));
      // The first window's page is no longer driven once a second automation session runs: its
      // approval is followed in its backend's log (its record names the broadcast's txid).
      const recorded = await first.until('the first approval recorded', () => {
        const found = lines(first, 'record-wallet-broadcast');
        return found.length === 1 && found;
      }, PREPARE_MS + 20000);
      assert.equal(recorded[0].args[4], TXIDS[0]);
      // The second window's next look at the wallet: sent.
      await pointer(second, '.roster [data-velm-id="v-orion"]');
      await second.waitForText('No Wallet Configured', 10000);
      await pointer(second, '.roster [data-velm-id="v-nova"]');
      const sent = await second.until('the sent row', () => rowState(second, 'sp-tab').then((s) => s?.offer === 'sent' && s), 15000);
      assert.equal(sent.approve, false);
      assert.equal(lines(second, 'prepare-approve-tx-wc').length, 0);
    });
    assert.equal(lines(first, 'prepare-approve-tx-wc').length, 1);
    assert.equal(lines(first, 'record-wallet-broadcast').length, 1);
  });
}

/** The first run: approved, broadcast, its record refused; its reminder offered. */
async function refusedRun(program) {
  await toNova(program);
  await pair(program);
  await pointerPress(program, `${row('sp-tab')} button`, '📱 Approve');
  await program.until('the reminder', async () => (await text(program, '[data-field="record-warning"]'))?.includes('History locked'), 30000);
  assert.equal(await broadcasts(program), 1);
}

/** A later run: the spend, still listed, shows as sent; nothing offered prepares or broadcasts. */
async function shownAsSent(program, shot) {
  await toNova(program);
  await pair(program);
  let seen = null;
  const sent = await program.until('the sent row', async () => {
    seen = await rowState(program, 'sp-tab');
    return seen?.offer === 'sent' && seen;
  }, 15000).catch(async (e) => {
    const marksFile = join(profile, 'data', 'app.velms.desktop', 'spend-approvals.json');
    throw new Error(`${e.message}; the row: ${JSON.stringify(seen)}; the marks: ${existsSync(marksFile) ? readFileSync(marksFile, 'utf8') : 'none'}`);
  });
  assert.deepEqual(sent, { offer: 'sent', state: `Sent in transaction ${TXIDS[0].slice(0, 16)}...; the velm still lists it.`, approve: false });
  assert.ok(!(await program.text()).includes('📱 Approve'));
  await program.painted();
  program.screenshot(join(shots, shot));
  await pointerPress(program, `${row('sp-tab')} button`, 'Dismiss');
  await program.until('the row gone', () => program.count(row('sp-tab')).then((c) => c === 0), 10000);
  await sleep(500);
  assert.equal(lines(program, 'prepare-approve-tx-wc').length, 0);
  assert.equal(await broadcasts(program), 0);
}

async function dismiss() {
  await withProgram('the refused record dismissed', results, async (program) => {
    await refusedRun(program);
    await program.run(NOTE_STORAGE);
    await pointerPress(program, '[data-field="record-warning"] button', 'Dismiss');
    const warning = await program.until('the warning', () => text(program, '[data-field="dismiss-warning"]'), 5000);
    assert.ok(warning.includes('Dismissing removes only the reminder to record it'), warning);
    assert.ok(warning.includes('never offered for approval again'), warning);
    await program.painted();
    program.screenshot(join(shots, 'approval_guard_dismiss_warning.png'));
    await pointerPress(program, '[data-field="dismiss-warning"] button', 'Stop offering it');
    await program.until('the reminder gone', () => program.count('[data-field="record-warning"]').then((c) => c === 0), 10000);
    await reminderGoneFromDisk(program);
  });
  await sleep(200);
  await withProgram('the next run', results, (program) => shownAsSent(program, 'approval_guard_dismiss_next_run.png'));
}

async function retry() {
  await withProgram('the refused record', results, refusedRun);
  await sleep(200);
  await withProgram('the record retried', { ...results, 'record-wallet-broadcast': { success: true } }, async (program) => {
    await toNova(program);
    await program.until('the kept reminder', () => text(program, '[data-field="record-warning"]'), 15000);
    await program.run(NOTE_STORAGE);
    await pointerPress(program, '[data-field="record-warning"] button', 'Retry Recording');
    await program.until('the reminder gone', () => program.count('[data-field="record-warning"]').then((c) => c === 0), 15000);
    await reminderGoneFromDisk(program);
    assert.equal(lines(program, 'record-wallet-broadcast').length, 1);
  });
  await sleep(200);
  await withProgram('the run after', { ...results, 'record-wallet-broadcast': { success: true } }, (program) => shownAsSent(program, 'approval_guard_retry_next_run.png'));
}

const MARKS_FILE = join(profile, 'data', 'app.velms.desktop', 'spend-approvals.json');
const marksOnDisk = () => (existsSync(MARKS_FILE) ? JSON.parse(readFileSync(MARKS_FILE, 'utf8')) : []);

async function lists() {
  await withProgram('the spend approved', results, async (program) => {
    await toNova(program);
    await pair(program);
    await pointerPress(program, `${row('sp-tab')} button`, '📱 Approve');
    const done = await program.until('the approval told', () => text(program, '[data-field="pending-done"]'), 40000);
    assert.ok(done.startsWith('✓ Approved and sent 0.01500000 BCH'), done);
    await program.until('the sent row', async () => (await rowState(program, 'sp-tab'))?.offer === 'sent', 10000);
  });
  assert.deepEqual(marksOnDisk().map((m) => [m.velm_id, m.pending_id, m.stage]), [['v-nova', 'sp-tab', 'sent']]);
  await sleep(200);
  // The list of velms answered without Nova (a partial answer): the Wallets tab opened on Orion's
  // wallet, whose load reads the marks and tells the shell the velms the page has.
  const partial = {
    ...results,
    'list-velms': [velm('v-orion', 'Orion', { wallet_address: 'bitcoincash:porion', home_blockchain: 'bitcoincash', favorite_color: '#b47cff' })],
    'get-wallet-info': { ...results['get-wallet-info'], wallet_address: 'bitcoincash:porion', pending_transactions: [] },
  };
  await withProgram('a list without the velm', partial, async (program) => {
    await signedInAt(program, 1600, 900, { loaded: 'VELMS (1 loaded)' });
    await pointer(program, '[role=tab][data-tab-id="economy"]');
    await program.waitForText('No Velm Selected');
    await pointer(program, '.roster [data-velm-id="v-orion"]');
    await program.until("Orion's balance", async () => (await text(program, '[data-field="balance"]'))?.includes('1.23456789'), 15000);
    await sleep(1500);
    await program.painted();
    program.screenshot(join(shots, 'approval_guard_lists_partial.png'));
    // The page's own note of its list is not seen from here: the same note made through the page's
    // bridge, in this program, answers at once, so the record below is judged after a list without
    // Nova has surely been told, whatever the page's pace.
    const told = await program.runAsync(
      "const done = arguments[arguments.length - 1]; window.__VELMS__.invoke('note_listed_velms', {userId: 'ada', velmIds: ['v-orion']}).then((a) => done(JSON.stringify(a)), (e) => done('error: ' + String(e)));",
    );
    assert.ok(!String(told).startsWith('error: '), `the note of a partial list was answered: ${told}`);
  });
  assert.deepEqual(marksOnDisk().map((m) => [m.velm_id, m.pending_id, m.stage]), [['v-nova', 'sp-tab', 'sent']], 'the sent mark stays');
  await sleep(200);
  await withProgram('the list whole again', results, (program) => shownAsSent(program, 'approval_guard_lists_next_run.png'));
}

const limit = setTimeout(() => {
  console.error(`approval guard ${scenario}: over 200 s, stopping`);
  Promise.allSettled([...running].map((p) => p.stop())).finally(() => process.exit(1));
}, 200000);
let failed = false;
try {
  await { views, windows, dismiss, retry, lists }[scenario]();
} catch (e) {
  failed = true;
  console.error(`approval guard ${scenario}:`, e);
} finally {
  clearTimeout(limit);
  await Promise.allSettled([...running].map((p) => p.stop()));
  if (!process.env.VELMS_KEEP_TEST_FOLDER) rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
