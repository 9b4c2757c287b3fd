// A transfer and a mint whose broadcast answer is lost, in the real program of a development build
// (its scripted wallet stands in for WalletConnect), through the harness (harness.mjs):
//   node lost_broadcast_webdriver.mjs <transfer|mint> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// A scripted Electrum server inside the page answers the version, is handed the broadcast and
// closes the socket without an answer; no explorer can be reached. The transaction may be on the
// network: the alert and every line of the dialog say "may have been sent" with its txid, none says
// it was sent or broadcast, nothing is finalized unasked, and the transfer's finalization (which
// removes the velm here) is not offered as a plain retry.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createUpToConfirm } from './create_steps.mjs';
import { adaProgram, press, runScenario, sleep, velm } from './harness.mjs';
import { ELECTRUM_CLOSES, preparedTransaction, PROJECT_ID, txidOf } from './scripted_wallet.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['transfer', 'mint'].includes(scenario)) throw new Error(`unknown scenario ${scenario}`);
// The scripted wallet's address and key.
const WALLET = 'bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks';
const WALLET_KEY = '034f355bdcb7cc0af728ef3cceb9615d90684bb5b2ca5f859ab0f0b704075871aa';
const scratch = mkdtempSync(join(tmpdir(), 'velms-lost-broadcast-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

/** The scripted Electrum server that loses the broadcast's answer; the page's alerts and questions kept. */
const LOSES_ANSWER = `${ELECTRUM_CLOSES}
    window.__alerts = [];
    window.alert = (text) => { window.__alerts.push(String(text)); };
    window.__asked = [];
    window.confirm = (text) => { window.__asked.push(String(text)); return false; };
    return true;`;

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [velm('v-nova', 'Nova', { nft_category_id: 'cat-v-nova', wallet_address: 'bitcoincash:pnova' })],
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
    'prepare-transfer-wc': { success: true, wc_transaction: preparedTransaction(1000, 'Transfer Nova'), pending_transfer_id: 'pt-1' },
    'prepare-velm-mint': { pending_id: 'pend-1', velm_id: 'v-vega', wc_transaction: preparedTransaction(2000, 'Mint Vega'), category_id: 'cat-vega', commitment: '00' },
    'finalize-transfer-wc': { success: true, recipient_address: WALLET },
    'finalize-velm-mint': velm('v-vega', 'Vega'),
  },
});

const inDialog = (label) => `[role="dialog"][aria-label="${label}"]`;
const pressIn = (program, dialog, label) => program.clickText(`${dialog} button`, label, { exact: true, enabled: true, what: `button "${label}"` });
/** The broadcasts the scripted server was handed, and the id of the first. */
const handed = async (program) => (await program.run("return window.__electrum.filter((m) => m.method === 'blockchain.transaction.broadcast').map((m) => m.params[0]);")) ?? [];
/** The sentences of a text that tell a transaction as surely sent. */
const SURE = /already sent|was broadcast|already broadcast|Only the finalization is left|Retry Finalize/;

/** What a maybe-sent broadcast must say: the alert or the dialog's error, with its txid. */
function saysMaybe(text, txid) {
  assert.match(text, /may have been sent/, text);
  assert.ok(text.includes(txid), `${txid} in ${text}`);
  assert.doesNotMatch(text, SURE, text);
}

async function start(program) {
  await program.signIn('ada', 'secret');
  await program.run(`localStorage.setItem('velms.walletconnect.projectId', arguments[0]); return true;`, [PROJECT_ID]);
  await program.waitForText('VELMS (1 loaded)');
  await program.until('the card', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 1), 20000);
  await program.until('the toolbar with its backup buttons', () =>
    program.run(`return [...document.querySelectorAll('[data-pane="velms"] .dashboard-toolbar button')].some((b) => b.innerText.trim() === 'Restore');`), 20000);
  assert.equal(await program.run(LOSES_ANSWER), true);
}

