// The Wallets tab in the real program, through the harness (harness.mjs):
//   node wallets_tab_webdriver.mjs <view|send|killed|offline|malformed|readback-1x|readback-1.5x> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// view: Nova's wallet with its balance, three pending spends (two listed), the Receive section's
//   QR code and copy, the history with its badges, the contract's details; a rejected spend told
//   beside the spends; Orion, without a wallet, shows the card that says so.
// send (a development build, whose scripted wallet stands in for WalletConnect): the owner's wallet
//   paired from the Send section (the focus then on the form's first field), 0.29 BCH withdrawn (prepared, signed by the scripted wallet,
//   broadcast to a scripted Electrum server inside the page, recorded), and the new withdrawal in
//   the history once it reloads.
// killed: the same withdrawal, the backend killed while it records the broadcast: the form says
//   the transaction is on the network and that the record may have been written, the bridge's
//   text folded under Details; the record is not sent a second time.
// offline: the same withdrawal with no broadcast server reachable: one plain sentence on whether
//   money left, the diagnostics with the signed hex folded under Details, nothing recorded.
// left (a development build): the same withdrawal, Orion picked while the Electrum server holds
//   the broadcast's answer and Nova again: the Wallets tab tells the send under way, with no second
//   send offered; picked away once more, the answer comes and the send is recorded; back on Nova the
//   tab tells it sent with its transaction id (the Send section closed as a view that came back has
//   it), and one preparation, one broadcast, one record in all.
// malformed: wallet replies with a text balance, a text list of pending spends and a null spend:
//   each shows what it can read and one sentence naming what it could not.
// approval-refused / approval-refused-plain (a development build): a pending spend approved with
//   the scripted wallet, broadcast, and its record refused by the backend with a reason (or
//   without): the reason and Retry Recording show where the spend was, which is not offered again
//   (the focus on the pending spends, not on the page body);
//   a second run on the same profile, whose backend still lists the spend, does not offer it for
//   approval and offers its record, which Retry Recording then writes.
// approval-killed (a development build): the same approval, the program killed while the backend
//   holds the record: the next run on the same profile offers the record and not the approval.
// approval-maybe (a development build): a pending spend approved, its broadcast handed to the
//   Electrum server, which closes the socket without an answer: the spend is told as maybe sent,
//   with its txid and where to look, and Reject and Dismiss only; the next run on the same profile,
//   the backend still listing it, shows it so again and prepares nothing; its Reject says the
//   transaction may still be on the network.
// sends (a development build): two withdrawals whose records are refused, then a third that records
//   fine: both earlier ones stay offered, each with its reason and its own Retry Recording.
// readback (at 1280x720 with the normal text size or 1.5 times it, against a backend that keeps
//   the wallet's account, every click the X server's pointer): the same withdrawal; with no press
//   of Refresh or ↻, the history shows it on top of the three entries it had (where it said
//   "Auto-refreshing"), and the Wallets tab and the dashboard's Total Balance show the balance less
//   the amount and its fee, which Sweep All then takes; the history's count and the Total Balance
//   each inside its pane's view (the history brought there by the wheel, as a hand does).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, placedInView, runScenario, sleep, startProgram, velm } from './harness.mjs';
import { DEST, ELECTRUM_CLOSES, NOVA_ADDRESS, OWNER_PUBKEY, PROJECT_ID, preparedTransaction, scriptedTxid, txidOf } from './scripted_wallet.mjs';
import { pointer, pointerPress, signedInAt, wheelInto } from './screen_pointer.mjs';

const [mode, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
// "readback-<scale>": the readback at a text scale.
const [scenario, scale = '1x'] = mode.split(/-(?=[0-9.]+x$)/);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);

// The withdrawal as the backend prepares it, and the id of the transaction the scripted wallet signs from it.
const PREPARED = preparedTransaction(29000000, 'Withdraw from Nova');
const BROADCAST_TXID = scriptedTxid(PREPARED);
// The three withdrawals of the sends scenario, each prepared anew: three transactions of their own.
const SEND_PREPARED = [10000000, 20000000, 30000000].map((sats) => preparedTransaction(sats, 'Withdraw from Nova'));

const spend = (id, sats, address, memo) => ({ tx_id: id, total_amount: sats, outputs: [{ address }], ...(memo ? { memo } : {}) });
const entry = (txid, tx_type, amount, extra) => ({
  txid: txid.padEnd(64, '0'),
  tx_type,
  amount,
  fee: 0,
  timestamp: 1765800000000,
  is_confirmed: true,
  confirmations: 12,
  explorer_url: `https://blockchair.com/bitcoin-cash/transaction/${txid.padEnd(64, '0')}`,
  ...extra,
});
const history = [
  entry('d1', 'deposit', 150000000, { counterparty: 'bitcoincash:qfriend000000000000000000000000', memo: 'Welcome gift' }),
  entry('s1', 'velm_spend', -2500000, { fee: 226, counterparty: 'bitcoincash:porion00000000000000000000000', counterparty_velm_name: 'Orion', confirmations: 2 }),
  entry('d2', 'deposit', 23456789, { counterparty: 'bitcoincash:qshop0000000000000000000000000', confirmations: 4 }),
];
const page = (entries) => ({ success: true, transactions: entries, total_count: entries.length, has_more: false });
const sent = entry('ab', 'withdrawal', -29000000, { txid: BROADCAST_TXID, fee: 374, counterparty: DEST, memo: 'WalletConnect withdrawal', is_confirmed: false, confirmations: 0 });

