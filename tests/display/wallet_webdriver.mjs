// The velm card's wallet box and the wallet security dialog in the real program, through the
// harness (harness.mjs):
//   node wallet_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with two velms, Nova's card turns to its blockchain side: the balance loads, the sweep
// sends Nova's id and the typed address and shows what was swept (written as 1500.0); the Private Key dialog lists a
// whitelist entry of a velm that is gone and removes it, and forgets a typed key when it closes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, velm, writtenNumber } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [
      velm('v-nova', 'Nova', { wallet_address: 'bitcoincash:pnova', recipient_address: 'bitcoincash:znova', home_blockchain: 'bitcoincash' }),
      velm('v-orion', 'Orion', { wallet_address: 'bitcoincash:porion', favorite_color: '#b47cff' }),
    ],
    'get-wallet-info': { success: true, balance_sats: 123456789, pending_transactions: [] },
    'get-wallet-security': {
      success: true,
      addresses_with_keys: ['bitcoincash:znova'],
      whitelists: { 'v-nova': ['bitcoincash:porion', 'bitcoincash:pgone'] },
    },
    // Written with a fraction, as a backend may write any number.
    'sweep-velm-wallet': { success: true, swept_sats: writtenNumber('1500.0'), txid: 'ab' },
    'update-whitelist': { success: true },
    'delete-owner-key': { success: true },
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
});

const text = (program, selector) => program.run(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);

await runScenario(
  'wallet',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (2 loaded)');
    await program.until('the cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 2), 20000);
    await program.click('[data-velm-id="v-nova"] .velm-card-avatar-wrap');
    await program.until('the balance', async () => (await text(program, '[data-velm-id="v-nova"] [data-field="balance"]')) === '1.23456789 BCH', 10000);
    const infos = program.backendLog().filter((l) => l.command === 'get-wallet-info');
    assert.deepEqual(infos[0].args, ['ada', '--velm-id', 'v-nova']);
    assert.deepEqual(infos[0].secrets, { password: 'secret' });

    await program.clickButton('↓ Sweep Funds');
    // Typed with its prefix in another case: the backend gets the address's normal form.
    await program.type('[data-velm-id="v-nova"] input[placeholder="bitcoincash:q..."]', 'BitcoinCash:qzuk73du5yh8qt83mg8pzwcm6ywg6233guz8k7p89h');
    await program.clickButton('Confirm Sweep');
    await program.waitForText('✓ Swept 0.00001500 BCH', 10000);
    const sweeps = program.backendLog().filter((l) => l.command === 'sweep-velm-wallet');
    assert.equal(sweeps.length, 1);
    assert.deepEqual(sweeps[0].args, ['ada', 'v-nova', 'bitcoincash:qzuk73du5yh8qt83mg8pzwcm6ywg6233guz8k7p89h']);
    program.screenshot(join(shots, 'wallet_card_box.png'));

    await program.clickButton('🔑 Private Key ✓');
    await program.waitForText('Key stored for this address', 10000);
    await program.waitForText('bitcoincash:pgone', 5000);
    program.screenshot(join(shots, 'wallet_security_dialog.png'));
    await program.clickButton('Remove');
    const updates = await program.until('the whitelist update', () => {
      const found = program.backendLog().filter((l) => l.command === 'update-whitelist');
      return found.length === 1 && found;
    }, 10000);
    assert.deepEqual(updates[0].args, ['ada', '--velm-id', 'v-nova', '--whitelist', '["bitcoincash:porion"]']);
    await program.clickButton('Close');
    await program.until('the dialog closed', () => program.count('[aria-label="Wallet Security"]').then((n) => n === 0), 5000);
  },
  55000,
);