async function transfer(program) {
  await start(program);
  await program.click('[data-pane="velms"] .velm-card-frame[data-velm-id="v-nova"] .velm-card-front-name');
  await program.until('Nova selected', () => program.count('[data-pane="velms"] .velm-card-frame.is-selected').then((n) => n === 1), 5000);
  await program.clickText('[data-pane="velms"] button', 'Transfer', { exact: true, enabled: true });
  const dialog = inDialog('Transfer Nova');
  await program.find(dialog);
  await program.type(`${dialog} input[placeholder="bitcoincash:qz..."]`, WALLET);
  await program.type(`${dialog} input[placeholder="02 or 03 followed by 64 hex characters"]`, WALLET_KEY);
  await pressIn(program, dialog, 'Connect Wallet');
  await program.until('the connected wallet', () => program.run('return document.querySelector(arguments[0])?.innerText.includes(arguments[1]);', [dialog, `Connected: ${WALLET.slice(0, 28)}...`]), 15000);
  await program.click(`${dialog} input[type="checkbox"]`);
  await pressIn(program, dialog, 'Transfer Velm');
  await program.until('the broadcast told', () => program.run('return window.__alerts.length === 1;'), 60000);
  const sent = await handed(program);
  assert.ok(sent.length >= 1, 'the broadcast was handed over');
  const txid = txidOf(sent[0]);
  saysMaybe((await program.run('return window.__alerts[0];')), txid);
  await program.until('the kept transfer', () => program.run("return !!document.querySelector('[data-field=\"transfer-sent\"]');"), 10000);
  const shown = await program.run('return document.querySelector(arguments[0]).innerText;', [dialog]);
  saysMaybe(shown, txid);
  assert.ok(shown.includes('Finalize Once Seen'), shown);
  await sleep(300); // the dialog has settled
  program.screenshot(join(shots, 'lost_broadcast_transfer.png'));
  // Nothing finalized unasked; the finalization asks first, and a "no" sends nothing.
  assert.equal(program.backendLog().filter((l) => l.command === 'finalize-transfer-wc').length, 0);
  await pressIn(program, dialog, 'Finalize Once Seen');
  await program.until('the question', () => program.run('return window.__asked.length === 1;'), 5000);
  const asked = await program.run('return window.__asked[0];');
  assert.match(asked, /may have been sent/);
  assert.ok(asked.includes(txid), asked);
  await sleep(500);
  assert.equal(program.backendLog().filter((l) => l.command === 'finalize-transfer-wc').length, 0);
  assert.equal(await program.count(dialog), 1, 'the velm stays, its dialog open');
  assert.equal((await handed(program)).length, sent.length, 'nothing broadcast again');
  assert.equal(program.backendLog().filter((l) => l.command === 'prepare-transfer-wc').length, 1);
}

async function mint(program) {
  const picture = join(scratch, 'vega.png');
  const drawn = spawnSync('convert', ['-size', '200x200', 'gradient:#ffb703-#9a3412', picture], { encoding: 'utf8', timeout: 30000 });
  assert.equal(drawn.status, 0, `convert: ${drawn.stderr}`);
  await start(program);
  await createUpToConfirm(program, picture);
  await program.waitForText('Confirm & Create');
  await press(program, '.create-card button', 'Create & Mint Velm');
  await program.until('the kept mint', () => program.run("return !!document.querySelector('[data-field=\"mint-pending\"]') && !!document.querySelector('[data-field=\"mint-error\"]');"), 60000);
  const sent = await handed(program);
  assert.ok(sent.length >= 1, 'the broadcast was handed over');
  const txid = txidOf(sent[0]);
  const shown = await program.run("return document.querySelector('.create-card').innerText;");
  saysMaybe(await program.read('[data-field="mint-error"]', 'el.innerText'), txid);
  saysMaybe(await program.read('[data-field="mint-pending"]', 'el.innerText'), txid);
  assert.doesNotMatch(shown, SURE, shown);
  assert.ok(shown.includes('Finalize Mint'), shown);
  await sleep(300); // the dialog has settled
  program.screenshot(join(shots, 'lost_broadcast_mint.png'));
  assert.equal(program.backendLog().filter((l) => l.command === 'finalize-velm-mint').length, 0, 'nothing finalized unasked');
  assert.equal(program.backendLog().filter((l) => l.command === 'prepare-velm-mint').length, 1);
  assert.equal((await handed(program)).length, sent.length, 'nothing broadcast again');
}

await runScenario(`a ${scenario} whose broadcast answer is lost`, options, scenario === 'transfer' ? transfer : mint, 170000);
