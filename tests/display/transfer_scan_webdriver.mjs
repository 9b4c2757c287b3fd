// The dashboard's transfer and wallet scan dialogs in the real program of a development build (its
// scripted wallet stands in for WalletConnect), through the harness (harness.mjs):
//   node transfer_scan_webdriver.mjs <transfer|scan|lookup> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// transfer: Nova's dialog looks up the recipient's key through the shell's own run of the backend,
//   refuses that key (it is not the address's) before anything is prepared, and sends the five
//   values of the preparation once the right key is typed; the backend's refusal is shown.
// lookup (any build, no wallet): the key looked up fills its field, the focus back on "Lookup";
//   nothing can be transferred yet.
// scan: the scan runs the backend once with the connected wallet's address, lists what it found
//   (one velm already imported), imports the other two one after another with the progress shown,
//   and lists the one that failed before the dialog closes.
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { adaProgram, runScenario, velm } from './harness.mjs';
import { pointer } from './screen_pointer.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const PROJECT_ID = '3f2a9c1b7d8e4f60a1b2c3d4e5f60718';
// The scripted wallet's address and key, and the key of another wallet.
const WALLET = 'bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks';
const WALLET_KEY = '034f355bdcb7cc0af728ef3cceb9615d90684bb5b2ca5f859ab0f0b704075871aa';
const OTHER_KEY = '02466d7fcae563e5cb09a0d1870bb580344804617879a14949cf22285f1bae3f27';

const scratch = mkdtempSync(join(tmpdir(), 'velms-transfer-scan-'));
const file = (name, value) => {
  const path = join(scratch, name);
  writeFileSync(path, JSON.stringify(value));
  return path;
};
const found = (id, name, extra = {}) => ({
  velm_id: id, velm_name: name, category_id: `cat-${id}`, ipfs_cid: `Qm${id}`, chain_length: 4, sync_timestamp: 1, ...extra,
});

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: {
    FAKE_BACKEND_ONESHOT_RESULTS: file('oneshot.json', {
      'resolve-public-key': JSON.stringify({ success: true, public_key: OTHER_KEY, found: true }) + '\n',
      'scan-wallet': JSON.stringify({
        success: true,
        velms: [found('v-lyra', 'Lyra'), found('v-nova', 'Nova', { already_imported: true, chain_length: 12 }), found('v-vega', 'Vega', { chain_length: 0 })],
      }) + '\n',
    }),
    // Each import answers after a while, so that its progress can be seen.
    FAKE_BACKEND_STREAMS: file('streams.json', { 'import-from-wallet': [{ stream: 'import-wait', data: {}, delay_ms: 1500 }] }),
    FAKE_BACKEND_SEQUENCES: file('sequences.json', {
      'import-from-wallet': [
        { success: false, velm_id: null, error: 'Could not decrypt: wrong password' },
        { success: true, velm_id: 'v-vega', error: null },
      ],
    }),
  },
  results: {
    'list-velms': [
      velm('v-nova', 'Nova', { nft_category_id: 'cat-v-nova', wallet_address: 'bitcoincash:pnova' }),
      velm('v-orion', 'Orion', { favorite_color: '#b47cff' }),
    ],
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
    'prepare-transfer-wc': { success: false, error: 'Pinata upload refused: quota exceeded' },
  },
});

const inDialog = (label) => `[role="dialog"][aria-label="${label}"]`;
const alerts = (program) => program.run('return window.__alerts;');
// A button of the dialog (the hidden tabs hold buttons of the same names).
const press = (program, dialog, label) => program.clickText(`${dialog} button`, label, { exact: true, enabled: true, what: `button "${label}"` });

// Pairs the scripted wallet through the dialog's connect panel; `shows` is what the dialog then shows.
async function connectWallet(program, dialog, shows) {
  await program.clickText(`${dialog} button`, 'Connect Wallet', { exact: true, enabled: true });
  await program.until('the connected wallet', () => program.run('return document.querySelector(arguments[0])?.innerText.includes(arguments[1]);', [dialog, shows]), 15000);
}

