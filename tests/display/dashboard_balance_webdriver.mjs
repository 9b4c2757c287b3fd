// The dashboard's Total Balance in the real program, through the harness (harness.mjs), while Nova
// holds 1.23456789 BCH:
//   node dashboard_balance_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// After sign-in the dashboard loads Nova's balance once; when the wallet does not answer, the
// total says that the read failed (never 0.00000000 BCH) and Sweep All's title says why it is off,
// also after a switch to another tab and back; the refresh button, pressed as a pointer presses it,
// loads the balance, and then the total is the sum and stays it across another switch. Sweep All,
// opened by a pointer, sweeps on Enter in its address field, and its confirm is a button of a
// pointer's size.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const WALLET = 'bitcoincash:pvqx8eeqsfd3xvdsu3y6lp7n4njc8nj7ev5xq3zjqe';
const SWEEP_TO = 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn';
const scratch = mkdtempSync(join(tmpdir(), 'velms-balance-'));
// Read by the fake at every request: the wallet refuses until the test clears it.
const errors = join(scratch, 'errors.json');
writeFileSync(errors, JSON.stringify({ 'get-wallet-info': 'Electrum server unreachable' }));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { FAKE_BACKEND_ERRORS: errors },
  results: {
    'list-velms': [velm('v-nova', 'Nova', { wallet_address: WALLET }), velm('v-orion', 'Orion', { favorite_color: '#b47cff' })],
    'get-wallet-info': { success: true, balance_sats: 123456789, wallet_address: WALLET, pending_transactions: [] },
    'sweep-velm-wallet': { success: true, swept_sats: 123456789, txid: 'ab' },
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
});

const total = (program) => program.run("return document.querySelector('[data-field=\"total-balance\"]')?.innerText.trim() ?? null;");
const sweepTitle = (program) =>
  program.run("return [...document.querySelectorAll('.dashboard-balance button')].find((b) => b.innerText.trim() === '↓ Sweep All')?.title ?? null;");
const walletCalls = (program) => program.backendLog().filter((l) => l.command === 'get-wallet-info');

/** Records every text the total shows from now on (the page keeps the list). */
const watchTotal = (program) =>
  program.run(`
    window.__totals = [];
    const note = () => {
      const t = document.querySelector('[data-field="total-balance"]')?.innerText.trim();
      if (t !== undefined && window.__totals[window.__totals.length - 1] !== t) window.__totals.push(t);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);

async function switchAway(program) {
  await program.openTab('Settings');
  await program.until('the settings tab', () => program.run("return document.querySelector('[data-pane=\"velms\"]')?.getAttribute('aria-hidden') === 'true';"));
  await program.openTab('Dashboard').catch(() => program.openTab('Velms'));
  await program.until('the dashboard again', () => program.run("return document.querySelector('[data-pane=\"velms\"]')?.getAttribute('aria-hidden') === 'false';"));
}

await runScenario(
  'dashboard balance',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await watchTotal(program);
    await program.waitForText('VELMS (2 loaded)');
    // The one load at the first showing of the velms, refused: the total is not known.
    await program.until('the first load', () => walletCalls(program).length === 1);
    await program.until('the unknown total', () => total(program).then((t) => t === 'Read failed'));
    assert.equal(await sweepTitle(program), 'Balance could not be read: Nova. Press ↻ to try again first.');
    assert.equal(await program.run("return document.querySelector('[data-field=\"balance-errors\"]').innerText;"), 'Balance not loaded: Nova: Electrum server unreachable');
    program.screenshot(join(shots, 'dashboard_balance_unknown.png'));

    await switchAway(program);
    assert.equal(await total(program), 'Read failed');
    assert.equal(walletCalls(program).length, 1, 'no load of its own at a return');

    // The wallet answers now; the refresh button loads the balance.
    writeFileSync(errors, '{}');
    await program.click('.dashboard-balance button[title="Refresh all balances"]');
    await program.until('the loaded total', () => total(program).then((t) => t === '1.23456789 BCH'));
    assert.equal(await sweepTitle(program), 'Sweep all balances to one address');
    assert.equal(await program.count('[data-field="balance-errors"]'), 0);
    program.screenshot(join(shots, 'dashboard_balance_loaded.png'));
    await switchAway(program);
    assert.equal(await total(program), '1.23456789 BCH');

    const seen = await program.run('return window.__totals;');
    assert.ok(!seen.includes('0.00000000 BCH'), `the total showed 0 while Nova's balance was not loaded: ${JSON.stringify(seen)}`);
    assert.ok(seen.every((t) => !/NaN|-/.test(t)), JSON.stringify(seen));
    assert.deepEqual(walletCalls(program).map((l) => l.args), [['ada', '--velm-id', 'v-nova'], ['ada', '--velm-id', 'v-nova']], 'Orion, without a wallet, is never asked for');

    // Sweep All: opened by a pointer, confirmed by Enter in the address field.
    await program.clickText('.dashboard-balance button', '↓ Sweep All', { exact: true, enabled: true });
    await program.until('the sweep form', () => program.count('.dashboard-sweep input[placeholder="bitcoincash:q..."]').then((n) => n === 1));
    const confirm = await program.run(
      "const b = document.querySelector('.dashboard-sweep button[title=\"Sweep all balances to this address\"]'); const r = b.getBoundingClientRect(); return { text: b.innerText.trim(), width: r.width, height: r.height };",
    );
    assert.equal(confirm.text, '✓');
    assert.ok(confirm.width >= 32 && confirm.height >= 32, `the confirm is ${confirm.width}x${confirm.height} px`);
    await program.type('.dashboard-sweep input[placeholder="bitcoincash:q..."]', SWEEP_TO);
    await program.keys('\uE007');
    const outcome = () => program.run("return document.querySelector('[data-field=\"sweep-outcome\"]')?.innerText.trim() ?? '';");
    await program.until('the sweep outcome', () => outcome().then((t) => t !== ''), 20000);
    assert.equal(await outcome(), '✓ Swept 1.23456789 BCH from 1 velm');
    assert.equal(program.backendLog().filter((l) => l.command === 'sweep-velm-wallet').length, 1, 'one sweep, of Nova');
    program.screenshot(join(shots, 'dashboard_sweep_all_enter.png'));
  },
  90000,
);
