// The WalletConnect project id in the development program, velms-development (its scripted wallet
// stands in for WalletConnect), through the harness (harness.mjs):
//   node wallet_project_id_webdriver.mjs <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// The creation dialog's wallet step asks for the project id: a malformed one is refused with its
// reason, a good one is kept, the wallet pairs and the dialog goes on to step 4. After a restart
// (same profile) the id is still set: the panel offers "Connect Wallet" at once.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };
const PROJECT_ID = '3f2a9c1b7d8e4f60a1b2c3d4e5f60718';
const profile = mkdtempSync(join(tmpdir(), 'velms-profile-'));
const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  profile,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [velm('v-nova', 'Nova')],
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
};

// A button of the toolbar or of the creation dialog (the hidden Wallets tab has a connect panel
// too), scrolled into the middle of the dialog's view first: the wallet step is taller than the
// window.
async function press(program, label) {
  await program.until(`button "${label}"`, () =>
    program.run(
      `const b = [...document.querySelectorAll('[data-pane="velms"] button, .create-card button')]
         .find((e) => e.innerText.trim() === arguments[0] && !e.disabled);
       if (!b) return false;
       b.scrollIntoView({ block: 'center' });
       b.setAttribute('data-harness-target', '1');
       return true;`,
      [label],
    ),
  );
  await program.click('[data-harness-target="1"]');
  await program.run("document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));");
}

async function toWalletStep(program) {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (1 loaded)');
  await press(program, '+ New Velm');
  await program.waitForText('Basic Information', 5000);
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Lyra');
  await program.type('textarea', 'A curious explorer.');
  await press(program, 'Next');
  await program.waitForText('AI Configuration', 5000);
  await press(program, 'Next');
  await program.waitForText('Voice & Blockchain Configuration', 5000);
}

const field = '.wallet-project-id-input';
let program = null;
let failed = false;
const timer = setTimeout(() => {
  console.error('wallet project id: over the limit, stopping');
  (program ? program.stop() : Promise.resolve()).finally(() => process.exit(1));
}, 170000);
try {
  program = await startProgram(options);
  await toWalletStep(program);
  await program.waitForText('WalletConnect project id', 5000);
  assert.equal(await program.count('.wallet-panel button'), 1, 'only the form: no Connect Wallet without an id');
  await program.type(`.create-card ${field}`, 'My-Project-42');
  await press(program, 'Save Project ID');
  await program.waitForText('A WalletConnect project id holds only the digits 0-9 and the lowercase letters a-f.', 5000);
  await program.session('POST', `/element/${await program.find(`.create-card ${field}`)}/clear`, {});
  await program.type(`.create-card ${field}`, PROJECT_ID.slice(0, 30));
  await press(program, 'Save Project ID');
  await program.waitForText('A WalletConnect project id is 32 characters long; this one has 30.', 5000);
  program.screenshot(join(shots, 'wallet_project_id_refused.png'));
  await program.session('POST', `/element/${await program.find(`.create-card ${field}`)}/clear`, {});
  await program.type(`.create-card ${field}`, PROJECT_ID);
  await press(program, 'Save Project ID');
  await press(program, 'Connect Wallet');
  await program.waitForText('(provided by wallet)', 15000);
  program.screenshot(join(shots, 'wallet_connected_step3.png'));
  await press(program, 'Next');
  await program.waitForText('Appearance', 5000);
  await program.waitForText('Pinata IPFS configured - avatar will be uploaded to IPFS', 5000);
  program.screenshot(join(shots, 'create_velm_step4.png'));
  const kept = await program.run("return localStorage.getItem('velms.walletconnect.projectId');");
  assert.equal(kept, PROJECT_ID);
  await program.stop();

  // A restart with the same profile: the id is there, the panel pairs at once.
  program = await startProgram(options);
  await toWalletStep(program);
  await program.waitForText('Connect Wallet', 5000);
  const line = await program.until('the project id line', () =>
    program.run("return document.querySelector('.create-card .wallet-project-id-line')?.textContent;"), 5000);
  assert.match(line, new RegExp(`^WalletConnect project id ${PROJECT_ID.slice(0, 8)}…`));
  assert.equal(await program.count(`.create-card ${field}`), 0, 'no form after the restart');
  program.screenshot(join(shots, 'wallet_project_id_after_restart.png'));
  console.log('wallet project id: ok');
} catch (e) {
  failed = true;
  console.error('wallet project id:', e);
} finally {
  if (program) await program.stop();
  rmSync(profile, { recursive: true, force: true });
  clearTimeout(timer);
}
process.exit(failed ? 1 : 0);
