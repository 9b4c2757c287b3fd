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
import { createUpToConfirm } from './create_steps.mjs';
import { adaProgram, press, runScenario, velm } from './harness.mjs';
import { PROJECT_ID } from './scripted_wallet.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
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
  await createUpToConfirm(program, picture, { projectId: PROJECT_ID });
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
