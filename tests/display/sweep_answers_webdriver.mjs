// The card's "Sweep Funds" and the dashboard's Sweep All in the real program, through the harness
// (harness.mjs), over sweep answers whose members do not read:
//   node sweep_answers_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Nova and Vega hold 1500 satoshis each. A sweep answered with a `success` that is a text may have
// been carried out and says where to look, the balance kept; one that says it was done with an
// amount that does not read (a text, an object, null) is told done without a number and the
// balance is read again, never set; Sweep All adds only the amounts that read and says whose did
// not, and its form is usable again after every outcome.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const SWEEP_TO = 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn';
const MAYBE = (name) =>
  `The sweep of ${name}'s wallet may have been carried out: its answer could not be read. Look at ${name}'s wallet history before trying again.`;

// The card's sweeps of Nova, in turn: the answer, the line the card shows, whether the balance is read again.
const CARD = [
  [{ success: 'false', error: 'no funds' }, `✗ ${MAYBE('Nova')}`, false],
  [{ success: true, swept_sats: '1500' }, '✓ Swept; the amount swept could not be read', true],
  [{ success: true, swept_sats: {} }, '✓ Swept; the amount swept could not be read', true],
  [{ success: true, swept_sats: null }, '✓ Swept; the amount swept could not be read', true],
];
// Sweep All over Nova and Vega, in turn: the two answers and the line under the total.
const ALL = [
  [
    [{ success: true, swept_sats: '1500' }, { success: true, swept_sats: '1500' }],
    '✓ Swept an unknown amount of BCH from 2 velms (the amount swept could not be read for Nova, Vega)',
  ],
  [
    [{ success: 'false' }, { success: true, swept_sats: null }],
    `Swept an unknown amount of BCH (the amount swept could not be read for Vega). Errors: Nova: ${MAYBE('Nova')}`,
  ],
];

const scratch = mkdtempSync(join(tmpdir(), 'velms-sweep-answers-'));
const sequences = join(scratch, 'sequences.json');
writeFileSync(sequences, JSON.stringify({ 'sweep-velm-wallet': [...CARD.map(([reply]) => reply), ...ALL.flatMap(([replies]) => replies)] }));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { FAKE_BACKEND_SEQUENCES: sequences },
  results: {
    'list-velms': [
      velm('v-nova', 'Nova', { wallet_address: 'bitcoincash:pnova', home_blockchain: 'bitcoincash' }),
      velm('v-vega', 'Vega', { wallet_address: 'bitcoincash:pvega', home_blockchain: 'bitcoincash', favorite_color: '#b47cff' }),
    ],
    'get-wallet-info': { success: true, balance_sats: 1500, pending_transactions: [] },
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
});

const text = (program, selector) => program.run('return document.querySelector(arguments[0])?.innerText.trim() ?? null;', [selector]);
const count = (program, command) => program.backendLog().filter((l) => l.command === command).length;
const NOVA = '[data-velm-id="v-nova"]';
const UNTRUE = /NaN|undefined|\[object Object\]|Not an integer|0\.00000000/;

await runScenario(
  'sweep answers',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (2 loaded)');
    await program.until('the total of both wallets', async () => (await text(program, '[data-field="total-balance"]')) === '0.00003000 BCH', 20000);

    // The card: its blockchain face, its sweep form.
    await program.click(`${NOVA} .velm-card-avatar-wrap`);
    await program.until("Nova's balance", async () => (await text(program, `${NOVA} [data-field="balance"]`)) === '0.00001500 BCH', 15000);
    await program.clickText(`${NOVA} button`, '↓ Sweep Funds', { exact: true, enabled: true });
    const field = `${NOVA} input[placeholder="bitcoincash:q..."]`;
    for (const [i, [reply, line, reread]] of CARD.entries()) {
      if ((await program.run('return document.querySelector(arguments[0]).value;', [field])) === '') await program.type(field, SWEEP_TO);
      const walletCalls = count(program, 'get-wallet-info');
      await program.clickText(`${NOVA} button`, 'Confirm Sweep', { exact: true, enabled: true });
      await program.until(`the sweep ${i + 1}`, () => count(program, 'sweep-velm-wallet') === i + 1, 15000);
      const shown = await program.until(`the outcome of ${JSON.stringify(reply)}`, () => text(program, `${NOVA} [data-field="sweep-outcome"]`), 15000);
      assert.equal(shown.split('\n')[0], line, JSON.stringify(reply));
      if (reread) await program.until('the balance read again', () => count(program, 'get-wallet-info') > walletCalls, 15000);
      await program.until('the balance shown again', async () => (await text(program, `${NOVA} [data-field="balance"]`)) === '0.00001500 BCH', 15000);
      assert.doesNotMatch(await text(program, NOVA), UNTRUE);
      // Usable again: its button says what it does.
      await program.until('the confirm again', () => program.run("return [...document.querySelectorAll(arguments[0])].some((b) => b.innerText.trim() === 'Confirm Sweep');", [`${NOVA} button`]));
      if (i === 0) program.screenshot(join(shots, 'sweep_answers_card_maybe.png'));
    }
    program.screenshot(join(shots, 'sweep_answers_card.png'));

    // Sweep All, twice from the same open form.
    await program.clickText('.dashboard-balance button', '↓ Sweep All', { exact: true, enabled: true });
    await program.type('.dashboard-sweep input[placeholder="bitcoincash:q..."]', SWEEP_TO);
    let sweeps = CARD.length;
    for (const [replies, line] of ALL) {
      await program.until('both balances known', async () => (await text(program, '[data-field="total-balance"]')) === '0.00003000 BCH', 15000);
      await program.click('.dashboard-sweep button[title="Sweep all balances to this address"]');
      sweeps += replies.length;
      await program.until(`the sweeps ${sweeps}`, () => count(program, 'sweep-velm-wallet') === sweeps, 20000);
      const shown = await program.until('the outcome', async () => {
        const t = await text(program, '.dashboard-balance ~ div [data-field="sweep-outcome"]');
        return t && t.startsWith(line.slice(0, 12)) ? t : null;
      }, 20000);
      assert.equal(shown.split('\n')[0], line);
      assert.doesNotMatch(shown, /NaN|undefined|\[object Object\]/);
      // Usable again: no progress left, the confirm back to "✓".
      await program.until('the form again', async () =>
        (await program.count('[data-field="sweep-progress"]')) === 0 &&
        (await text(program, '.dashboard-sweep button[title="Sweep all balances to this address"]')) === '✓');
    }
    program.screenshot(join(shots, 'sweep_answers_all.png'));
  },
  110000,
);
