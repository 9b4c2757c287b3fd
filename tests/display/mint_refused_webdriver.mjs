// A new velm whose mint preparation the backend refuses, in the real program of a development
// build (its scripted wallet stands in for WalletConnect), through the harness (harness.mjs):
//   node mint_refused_webdriver.mjs <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// The creation dialog's five steps with the wallet paired; "Create & Mint Velm" asks
// prepare-velm-mint, which answers {"success": false, "error": ...}: nothing was prepared or sent,
// so the dialog says the creation failed, with the backend's reason, and not that it may have been
// carried out; nothing is signed and the form stays.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerFileDialog } from './file_dialog.mjs';
import { adaProgram, press, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const PROJECT_ID = '3f2a9c1b7d8e4f60a1b2c3d4e5f60718';
// The avatar the creation needs: a square PNG.
const scratch = mkdtempSync(join(tmpdir(), 'velms-mint-refused-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
const picture = join(scratch, 'vega.png');
const drawn = spawnSync('convert', ['-size', '200x200', 'gradient:#ffb703-#9a3412', picture], { encoding: 'utf8', timeout: 30000 });
assert.equal(drawn.status, 0, `convert: ${drawn.stderr}`);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [velm('v-nova', 'Nova')],
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
    'prepare-velm-mint': { success: false, error: 'Pinata upload refused: quota exceeded' },
  },
});

await runScenario('a refused mint preparation', options, async (program) => {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (1 loaded)');
  await press(program, '.dashboard-toolbar button', '+ New Velm');
  await program.waitForText('Basic Information');
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Vega');
  await program.type("textarea[placeholder=\"Describe your Velm's purpose, personality, and expertise...\"]", 'A bright star of summer nights.');
  await press(program, '.create-card button', 'Next');
  await program.waitForText('AI Configuration');
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Voice & Blockchain Configuration');
  await program.type('.create-card .wallet-project-id-input', PROJECT_ID);
  await press(program, '.create-card button', 'Save Project ID');
  await press(program, '.create-card button', 'Connect Wallet');
  await program.until('the wallet paired', () => program.run("return document.querySelector('.create-card').innerText.includes('Connected: bitcoincash:q');"), 20000);
  await program.until("the wallet's key", () =>
    program.run("return [...document.querySelectorAll('.create-card input')].some((i) => /^0[23][0-9a-fA-F]{64}$/.test(i.value.trim()));"), 15000);
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Favorite Color (for glow effects)');
  await press(program, '.create-card button', '📁 Upload Avatar Image');
  await answerFileDialog(program, 'Open', picture);
  await program.until('the crop dialog', () => program.count('[role=dialog][aria-label="Crop Avatar"]').then((n) => n === 1));
  await program.until('the crop applied', async () => {
    if ((await program.count('[role=dialog][aria-label="Crop Avatar"]')) === 1) await press(program, '[aria-label="Crop Avatar"] button', 'Apply Crop');
    return program.run("return document.body.innerText.includes('Remove uploaded file');");
  });
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Confirm & Create').catch((e) => {
    program.screenshot(join(shots, 'mint_refused_failed.png'));
    throw e;
  });
  await press(program, '.create-card button', 'Create & Mint Velm');
  await program.waitForText('Failed to create Velm: Pinata upload refused: quota exceeded', 20000);
  const text = await program.text();
  assert.ok(!text.includes('may have been carried out'), text);
  assert.ok(!text.includes('Velm Minted!'), text);
  assert.equal(program.backendLog().filter((l) => l.command === 'prepare-velm-mint').length, 1);
  assert.equal(program.backendLog().filter((l) => l.command === 'finalize-velm-mint').length, 0);
  // The form stays at its last step, to try again.
  assert.ok(text.includes('Confirm & Create'), text);
  await new Promise((r) => setTimeout(r, 300));
  program.screenshot(join(shots, 'mint_refused.png'));
});
