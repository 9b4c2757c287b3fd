// A velm's model settings in the real program, through the harness (harness.mjs):
//   node model_settings_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with one velm in manual mode: the card's gear opens "Model Settings" with Manual on;
// Revolver is switched on, its pool starts as every offered model (the stored pool is empty), one
// model is unticked, and Save sends the five requests in their order, the pools as compact JSON.
// The dialog closes and the Chat tab's mode badge, told by the dialog, shows Revolver.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const ok = { success: true };

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [velm('v-nova', 'Nova', { ai_model: 'gpt-5' })],
    'get-model-preferences': { success: true, revolver_mode: false, autonomous_mode: false },
    'get-configured-api-keys': { providers: ['openai', 'pinata_jwt'] },
    'get-available-models': {
      providers: [{ value: 'openai', label: 'OpenAI' }],
      models: {
        openai: [
          { value: 'gpt-5', label: 'GPT-5' },
          { value: 'o3', label: 'o3' },
        ],
        ollama: [{ value: 'llama3.2:3b', label: 'Llama 3.2 3B' }],
      },
      defaults: { openai: 'gpt-5' },
    },
    'set-model-lock': ok,
    'set-revolver-mode': ok,
    'set-autonomous-mode': ok,
    'set-revolver-mode-pool': ok,
    'set-autonomous-mode-pool': ok,
  },
});

const text = (program, css) => program.run('return document.querySelector(arguments[0])?.innerText ?? null;', [css]);

await runScenario(
  'model settings',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await program.openTab('Chat');
    await program.click('.roster [data-velm-id="v-nova"]');
    await program.until('the manual badge', () => text(program, '.model-mode-pill').then((t) => t === '🔒 Manual'));
    await program.openTab('Dashboard');

    await program.click('[data-velm-id="v-nova"] [title="Model settings (Lock / Revolver mode)"]');
    await program.waitForText('Configure model behavior for Nova');
    await program.until('the manual section on', () =>
      program.run(`return document.querySelector('[role="switch"][aria-label="Manual"]')?.getAttribute('aria-checked') === 'true';`));
    await program.waitForText('Locked to: GPT-5');

    await program.click('[role="switch"][aria-label="Revolver"]');
    await program.waitForText('3 models selected for rotation');
    await program.clickText('.model-pool-revolver .model-pool-row', 'OpenAI', { what: 'the OpenAI row' });
    await program.clickText('.model-pool-revolver .model-pool-models label', 'o3', { exact: true, what: 'the o3 model' });
    await program.waitForText('2 models selected for rotation');
    program.screenshot(join(shots, 'model_settings_revolver.png'));

    await program.clickButton('Save Changes');
    await program.until('the dialog closed', () => program.count('[aria-label="Model Settings"]').then((n) => n === 0), 30000);
    const saves = program
      .backendLog()
      .filter((l) => typeof l === 'object' && l.command.startsWith('set-'))
      .map((l) => [l.command, l.args, l.secrets]);
    const pw = { password: 'secret' };
    assert.deepEqual(saves, [
      ['set-model-lock', ['ada', 'v-nova', 'false', ''], pw],
      ['set-revolver-mode', ['ada', 'v-nova', 'true'], pw],
      ['set-autonomous-mode', ['ada', 'v-nova', 'false'], pw],
      ['set-revolver-mode-pool', ['ada', 'v-nova', '["openai:gpt-5","ollama:llama3.2:3b"]'], pw],
      ['set-autonomous-mode-pool', ['ada', 'v-nova', '["openai:gpt-5","openai:o3","ollama:llama3.2:3b"]'], pw],
    ]);
    await program.openTab('Chat');
    await program.until('the revolver badge', () => text(program, '.model-mode-pill').then((t) => t === '🎰 Revolver'));
    program.screenshot(join(shots, 'model_settings_saved.png'));
  },
);