const results = {
  'list-velms': [
    velm('v-nova', 'Nova', { wallet_address: NOVA_ADDRESS, wallet_owner_pubkey: OWNER_PUBKEY, favorite_color: '#00d4ff' }),
    velm('v-orion', 'Orion', { favorite_color: '#b47cff' }),
  ],
  'get-wallet-info': {
    success: true,
    balance_sats: 123456789,
    wallet_address: NOVA_ADDRESS,
    owner_pubkey: OWNER_PUBKEY,
    velm_pubkey: '03' + '5c'.repeat(32),
    pending_transactions: scenario.startsWith('approval')
      ? [spend('sp-approve', 1500000, DEST, 'Telescope eyepiece')]
      : scenario === 'view'
        ? [
            spend('sp-1', 1500000, 'bitcoincash:qcoffee0000000000000', 'Coffee beans'),
            spend('sp-2', 250000, 'bitcoincash:qbooks00000000000000'),
            spend('sp-3', 990000, 'bitcoincash:qtools00000000000000'),
          ]
        : [],
  },
  'get-wallet-transactions': page(history),
  'prepare-owner-withdraw-wc': { success: true, wc_transaction: PREPARED },
  'record-wallet-broadcast': { success: true },
  'reject-wallet-tx': { success: true },
  'get-configured-api-keys': { success: true, providers: [] },
  'get-available-models': { providers: [], models: {}, defaults: {} },
};

// After the withdrawal the history holds it, unconfirmed.
const sequences = mkdtempSync(join(tmpdir(), 'velms-wallets-'));
writeFileSync(join(sequences, 'sequences.json'), JSON.stringify({ 'get-wallet-transactions': [page(history), page([...history, sent])] }));
// The backend's process id, and the replies file that the malformed scenario rewrites between loads.
const PID_FILE = join(sequences, 'backend.pid');
const RESULTS_FILE = join(sequences, 'results.json');
// The wallet's account as the backend keeps it: a recorded withdrawal takes its amount and fee.
const WORLD_FILE = join(sequences, 'world.json');
const SEND_FEE = 374;
writeFileSync(WORLD_FILE, JSON.stringify({ velms: results['list-velms'], wallets: { 'v-nova': { balance: 123456789, history } }, fees: { send: SEND_FEE } }));
const envs = {
  readback: { FAKE_BACKEND_WORLD: WORLD_FILE },
  send: { FAKE_BACKEND_SEQUENCES: join(sequences, 'sequences.json') },
  killed: { FAKE_BACKEND_HOLD: 'record-wallet-broadcast', FAKE_BACKEND_PID_FILE: PID_FILE },
  offline: {},
  left: {},
  malformed: { FAKE_BACKEND_RESULTS: RESULTS_FILE },
  view: {},
  'approval-refused': {},
  'approval-refused-plain': {},
  'approval-killed': { FAKE_BACKEND_HOLD: 'record-wallet-broadcast' },
  'approval-maybe': {},
  sends: {},
};
// The record's refusal of the scenarios that refuse it, and how it is told.
const REFUSALS = {
  'approval-refused': [{ success: false, error: 'no funds here' }, 'Recording it in the wallet history failed: no funds here.'],
  'approval-refused-plain': [{ success: false }, 'Recording it in the wallet history failed: the backend refused it and gave no reason.'],
  sends: [{ success: false, error: 'History locked' }, 'Recording it in the wallet history failed: History locked.'],
};
if (REFUSALS[scenario]) results['record-wallet-broadcast'] = REFUSALS[scenario][0];
if (scenario.startsWith('approval')) results['prepare-approve-tx-wc'] = { success: true, wc_transaction: PREPARED };
if (scenario === 'sends') {
  const refused = REFUSALS.sends[0];
  writeFileSync(
    join(sequences, 'records.json'),
    JSON.stringify({
      'record-wallet-broadcast': [refused, refused, { success: true }],
      'prepare-owner-withdraw-wc': SEND_PREPARED.map((wc_transaction) => ({ success: true, wc_transaction })),
    }),
  );
  envs.sends = { FAKE_BACKEND_SEQUENCES: join(sequences, 'records.json') };
}
// The approval's two runs share their home and data folders.
const profile = scenario.startsWith('approval') ? mkdtempSync(join(tmpdir(), 'velms-approval-')) : undefined;
const programOf = (replies, env = envs[scenario]) =>
  adaProgram({ driverExe, velmsExe, fakeBackend, results: replies, profile, recordExit: scenario === 'approval-killed', env: { ...env, ...(scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {}) } });
const options = programOf(results);
if (scenario === 'malformed') writeFileSync(RESULTS_FILE, JSON.stringify(options.results));

const text = (program, css) => program.run('return document.querySelector(arguments[0])?.innerText ?? null;', [css]);
const texts = (program, css) => program.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText);', [css]);
// How the scenario clicks: WebDriver's element click, or (the readback, at any text scale) the X
// server's pointer; the readback signs in with the window at 1280x720.
const byPointer = scenario === 'readback';
const click = (program, css) => (byPointer ? pointer(program, css) : program.click(css));
const clickButton = (program, label) => (byPointer ? pointerPress(program, 'button', label) : program.clickButton(label));
const openTab = (program, id, label) => (byPointer ? pointer(program, `[role=tab][data-tab-id="${id}"]`) : program.openTab(label));
const signIn = (program) =>
  byPointer ? signedInAt(program, 1280, 720, { loaded: 'VELMS (2 loaded)' }) : program.signIn('ada', 'secret').then(() => program.waitForText('VELMS (2 loaded)'));
const openSection = (program, name) => click(program, `[data-section="${name}"] .wallets-section-title`);
const lines = (program, command) => program.backendLog().filter((l) => l.command === command);

