// The Dashboard tab in the real program, through the harness (harness.mjs):
//   node dashboard_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with two velms: the grid shows a card per velm; the main model of one is changed to
// the local llama3.2 through the card's editor, which also moves its evaluation model to
// mistral:7b (two update-velm-config requests, in that order); the list view shows a row per velm
// with the list's own labels;
// the creation dialog checks its first step and asks for a wallet on the third.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { press, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };

const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [
      velm('v-nova', 'Nova', { home_blockchain: 'bitcoincash', memory_blocks_count: 1204, creator: 'ada', voice_model: 'openai:nova' }),
      velm('v-orion', 'Orion', { ai_provider: 'openai', ai_model: 'o4-mini', favorite_color: '#b47cff', voice_model: 'kokoro:bf_emma' }),
    ],
    'update-velm-config': { success: true },
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
};

await runScenario(
  'dashboard',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (2 loaded)');
    await program.until('two cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 2), 20000);
    await program.waitForText('2 of 2 velms');
    const labels = await program.run(
      `return [...document.querySelectorAll('[data-pane="velms"] [data-field="model"]')].map((e) => e.textContent);`,
    );
    assert.deepEqual(labels, ['GPT-4o Mini', 'O4 Mini (Reasoning)']);
    program.screenshot(join(shots, 'dashboard_grid.png'));

    // The main model editor: provider, then model, then save.
    await program.click('[data-velm-id="v-nova"] [title="Edit model"]');
    await program.until('the model editor', () => program.count('[data-editor="model"]').then((n) => n === 1), 5000);
    await press(program, '[data-editor="model"] [role="option"]', 'Ollama (Local)');
    await press(program, '[data-editor="model"] [role="option"]', 'Llama 3.2', { limitMs: 5000 });
    await program.click('[data-editor="model"] [title="Save"]');
    const updates = await program.until('both configuration requests', () => {
      const found = program.backendLog().filter((l) => l.command === 'update-velm-config');
      return found.length === 2 && found;
    }, 10000);
    assert.deepEqual(updates.map((l) => l.args), [
      ['ada', 'v-nova', 'llama3.2', '', '', '', ''],
      ['ada', 'v-nova', '', '', '', '', 'mistral:7b'],
    ]);
    await program.until('the new label', () =>
      program.run(`return document.querySelector('[data-velm-id="v-nova"] [data-field="model"]')?.textContent === 'Llama 3.2';`), 5000);
    await program.until('the evaluation label', () =>
      program.run(`return document.querySelector('[data-velm-id="v-nova"] [data-field="evaluation"]')?.textContent === 'Mistral 7B';`), 5000);
    program.screenshot(join(shots, 'dashboard_model_saved.png'));

    await program.clickButton('☰ List');
    await program.until('two rows', () => program.count('[data-pane="velms"] .velm-list-row').then((n) => n === 2), 5000);
    const row = await program.read(`.velm-list-row[data-velm-id="v-nova"]`);
    assert.match(row, /Model: Llama 3\.2/);
    assert.match(row, /Voice: OpenAI: Nova/);
    assert.match(row, /Bitcoin Cash/);
    // The list row names a model by its own shorter label where the card adds one ("(Reasoning)").
    const orion = await program.read(`.velm-list-row[data-velm-id="v-orion"]`);
    assert.match(orion, /Model: O4 Mini(?! \(Reasoning\))/);
    assert.match(orion, /Voice: Kokoro: Emma/);
    program.screenshot(join(shots, 'dashboard_list.png'));

    // The creation dialog from the toolbar: step 1's checks, then the wallet step, which needs a
    // connected wallet (none is paired in this program).
    await program.clickButton('+ New Velm');
    await program.waitForText('Basic Information', 5000);
    await program.clickButton('Next');
    await program.waitForText('Name is required', 5000);
    await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Lyra');
    await program.type('textarea', 'A curious explorer.');
    await program.clickButton('Next');
    await program.waitForText('AI Configuration', 5000);
    const model = await program.run(`return document.querySelector('[data-picker="model"] [aria-selected="true"]')?.textContent;`);
    assert.equal(model, 'DeepSeek R1 8B (bundled)');
    await program.clickButton('Next');
    await program.waitForText('Connect Wallet *', 5000);
    await program.clickButton('Next');
    await program.waitForText('Please connect your wallet first', 5000);
    program.screenshot(join(shots, 'create_velm_wallet_step.png'));
    assert.equal(program.backendLog().filter((l) => l.command === 'prepare-velm-mint' || l.command === 'create-velm').length, 0);
  },
  55000,
);