// The dashboard's toolbar in its final layout: the backup buttons load after the cards and, once
// in, move the buttons before them (Scan Wallet, Transfer) to the left. A press computed before
// they arrive may land beside its button.
const toolbarSettled = (program) =>
  program.until('the toolbar with its backup buttons', () =>
    program.run(
      `return [...document.querySelectorAll('[data-pane="velms"] .dashboard-toolbar button')].some((b) => b.innerText.trim() === 'Restore');`,
    ), 20000);

async function start(program) {
  await program.signIn('ada', 'secret');
  await program.run(`localStorage.setItem('velms.walletconnect.projectId', arguments[0]); return true;`, [PROJECT_ID]);
  await program.waitForText('VELMS (2 loaded)');
  await program.until('the cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 2), 20000);
  await toolbarSettled(program);
  // Alerts are recorded instead of shown, so the page goes on.
  await program.run('window.__alerts = []; window.alert = (text) => { window.__alerts.push(String(text)); }; return true;');
}

async function transfer(program) {
  await start(program);
  await program.click('[data-pane="velms"] .velm-card-frame[data-velm-id="v-nova"] .velm-card-front-name');
  await program.until('Nova selected', () => program.count('[data-pane="velms"] .velm-card-frame.is-selected').then((n) => n === 1), 5000);
  await program.clickText('[data-pane="velms"] button', 'Transfer', { exact: true, enabled: true });
  const dialog = inDialog('Transfer Nova');
  await program.find(dialog);
  await program.type(`${dialog} input[placeholder="bitcoincash:qz..."]`, WALLET);
  await press(program, dialog, 'Lookup');
  const keyField = `${dialog} input[placeholder="02 or 03 followed by 64 hex characters"]`;
  await program.until('the key looked up', () => program.read(keyField, 'el.value').then((v) => v === OTHER_KEY), 15000);
  const lookups = program.backendLog().filter((l) => typeof l === 'string' && l.startsWith('argv: ["resolve-public-key"'));
  assert.deepEqual(lookups, [`argv: ${JSON.stringify(['resolve-public-key', 'ada', '--address', WALLET])}`]);

  await connectWallet(program, dialog, `Connected: ${WALLET.slice(0, 28)}...`);
  await program.click(`${dialog} input[type="checkbox"]`);
  program.screenshot(join(shots, 'transfer_dialog_looked_up.png'));
  await press(program, dialog, 'Transfer Velm');
  await program.until('the refusal', () => alerts(program).then((a) => a.length === 1), 5000);
  assert.match((await alerts(program))[0], /^The recipient public key does not belong to the recipient address\./);
  assert.equal(program.backendLog().filter((l) => l.command === 'prepare-transfer-wc').length, 0, 'nothing prepared');

  // The right key: prepared with the five values; the backend's refusal is shown, nothing signed.
  await program.session('POST', `/element/${await program.find(keyField)}/clear`, {});
  await program.type(keyField, WALLET_KEY);
  await press(program, dialog, 'Transfer Velm');
  await program.until('the preparation refused', () => alerts(program).then((a) => a.length === 2), 15000);
  assert.equal((await alerts(program))[1], 'Transfer preparation failed: Pinata upload refused: quota exceeded. Nothing was sent.');
  const prepared = program.backendLog().filter((l) => l.command === 'prepare-transfer-wc');
  assert.equal(prepared.length, 1);
  assert.deepEqual(prepared[0].args, ['ada', 'v-nova', WALLET, WALLET_KEY, WALLET]);
  assert.deepEqual(prepared[0].secrets, { password: 'secret' });
  assert.equal(await program.count(dialog), 1, 'the dialog stays with its fields');
  program.screenshot(join(shots, 'transfer_dialog_prepare_refused.png'));
  await press(program, dialog, 'Cancel');
  await program.until('the dialog closed', () => program.count(dialog).then((n) => n === 0), 5000);
}

// Any build, no wallet: the lookup through the shell's own run fills the key; the transfer waits
// for a connected wallet.
async function lookup(program) {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (2 loaded)');
  await toolbarSettled(program);
  await program.click('[data-pane="velms"] .velm-card-frame[data-velm-id="v-nova"] .velm-card-front-name');
  await program.clickText('[data-pane="velms"] button', 'Transfer', { exact: true, enabled: true });
  const dialog = inDialog('Transfer Nova');
  await program.type(`${dialog} input[placeholder="bitcoincash:qz..."]`, WALLET);
  // Pressed by the X server's pointer, which gives the button the focus as a hand's press does.
  await pointer(program, `${dialog} button[title="Try to find public key from blockchain"]`);
  const keyField = `${dialog} input[placeholder="02 or 03 followed by 64 hex characters"]`;
  await program.until('the key looked up', () => program.read(keyField, 'el.value').then((v) => v === OTHER_KEY), 15000);
  // "Lookup", disabled while it ran, has the focus again (not the page body).
  const lookupFocused = () => program.run("return document.activeElement?.title === 'Try to find public key from blockchain' && !!document.activeElement.closest(arguments[0]);", [dialog]);
  const refocused = await program.until('the focus back on Lookup', lookupFocused, 15000).catch(() => false);
  assert.equal(refocused, true, `the focus after Lookup: ${await program.run('return document.activeElement?.outerHTML.slice(0, 80);')}`);
  await program.click(`${dialog} input[type="checkbox"]`);
  await program.waitForText('Connect your BCH wallet — it will sign the NFT transfer. No private key needed.', 5000);
  const disabled = await program.run(
    "return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.innerText.trim() === 'Transfer Velm').disabled;",
    [dialog],
  );
  assert.equal(disabled, true, 'no transfer without a connected wallet');
  program.screenshot(join(shots, 'transfer_dialog_no_wallet.png'));
  assert.equal(program.backendLog().filter((l) => l.command === 'prepare-transfer-wc').length, 0);
}

async function scan(program) {
  await start(program);
  const dialog = inDialog('Scan Wallet');
  await program.clickText('[data-pane="velms"] button', 'Scan Wallet', { exact: true, enabled: true });
  await program.until('the scan dialog', () => program.count(dialog).then((n) => n === 1), 5000);
  await connectWallet(program, dialog, 'Scan for Velms');
  await press(program, dialog, 'Scan for Velms');
  await program.waitForText('Found 3 Velm(s) in wallet', 15000);
  const runs = program.backendLog().filter((l) => typeof l === 'string' && l.startsWith('argv: ["scan-wallet"'));
  assert.deepEqual(runs, [`argv: ${JSON.stringify(['scan-wallet', 'ada', '--wallet-address', WALLET])}`]);
  assert.equal(await program.count(`${dialog} .scan-entry.is-imported`), 1);
  program.screenshot(join(shots, 'scan_dialog_found.png'));

  await press(program, dialog, 'Import (2)');
  await program.waitForText('Downloading & decrypting from IPFS (1/2)', 10000);
  program.screenshot(join(shots, 'scan_import_progress.png'));
  await program.waitForText('Downloading & decrypting from IPFS (2/2)', 15000);
  await program.until('the import outcome', () => program.run(`return document.querySelector(arguments[0] + ' [role="alert"]')?.innerText ?? null;`, [dialog]), 20000);
  const outcome = await program.run(`return document.querySelector(arguments[0] + ' [role="alert"]').innerText;`, [dialog]);
  assert.equal(outcome, '1 failed:\nLyra: Could not decrypt: wrong password');
  const head = await program.run(`return document.querySelector(arguments[0] + ' .scan-outcome')?.innerText ?? null;`, [dialog]);
  assert.equal(head, '✅ Imported 1 of 2 Velm(s).');
  const imports = program.backendLog().filter((l) => l.command === 'import-from-wallet');
  assert.deepEqual(imports.map((l) => l.args), [['ada', '--category-id', 'cat-v-lyra'], ['ada', '--category-id', 'cat-v-vega']]);
  assert.deepEqual(imports[0].secrets, { password: 'secret', wallet_wif: '' });
  await program.waitForText('Import (1)', 5000); // Vega is in; only Lyra is left to try again
  program.screenshot(join(shots, 'scan_import_failures.png'));
  await press(program, dialog, 'Close');
  await program.until('the dialog closed', () => program.count(dialog).then((n) => n === 0), 5000);
}

process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
await runScenario(`transfer_scan ${scenario}`, options, { transfer, scan, lookup }[scenario], 110000);
