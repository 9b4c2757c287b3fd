// The set-up wizard and the settings tab's model sections in the real program, through the harness
// (harness.mjs):
//   node wizard_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// A new account through the five steps; its three keys are all stored although the shell admits
// one save per second; the session opens without a sign-in; the API Keys section then shows them.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { runScenario } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: true, users: [] };
const jwt = 'eyJ' + 'x'.repeat(60);

const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    'create-user-account': { success: true, user_id: 'nova_fan', data_dir: '/data/nova_fan' },
    'save-api-key': { success: true },
    'get-configured-api-keys': { providers: ['openai', 'anthropic', 'pinata_jwt'] },
    'list-velms': [],
    'check-gpu-acceleration': { success: true, gpu_detected: false, cuda_available: false, upgrade_available: false },
  },
};

const sent = (program, command) => program.backendLog().filter((l) => l.command === command);

await runScenario('set-up wizard', options, async (program) => {
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
  await program.clickButton('Create New Account');
  await program.waitForText('Welcome to Velms AI');
  await program.clickButton('Get Started →');
  await program.type('input[placeholder="Enter a username"]', 'nova fan!');
  assert.equal(await program.read('input[placeholder="Enter a username"]', 'el.value'), 'novafan');
  await program.run("const i = document.querySelector('input[placeholder=\"Enter a username\"]'); i.select();");
  await program.type('input[placeholder="Enter a username"]', '\uE003'.repeat(10) + 'nova_fan');
  await program.type('input[placeholder="Enter a strong password"]', 'Sup3r secret!');
  await program.type('input[placeholder="Confirm your password"]', 'Sup3r secret!');
  await program.waitForText('Password strength: Strong');
  await program.clickButton('Create Account →');
  await program.waitForText('AI Provider Setup');
  const created = sent(program, 'create-user-account');
  assert.equal(created.length, 1);
  assert.deepEqual(created[0].args, ['nova_fan']);
  assert.deepEqual(created[0].secrets, { password: 'Sup3r secret!' });
  // The local model server's card reached a state (nothing listens in the test machine's default).
  await program.until('the Ollama card', () => program.run("return !document.body.innerText.includes('Checking...');"), 10000);
  await program.type('input[placeholder="sk-ant-..."]', 'sk-ant-test');
  await program.run("document.querySelectorAll('input[placeholder=\"sk-...\"]')[0].setAttribute('data-first', '1');");
  await program.type('input[data-first="1"]', 'sk-open-test');
  program.screenshot(join(shots, 'wizard_keys.png'));
  await program.clickButton('Continue →');
  await program.waitForText('Pinata IPFS Setup');
  await program.type('input[placeholder^="eyJ"]', jwt);
  await program.waitForText('Valid JWT format');
  await program.clickButton('Continue →');
  await program.waitForText("You're All Set!");
  await program.clickButton('Get Started →');
  await program.until('the signed-in frame', () => program.run("return !!document.querySelector('.frame');"), 20000);

  // Three keys, in order, all stored despite the one-per-second limit; no sign-in, no warm-up.
  await program.until('three stored keys', () => sent(program, 'save-api-key').length === 3, 15000);
  assert.deepEqual(sent(program, 'save-api-key').map((l) => l.args), [['nova_fan', 'openai'], ['nova_fan', 'anthropic'], ['nova_fan', 'pinata_jwt']]);
  assert.deepEqual(sent(program, 'save-api-key').map((l) => l.secrets.api_key), ['sk-open-test', 'sk-ant-test', jwt]);
  assert.equal(sent(program, 'authenticate').length, 0);
  assert.equal(sent(program, 'warm-up').length, 0);
  assert.equal(await program.run("return !!document.querySelector('.keys-not-saved');"), false);

  // The settings tab's API Keys section shows the stored keys; the GPU section its state.
  await program.openTab('Settings');
  await program.click('[data-section="apiKeys"] .settings-section-head');
  await program.until('the stored marks', () =>
    program.run("return document.querySelectorAll('[data-section=apiKeys] .settings-badge').length === 3;"), 10000);
  await program.click('[data-section="gpuAcceleration"] .settings-section-head');
  await program.waitForText('No NVIDIA GPU detected.');
  await program.click('[data-section="localModels"] .settings-section-head');
  await program.waitForText('Download a new model (e.g. llama3.2:3b)');
  program.screenshot(join(shots, 'settings_models.png'));
});