async function toNova(program) {
  await signIn(program);
  await openTab(program, 'economy', 'Wallets');
  await program.waitForText('No Velm Selected');
  await click(program, '.roster [data-velm-id="v-nova"]');
  await program.until('the balance', async () => (await text(program, '[data-field="balance"]'))?.includes('1.23456789'), 15000);
  const infos = lines(program, 'get-wallet-info');
  assert.deepEqual(infos[0].args, ['ada', '--velm-id', 'v-nova']);
  assert.deepEqual(infos[0].secrets, { password: 'secret' });
}

async function view(program) {
  await toNova(program);
  // Grouped as the program's locale groups digits (none in the C locale).
  assert.match(await text(program, '[data-field="balance"]'), /123\D?456\D?789 sats/);
  assert.equal(await text(program, '.wallets-pending-title'), '⏳ 3 Pending');
  assert.equal(await program.count('.wallets-pending-row'), 2);
  await program.waitForText('+1 more below');

  await openSection(program, 'receive');
  await program.until('the QR code', () => program.count('[data-section="receive"] svg.wallets-qr[data-level="M"]').then((c) => c === 1), 10000);
  await program.clickButton('📋 Copy Address');
  await program.waitForText('✓ Copied!', 5000);

  await openSection(program, 'history');
  await program.until('three history rows', () => program.count('.wallet-history-row').then((c) => c === 3), 10000);
  const pages = lines(program, 'get-wallet-transactions');
  assert.deepEqual(pages[0].args, ['ada', '--velm-id', 'v-nova', '--limit', '20', '--offset', '0']);
  // The last received first; badges by depth.
  assert.deepEqual(await texts(program, '.wallet-history-badge'), ['⏱️ 4 confirmations', '🔄 2 confirmations', '✓ 12 confirmed']);
  assert.match(await text(program, '.wallet-history-count'), /^\s*\(3 transactions\)$/);
  await program.waitForText('Auto-refreshing');
  await program.waitForText('-0.02500000 BCH');
  await openSection(program, 'details');
  await program.waitForText('CashScript Contract (P2SH32)');
  program.screenshot(join(shots, 'wallets_tab_view.png'));
  // Receive closed again: the history moves up into the window.
  await openSection(program, 'receive');
  await program.run("const pane = document.querySelector('[data-pane=\"economy\"]'); pane.scrollTop = pane.scrollHeight;");
  await program.until('the history in view', () =>
    program.run("return document.querySelector('[data-section=\"history\"]').getBoundingClientRect().top < 500;"), 5000);
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_history.png'));

  // A rejection ends with a line beside the spends that says what was done.
  await program.click('.wallets-pending-row[data-tx-id="sp-1"] button:last-child');
  const done = await program.until('the rejection told', () => text(program, '[data-field="pending-done"]'), 15000);
  assert.equal(done, '✓ Rejected 0.01500000 BCH to bitcoincash:qcoffee0000000000000: nothing was sent.');
  assert.deepEqual(lines(program, 'reject-wallet-tx').map((l) => l.args), [['ada', '--velm-id', 'v-nova', '--tx-id', 'sp-1']]);
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_rejected.png'));

  await program.click('.roster [data-velm-id="v-orion"]');
  await program.waitForText('No Wallet Configured', 10000);
  await program.waitForText('Orion does not have a wallet configured.');
}

/** Pairs the scripted wallet from the Send section, with nothing typed. */
async function pair(program) {
  await toNova(program);
  await openSection(program, 'send');
  await program.waitForText('Connect the wallet that owns this velm via WalletConnect');
  await program.type('[data-section="send"] .wallet-project-id-input', PROJECT_ID);
  await clickButton(program, 'Save Project ID');
  await clickButton(program, 'Connect Wallet');
  await program.until('the owner session', async () => (await program.text()).includes('Wallet: bitcoincash:q'), 20000);
}

/** Pairs the scripted wallet from the Send section and fills in a withdrawal of 0.29 BCH. */
async function pairAndFill(program) {
  await pair(program);
  await program.type('[data-section="send"] input[placeholder="bitcoincash:q..."]', DEST);
  await program.type('[data-section="send"] input[placeholder="0.00000000"]', '0.29');
}

/**
 * A scripted Electrum server inside the page: it answers the version and takes each broadcast,
 * under the next of `ids` (round the list again after its last).
 */
const electrumTaking = (ids) => `
    window.__electrum = [];
    window.__broadcasts = 0;
    window.WebSocket = class {
      constructor(url) { this.url = url; setTimeout(() => this.onopen && this.onopen(), 10); }
      send(text) {
        const msg = JSON.parse(text);
        window.__electrum.push({ url: this.url, method: msg.method, params: msg.params });
        const ids = ${JSON.stringify(ids)};
        const result = msg.method === 'server.version' ? ['Fake', '1.4'] : ids[window.__broadcasts++ % ids.length];
        setTimeout(() => this.onmessage && this.onmessage({ data: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }) }), 10);
      }
      close() {}
    };`;
/** The scripted Electrum server, taking every broadcast under BROADCAST_TXID. */
const ELECTRUM_TAKES = electrumTaking([BROADCAST_TXID]);
/**
 * The scripted Electrum server, taking each broadcast under the id of the transaction it was handed
 * (for a backend that makes each transaction one of its own, whose id the test cannot know before).
 */
