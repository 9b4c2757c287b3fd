// A velm card's sweep whose backend is killed while it sweeps, in the real program, through the
// harness (harness.mjs):
//   node wallet_sweep_killed_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The sweep reaches the backend, which is killed before it answers: the card says the sweep may
// have been carried out and to look at the wallet's history, the bridge's text folded under
// Details; the sweep is not sent again and the balance is not shown as swept: the wallet is read
// again, and shows what the backend then says it holds.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const PID_FILE = join(mkdtempSync(join(tmpdir(), 'velms-sweep-')), 'backend.pid');

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [velm('v-nova', 'Nova', { wallet_address: 'bitcoincash:pnova', home_blockchain: 'bitcoincash' })],
    'get-wallet-info': { success: true, balance_sats: 123456789, pending_transactions: [] },
    'sweep-velm-wallet': { success: true, swept_sats: 123456789 },
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
  env: { FAKE_BACKEND_HOLD: 'sweep-velm-wallet', FAKE_BACKEND_PID_FILE: PID_FILE },
});

// Where the sweep goes: an address that decodes, as the shell sends no other.
const SWEEP_TO = 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn';
const text = (program, selector) => program.run('return document.querySelector(arguments[0])?.textContent ?? null;', [selector]);
const sweeps = (program) => program.backendLog().filter((l) => l.command === 'sweep-velm-wallet');

await runScenario(
  'sweep killed',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await program.click('[data-velm-id="v-nova"] .velm-card-avatar-wrap');
    await program.until('the balance', async () => (await text(program, '[data-velm-id="v-nova"] [data-field="balance"]')) === '1.23456789 BCH', 15000);
    await program.clickButton('↓ Sweep Funds');
    await program.type('[data-velm-id="v-nova"] input[placeholder="bitcoincash:q..."]', SWEEP_TO);
    await program.clickButton('Confirm Sweep');
    await program.until('the sweep request', () => sweeps(program).length === 1, 15000);
    const pid = Number(readFileSync(PID_FILE, 'utf8'));
    assert.ok(pid > 1, `backend pid ${pid}`);
    process.kill(pid, 'SIGKILL');

    const outcome = await program.until('the outcome', () => text(program, '[data-velm-id="v-nova"] [data-field="sweep-outcome"]'), 20000);
    assert.equal(
      outcome,
      "✗ The sweep of Nova's wallet may have been carried out: the companion backend stopped before it answered. Look at Nova's wallet history before trying again.",
    );
    const folded = '[data-velm-id="v-nova"] .error-text-details';
    assert.equal(await program.run(`return document.querySelector('${folded}').open;`), false);
    assert.equal(await text(program, `${folded} pre`), 'Sidecar process terminated');
    // Not taken as swept, but read again; and never sent twice.
    await program.until('the wallet read again', () => program.backendLog().filter((l) => l.command === 'get-wallet-info').length >= 2, 20000);
    await program.until('the balance read again', async () => (await text(program, '[data-velm-id="v-nova"] [data-field="balance"]')) === '1.23456789 BCH', 20000);
    assert.equal(sweeps(program).length, 1);
    await program.click(`${folded} summary`);
    await program.painted();
    program.screenshot(join(shots, 'wallet_sweep_killed.png'));
  },
  55000,
);