const ELECTRUM_TAKES_ITS_OWN = `
    window.__electrum = [];
    const hexOf = (bytes) => [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const idOf = async (hex) => {
      const raw = new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16)));
      const twice = await crypto.subtle.digest('SHA-256', await crypto.subtle.digest('SHA-256', raw));
      return hexOf(new Uint8Array(twice).reverse());
    };
    window.WebSocket = class {
      constructor(url) { this.url = url; setTimeout(() => this.onopen && this.onopen(), 10); }
      send(text) {
        const msg = JSON.parse(text);
        window.__electrum.push({ url: this.url, method: msg.method, params: msg.params });
        const answer = (result) => setTimeout(() => this.onmessage && this.onmessage({ data: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }) }), 10);
        if (msg.method === 'server.version') answer(['Fake', '1.4']);
        else idOf(msg.params[0]).then(answer);
      }
      close() {}
    };`;
/** The scripted Electrum server, taking each broadcast under a transaction id of its own. */
const BROADCAST_IDS = SEND_PREPARED.map(scriptedTxid);
const ELECTRUM_EACH = electrumTaking(BROADCAST_IDS);

const warningsShown = (program) =>
  program.run("return [...document.querySelectorAll('[data-field=\"record-warning\"]')].map((e) => ({ txid: e.getAttribute('data-txid'), text: e.innerText }));");

async function approvalRefused() {
  const told = REFUSALS[scenario]?.[1];
  const pendingRow = '.wallets-pending-row[data-tx-id="sp-approve"]';
  // First run: approved, broadcast, the record refused (or the program killed while it runs).
  const first = await startProgram(options);
  try {
    await pair(first);
    await first.run(ELECTRUM_TAKES);
    assert.equal(await first.count(pendingRow), 1);
    await first.click(`${pendingRow} button`);
    if (scenario === 'approval-killed') {
      await first.until('the record asked', () => lines(first, 'record-wallet-broadcast').length === 1, 20000);
      const pid = await first.until('the program id', () => first.programPid(), 5000);
      process.kill(pid, 'SIGKILL');
      await first.until('the program to end', () => first.exitCode() !== null, 10000);
      return;
    }
    // Kept from the broadcast on; told with its reason once the record is refused.
    const warning = await first.until('the record warning', async () => {
      const t = await text(first, '[data-field="record-warning"]');
      return t?.includes(told) && t;
    }, 20000);
    assert.match(warning, new RegExp(`The approved spend ${BROADCAST_TXID.slice(0, 16)}\.\.\. is on the network; it is not approved again\.`));
    assert.ok(warning.includes(told), warning);
    assert.ok(!warning.includes('may have been carried out'), warning);
    assert.equal(await first.count(pendingRow), 0, 'the approved spend is offered again');
    assert.equal(await first.count('[data-field="record-warning"] button'), 2);
    // The pressed "Approve" is gone with its spend: the focus is on the pending spends, never on the page body.
    const after = await focusUntil(first, 'the focus on the pending spends', (f) => f.section === 'pending');
    assert.equal(after.section, 'pending', `the focus after Approve: ${after.where}`);
    await first.waitForText('Retry Recording');
    assert.ok(!warning.includes("It is not yet entered in the wallet's history."), warning);
    const recorded = lines(first, 'record-wallet-broadcast');
    assert.equal(recorded.length, 1);
    assert.deepEqual(recorded[0].args, ['ada', '--velm-id', 'v-nova', '--txid', BROADCAST_TXID, '--to-address', DEST, '--amount-satoshis', '1500000', '--memo', 'Telescope eyepiece']);
    await first.painted();
    first.screenshot(join(shots, `wallets_tab_${scenario}.png`));
  } finally {
    await first.stop();
  }
}

async function approvalNextRun() {
  const pendingRow = '.wallets-pending-row[data-tx-id="sp-approve"]';
  await sleep(200);
  // Second run, same profile: the backend still lists the spend, whose record now succeeds.
  await runScenario(`wallets tab ${scenario} (the next run)`, programOf({ ...results, 'record-wallet-broadcast': { success: true } }, {}), async (program) => {
    try {
      await toNova(program);
      const warning = await program.until('the kept record', () => text(program, '[data-field="record-warning"]'), 15000);
      assert.ok(warning.includes("It is not yet entered in the wallet's history."), warning);
      assert.equal(await program.count(pendingRow), 0, 'a spend already on the network is offered for approval again');
      assert.ok(!(await program.text()).includes('📱 Approve'));
      await program.painted();
      program.screenshot(join(shots, `wallets_tab_${scenario}_next_run.png`));
      await program.clickButton('Retry Recording');
      await program.until('the record written', () => program.count('[data-field="record-warning"]').then((c) => c === 0), 15000);
      const recorded = lines(program, 'record-wallet-broadcast');
      assert.equal(recorded.length, 1);
      assert.deepEqual(recorded[0].args, ['ada', '--velm-id', 'v-nova', '--txid', BROADCAST_TXID, '--to-address', DEST, '--amount-satoshis', '1500000', '--memo', 'Telescope eyepiece']);
      assert.equal(lines(program, 'prepare-approve-tx-wc').length, 0);
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  }, 110000);
}

async function approvalMaybe() {
  const pendingRow = '.wallets-pending-row[data-tx-id="sp-approve"]';
  let txid;
  const first = await startProgram(options);
  try {
    await pair(first);
    await first.run(ELECTRUM_CLOSES);
    await first.click(`${pendingRow} button`);
    const told = await first.until('the approval told', () => text(first, '[data-field="pending-error"]'), 30000);
    const handed = await first.run("return window.__electrum.filter((m) => m.method === 'blockchain.transaction.broadcast').map((m) => m.params[0]);");
    // Each of the servers in turn was handed the same transaction (harmless: it can be taken once).
    assert.ok(handed.length >= 1 && handed.every((hex) => hex === handed[0]), JSON.stringify(handed.map((h) => h.slice(0, 16))));
    txid = txidOf(handed[0]);
    assert.match(told, /^The transaction may have been sent \(.*closed the connection after it was handed the transaction/);
    assert.ok(told.includes(`block explorer for txid ${txid}`), told);
    assert.ok(!/not left|nothing was sent|Nothing was broadcast/.test(told), told);
    await first.until('the spend shown as maybe sent', async () => (await first.read(pendingRow, 'el.getAttribute("data-offer")')) === 'maybe', 10000);
    assert.ok((await text(first, `${pendingRow} [data-field="approval-state"]`)).includes(txid));
    assert.ok(!(await first.text()).includes('📱 Approve'));
    assert.equal(lines(first, 'record-wallet-broadcast').length, 0);
    await first.painted();
    first.screenshot(join(shots, 'wallets_tab_approval-maybe.png'));
  } finally {
    await first.stop();
  }
  await sleep(200);
  // The next run, same profile: the backend still lists the spend.
  await runScenario('wallets tab approval-maybe (the next run)', programOf({ ...results, 'reject-wallet-tx': { success: true } }, {}), async (program) => {
    try {
      await toNova(program);
      await program.until('the spend shown as maybe sent', async () => (await program.read(pendingRow, 'el.getAttribute("data-offer")')) === 'maybe', 15000);
      assert.ok((await text(program, `${pendingRow} [data-field="approval-state"]`)).includes(`block explorer for txid ${txid}`));
      assert.ok(!(await program.text()).includes('📱 Approve'));
      await program.painted();
      program.screenshot(join(shots, 'wallets_tab_approval-maybe_next_run.png'));
      await program.click(`${pendingRow} button:last-child`);
      const done = await program.until('the rejection told', () => text(program, '[data-field="pending-done"]'), 15000);
      assert.equal(done, `✓ Rejected 0.01500000 BCH to ${DEST}: the velm's pending entry is removed; the transaction may still be on the network (look at the wallet's history or a block explorer for txid ${txid}).`);
      assert.equal(lines(program, 'prepare-approve-tx-wc').length, 0);
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  }, 110000);
}

async function sends(program) {
  await pair(program);
  await program.run(ELECTRUM_EACH);
  const [, told] = REFUSALS.sends;
  for (const [i, amount] of ['0.1', '0.2', '0.3'].entries()) {
    await program.type('[data-section="send"] input[placeholder="bitcoincash:q..."]', DEST);
    await program.type('[data-section="send"] input[placeholder="0.00000000"]', amount);
    await program.clickButton('📤 Sign with Wallet');
    await program.until(`send ${i + 1}`, async () => (await text(program, '[data-field="send-success"]'))?.includes(BROADCAST_IDS[i]), 20000);
    await program.until(`the record of send ${i + 1}`, () => lines(program, 'record-wallet-broadcast').length === i + 1, 10000);
  }
  // The third recorded fine; the two before it are both still offered, each with its reason.
  const shown = await program.until('two warnings', async () => {
    const w = await warningsShown(program);
    return w.length === 2 && w;
  }, 10000);
  assert.deepEqual(shown.map((w) => w.txid), BROADCAST_IDS.slice(0, 2));
  for (const w of shown) {
    assert.ok(w.text.includes(told), w.text);
    assert.ok(w.text.includes('Retry Recording'), w.text);
  }
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_sends.png'));
}

async function killed(program) {
  await pairAndFill(program);
  await program.run(ELECTRUM_TAKES);
  await program.clickButton('📤 Sign with Wallet');
  // The record reaches the backend, which is killed before it answers.
  await program.until('the record request', () => lines(program, 'record-wallet-broadcast').length === 1, 20000);
  const pid = Number(readFileSync(PID_FILE, 'utf8'));
  assert.ok(pid > 1, `backend pid ${pid}`);
  process.kill(pid, 'SIGKILL');
  // Kept from the broadcast on ("Recording..."); told once the record's answer is lost.
  const warning = await program.until('the record warning', async () => {
    const t = await text(program, '[data-field="record-warning"]');
    return t?.includes('may have been carried out') && t;
  }, 20000);
  assert.match(warning, new RegExp(`The transaction ${BROADCAST_TXID.slice(0, 16)}\\.\\.\\. is on the network; do not send it again\\.`));
  assert.match(
    warning,
    /Recording it in the wallet history may have been carried out: the companion backend stopped before it answered\. Look at the wallet's history before trying again\./,
  );
  assert.equal(await text(program, '[data-field="send-success"]'), `Transaction sent via WalletConnect! TXID: ${BROADCAST_TXID}`);
  // The bridge's own text is folded away until asked for.
  const bridgeText = '[data-field="record-warning"] details pre';
  assert.equal(await program.run(`return document.querySelector('[data-field="record-warning"] details').open;`), false);
  await program.click('[data-field="record-warning"] details summary');
  assert.equal(await text(program, bridgeText), 'Sidecar process terminated');
  // Never sent twice: one record line in the log of every backend instance.
  assert.equal(lines(program, 'record-wallet-broadcast').length, 1);
  assert.equal(lines(program, 'prepare-owner-withdraw-wc').length, 1);
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_killed.png'));
}

async function offline(program) {
  await pairAndFill(program);
  // No network: every Electrum server and the explorer's push fail to connect.
  await program.run(`
    window.__electrum = [];
    window.WebSocket = class {
      constructor(url) { window.__electrum.push(url); setTimeout(() => this.onerror && this.onerror(new Event('error')), 10); }
      send() {}
      close() {}
    };
    window.fetch = () => Promise.reject(new TypeError('Failed to fetch'));`);
  await program.clickButton('📤 Sign with Wallet');
  const error = await program.until('the send error', () => text(program, '[data-field="send-error"]'), 30000);
  assert.match(error, /^Transaction signed but broadcast failed: no broadcast server could be reached/);
  assert.match(error, /the money has not left the wallet/);
  assert.ok(!/[0-9a-f]{64}/.test(error), `no hex in the sentence: ${error}`);
  assert.ok(error.length < 400, error);
  const folded = '[data-section="send"] details';
  assert.equal(await program.run(`return document.querySelector('${folded}').open;`), false);
  assert.match(await program.read(`${folded} pre`, 'el.textContent'), /Full signed tx hex \(\d+ bytes\):\n[0-9a-f]+$/);
  assert.ok((await program.run('return window.__electrum.length;')) >= 1);
  assert.equal(lines(program, 'record-wallet-broadcast').length, 0);
  // The form keeps what was typed.
  assert.equal(await program.read('[data-section="send"] input[placeholder="0.00000000"]', 'el.value'), '0.29');
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_offline.png'));
}

/** The scripted Electrum server, holding the broadcast's answer until window.__answer() (it then takes it under BROADCAST_TXID). */
const ELECTRUM_HOLDS = `
    window.__electrum = [];
    window.WebSocket = class {
      constructor(url) { this.url = url; setTimeout(() => this.onopen && this.onopen(), 10); }
      send(text) {
        const msg = JSON.parse(text);
        window.__electrum.push({ url: this.url, method: msg.method, params: msg.params });
        const answer = () => this.onmessage && this.onmessage({ data: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result: msg.method === 'server.version' ? ['Fake', '1.4'] : ${JSON.stringify(BROADCAST_TXID)} }) });
        if (msg.method === 'server.version') setTimeout(answer, 10);
        else window.__answer = answer;
      }
      close() {}
    };`;

async function left(program) {
  await pairAndFill(program);
  await program.run(ELECTRUM_HOLDS);
  await program.clickButton('📤 Sign with Wallet');
  // Signed and handed to the server, whose answer is held: the view is left meanwhile.
  await program.until('the broadcast handed over', () => program.run('return typeof window.__answer === "function";'), 20000);
  await program.click('.roster [data-velm-id="v-orion"]');
  await program.waitForText('No Wallet Configured', 10000);
  await program.click('.roster [data-velm-id="v-nova"]');
  await program.until('the balance', async () => (await text(program, '[data-field="balance"]'))?.includes('1.23456789'), 15000);
  const underWay = await program.until('the send told under way', () => text(program, '[data-field="send-note"]'), 10000);
  assert.equal(underWay, 'Sending: handing the signed transaction to the network...');
  // Opened, the section offers no second send while this one runs.
  await openSection(program, 'send');
  assert.equal(await program.read('[data-section="send"] .wallets-wide-button', 'el.disabled'), true);
  assert.equal(await program.read('[data-section="send"] .wallets-wide-button', 'el.innerText.trim()'), 'Signing...');
  // Away again; the server answers and the send is recorded while no view of Nova is there.
  await program.click('.roster [data-velm-id="v-orion"]');
  await program.waitForText('No Wallet Configured', 10000);
  await program.run('window.__answer();');
  await program.until('the record', () => lines(program, 'record-wallet-broadcast').length === 1, 10000);
  await program.click('.roster [data-velm-id="v-nova"]');
  await program.until('the balance', async () => (await text(program, '[data-field="balance"]'))?.includes('1.23456789'), 15000);
  const told = await program.until('the send told', async () => {
    const note = await text(program, '[data-field="send-note"]');
    return note && !note.startsWith('Sending') && note;
  }, 10000);
  assert.equal(told, `Transaction sent via WalletConnect! TXID: ${BROADCAST_TXID}`);
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_left.png'));
  assert.equal(lines(program, 'prepare-owner-withdraw-wc').length, 1);
  assert.equal((await program.run("return window.__electrum.filter((m) => m.method === 'blockchain.transaction.broadcast').length;")), 1);
  assert.deepEqual(lines(program, 'record-wallet-broadcast')[0].args.slice(3, 5), ['--txid', BROADCAST_TXID]);
}

async function malformed(program) {
  const base = results['get-wallet-info'];
  const spends = [spend('sp-1', 1500000, 'bitcoincash:qcoffee0000000000000', 'Coffee beans'), spend('sp-2', 250000, 'bitcoincash:qbooks00000000000000')];
  const cases = [
    { name: 'text-balance', reply: { ...base, balance_sats: '123456789', pending_transactions: spends }, balance: 'unknown', rows: 2, named: 'the balance (shown as unknown)' },
    { name: 'text-pending', reply: { ...base, pending_transactions: 'sp-1,sp-2' }, balance: '1.23456789', rows: 0, named: 'the pending spends (none are listed)' },
    { name: 'null-spend', reply: { ...base, pending_transactions: [null, spends[0]] }, balance: '1.23456789', rows: 1, named: 'one pending spend (left out of the list)' },
  ];
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (2 loaded)');
  await program.openTab('Wallets');
  await program.waitForText('No Velm Selected');
  for (const c of cases) {
    // Each load of Nova's wallet reads the replies file as it is now.
    writeFileSync(RESULTS_FILE, JSON.stringify({ ...options.results, 'get-wallet-info': c.reply }));
    await program.click('.roster [data-velm-id="v-orion"]');
    await program.waitForText('No Wallet Configured', 10000);
    await program.click('.roster [data-velm-id="v-nova"]');
    const told = await program.until(`the ${c.name} notice`, () => text(program, '[data-field="unreadable"]'), 15000);
    assert.match(told, /^Part of the wallet's details could not be read: [^.]+\.$/);
    assert.ok(told.includes(c.named), `${c.name}: ${told}`);
    assert.equal(await text(program, '.wallets-balance-bch'), c.balance);
    assert.equal(await program.count('.wallets-pending-row'), c.rows);
    // The rest of the wallet shows: its header, address and sections; no script error, no Retry.
    assert.equal(await text(program, '.wallets-title'), "Nova's Wallet");
    assert.equal(await text(program, '.wallets-address'), NOVA_ADDRESS);
    assert.equal(await program.count('[data-section="send"]'), 1);
    assert.ok(!(await program.text()).includes('Retry'), `${c.name}: the tab was replaced`);
    await program.painted();
    program.screenshot(join(shots, `wallets_tab_malformed_${c.name}.png`));
  }

  // One level down: a pending spend whose amount is a text, history entries whose amount, fee and
  // depth do not read. Each is unknown, never a number, and the rest of its row still shows.
  const odd = [
    entry('d1', 'deposit', 'lots', { memo: 'Welcome gift' }),
    entry('s1', 'velm_spend', {}, { fee: '226', counterparty_velm_name: 'Orion', confirmations: 2 }),
    entry('d2', 'deposit', 23456789, { is_confirmed: 'yes', confirmations: '4' }),
  ];
  writeFileSync(
    RESULTS_FILE,
    JSON.stringify({
      ...options.results,
      'get-wallet-info': { ...base, pending_transactions: [{ ...spends[0], total_amount: '1500000' }] },
      'get-wallet-transactions': page(odd),
    }),
  );
  await program.click('.roster [data-velm-id="v-orion"]');
  await program.waitForText('No Wallet Configured', 10000);
  await program.click('.roster [data-velm-id="v-nova"]');
  await program.until('the pending spend', () => program.count('.wallets-pending-row').then((c) => c === 1), 15000);
  assert.match(await text(program, '.wallets-pending-amount'), /^unknown BCH → bitcoincash:qco/);
  assert.equal(await program.run('return document.querySelector(".wallets-pending-row button").disabled;'), true);
  await openSection(program, 'history');
  // The history held from before shows first; Refresh reads the odd page.
  await click(program, '[data-section="history"] .wallet-history-tools .wallets-small-button:last-child');
  await program.until('the odd history', async () => (await texts(program, '.wallet-history-amount')).includes('Amount unknown'), 10000);
  // The last received first: d2, s1, d1.
  assert.deepEqual(await texts(program, '.wallet-history-amount'), ['+0.23456789 BCH', 'Amount unknown', 'Amount unknown']);
  assert.deepEqual(await texts(program, '.wallet-history-fee'), ['Fee: unknown']);
  assert.deepEqual(await texts(program, '.wallet-history-badge'), ['❔ Confirmations unknown', '🔄 2 confirmations', '✓ 12 confirmed']);
  assert.deepEqual(await texts(program, '.wallet-history-memo'), ['"Welcome gift"']);
  assert.deepEqual(await texts(program, '.wallet-history-velm'), ['Orion']);
  const shown = await text(program, '[data-section="history"]');
  assert.ok(!/0\.00000000|NaN|undefined/.test(shown), shown);
  await program.painted();
  program.screenshot(join(shots, 'wallets_tab_malformed_nested.png'));
}

// What holds the focus: its placeholder, the section it lies in, whether it tells a spend's outcome.
const FOCUS = `
  const el = document.activeElement;
  if (!el || el === document.body) return { where: 'body' };
  return {
    where: el.tagName.toLowerCase() + ':' + (el.placeholder || el.innerText || '').trim().slice(0, 40),
    placeholder: el.placeholder ?? null,
    section: el.closest('[data-section]')?.dataset.section ?? null,
    outcome: el.hasAttribute('data-spend-outcome'),
    text: (el.innerText || '').trim(),
  };`;
/** The focus once `wanted` holds of it (a generous bound, polled); else what holds it, for the message. */
const focusUntil = (program, what, wanted, limitMs = 15000) =>
  program.until(what, () => program.run(FOCUS).then((f) => (wanted(f) ? f : false)), limitMs).catch(() => program.run(FOCUS));

async function send(program) {
  await pair(program);
  // Paired: the connect panel is gone, the focus on the form's first field (not the page body).
  const paired = await focusUntil(program, 'the focus in the Send form', (f) => f.section === 'send' && f.placeholder === 'bitcoincash:q...');
  assert.deepEqual([paired.section, paired.placeholder], ['send', 'bitcoincash:q...'], `the focus after Connect Wallet: ${paired.where}`);
  await program.type('[data-section="send"] input[placeholder="bitcoincash:q..."]', DEST);
  await program.type('[data-section="send"] input[placeholder="0.00000000"]', '0.29');
  await program.run(ELECTRUM_TAKES);
  await program.clickButton('📤 Sign with Wallet');
  const outcome = await program.until('the send to end', async () => {
    const [ok, failed] = await Promise.all([text(program, '[data-field="send-success"]'), text(program, '[data-field="send-error"]')]);
    return ok ?? (failed && `failed: ${failed}`);
  }, 20000);
  assert.equal(outcome, `Transaction sent via WalletConnect! TXID: ${BROADCAST_TXID}`);

  const prepared = lines(program, 'prepare-owner-withdraw-wc');
  assert.equal(prepared.length, 1);
  assert.deepEqual(prepared[0].args.slice(0, 7), ['ada', '--velm-id', 'v-nova', '--to-address', DEST, '--amount-satoshis', '29000000']);
  assert.equal(prepared[0].args[7], '--owner-address');
  const broadcasts = await program.run("return window.__electrum.filter((m) => m.method === 'blockchain.transaction.broadcast');");
  assert.equal(broadcasts.length, 1);
  assert.match(broadcasts[0].params[0], /^[0-9a-f]+$/);
  const recorded = await program.until('the record', () => {
    const found = lines(program, 'record-wallet-broadcast');
    return found.length === 1 && found;
  }, 10000);
  assert.deepEqual(recorded[0].args, [
    'ada', '--velm-id', 'v-nova', '--txid', BROADCAST_TXID, '--to-address', DEST, '--amount-satoshis', '29000000', '--memo', 'WalletConnect withdrawal',
  ]);
  assert.equal(await program.read('[data-section="send"] input[placeholder="0.00000000"]', 'el.value'), '');

  // The history reads the first page again and shows the withdrawal on top, unconfirmed.
  await openSection(program, 'history');
  await program.clickButton('Refresh');
  await program.until('the withdrawal in the history', async () => (await texts(program, '.wallet-history-badge'))[0] === '⏳ Unconfirmed', 10000);
  await program.waitForText('-0.29000000 BCH');
  program.screenshot(join(shots, 'wallets_tab_send.png'));
}

async function readback(program) {
  await pairAndFill(program);
  const total = () => program.run("return document.querySelector('[data-field=\"total-balance\"]')?.textContent.trim() ?? null;");
  assert.equal(await total(), '1.23456789 BCH');
  await openSection(program, 'history');
  await program.until('three history rows', () => program.count('.wallet-history-row').then((c) => c === 3), 10000);
  assert.match(await text(program, '.wallet-history-count'), /^\s*\(3 transactions\)$/);
  await program.waitForText('Auto-refreshing');
  // Every text the total shows from the send on.
  await program.run(`
    window.__totals = [];
    const note = () => {
      const t = document.querySelector('[data-field="total-balance"]')?.textContent.trim();
      if (t !== undefined && window.__totals[window.__totals.length - 1] !== t) window.__totals.push(t);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  const pages = lines(program, 'get-wallet-transactions').length;

  await program.run(ELECTRUM_TAKES_ITS_OWN);
  await clickButton(program, '📤 Sign with Wallet');
  await program.until('the send', () => text(program, '[data-field="send-success"]'), 20000);
  // Well within the history's own 30 s reload: read again because the send changed the wallet.
  await program.until('the withdrawal in the history', async () => (await text(program, '.wallet-history-count'))?.trim() === '(4 transactions)', 10000);
  assert.equal((await texts(program, '.wallet-history-badge'))[0], '⏳ Unconfirmed');
  await program.waitForText('-0.29000000 BCH');
  assert.ok(lines(program, 'get-wallet-transactions').length > pages);
  const left = 123456789 - 29000000 - SEND_FEE;
  const leftText = `0.${String(left).padStart(8, '0')}`;
  await program.until('the balance less the send', async () => (await text(program, '[data-field="balance"]'))?.includes(leftText), 10000);
  // The count beside the history's title, brought into the pane's view by the wheel.
  const count = await wheelInto(program, '.wallet-history-count', '[data-pane="economy"]');
  assert.ok(count?.inside, `the history's count at ${JSON.stringify(count?.element)} outside the pane's view ${JSON.stringify(count?.box)} at ${scale}`);
  assert.equal(count.text.trim(), '(4 transactions)');
  await program.painted();
  program.screenshot(join(shots, `wallets_tab_readback_${scale}_history.png`));

  await openTab(program, 'velms', 'Dashboard');
  await program.until('the dashboard', () => program.run("return document.querySelector('[data-pane=\"velms\"]')?.getAttribute('aria-hidden') === 'false';"));
  await program.until('the total less the send', () => total().then((t) => t === `${leftText} BCH`), 10000);
  // Where the eye is on the dashboard: its first screen, no scroll.
  const shown = await placedInView(program, '[data-field="total-balance"]', '[data-pane="velms"]');
  assert.ok(shown?.inside, `the Total Balance at ${JSON.stringify(shown?.element)} outside the dashboard's view ${JSON.stringify(shown?.box)} at ${scale}`);
  const seen = await program.run('return window.__totals;');
  assert.ok(!seen.includes('Not known yet') && !seen.includes('Read failed'), `the total after the send: ${JSON.stringify(seen)}`);
  const sweep = await program.run(
    "const b = [...document.querySelectorAll('.dashboard-balance button')].find((e) => e.innerText.trim() === '↓ Sweep All'); return b && { disabled: b.disabled, title: b.title };",
  );
  assert.deepEqual(sweep, { disabled: false, title: 'Sweep all balances to one address' });
  await program.painted();
  program.screenshot(join(shots, `wallets_tab_readback_${scale}_dashboard.png`));
}

const bodies = { view, send, killed, offline, left, malformed, readback, sends };
if (scenario === 'approval-maybe') {
  try {
    await approvalMaybe();
  } catch (e) {
    console.error('wallets tab approval-maybe:', e);
    rmSync(profile, { recursive: true, force: true });
    process.exit(1);
  }
} else if (scenario.startsWith('approval')) {
  try {
    await approvalRefused();
  } catch (e) {
    console.error(`wallets tab ${scenario}:`, e);
    rmSync(profile, { recursive: true, force: true });
    process.exit(1);
  }
  await approvalNextRun();
}
else await runScenario(`wallets tab ${mode}`, options, bodies[scenario], 110000);
