// The Blocks tab in the real program, through the harness (harness.mjs):
//   node blocks_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with one velm that has two session blocks and three permanent ones: the tab lists
// them, shows a block's details with its tokens and cost, finds a block by its hash, and discards
// one selected session block.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };

const sessionBlocks = [
  { block_number: -1, block_type: 'MESSAGE', timestamp: 1765800000, content: { user_message: 'Hello Nova', velm_response: 'Hello Ada!' } },
  { block_number: -2, block_type: 'ACTION', timestamp: 1765800060, content: { action_type: 'web_search', result: { query: 'weather', results: [] } } },
];
const permanentBlocks = [
  { block_number: 0, block_type: 'GENESIS', timestamp: 1765700000, block_hash: 'aaa0', content: { velm_name: 'Nova', ai_provider: 'openai', ai_model: 'gpt-4o' } },
  {
    block_number: 1, block_type: 'MESSAGE', timestamp: 1765710000, block_hash: 'cafebabe01', previous_hash: 'aaa0',
    model_used: 'gpt-4o', input_tokens: 1000, output_tokens: 500, total_tokens: 1500,
    content: { user_message: 'Who are you?', velm_response: 'I am Nova.' },
  },
  { block_number: 2, block_type: 'SUMMARY', timestamp: 1765720000, block_hash: 'bbb2', content: { summary_text: 'We met.', summarized_blocks: [1] } },
];

const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [velm('v-nova', 'Nova')],
    'get-velm-blocks': { success: true, session_blocks: sessionBlocks, permanent_blocks: permanentBlocks },
    'delete-session-block': { success: true },
    'get-context-preview': {
      success: true,
      content_hash: 'h1',
      active_context: {
        genesis_identity: { name: 'Nova', velm_id: 'v-nova' },
        stats: { total_anchors: 3, total_tokens: 4200 },
        skills: { totals: { total_xp: 120 } },
        relationships: { count: 2 },
        mood: { current_mood: 'curious' },
      },
      short_term_memory: { estimated_tokens: 1500, session: { count: 2, blocks: [] }, semantic_recalls: { count: 0, blocks: [] }, recent_permanent: { count: 0, blocks: [] } },
    },
  },
};

// Clicks, as a pointer does, the first enabled button whose text holds this.
const press = async (program, text) => {
  await program.until(`button with "${text}"`, () =>
    program.run(
      `const b = [...document.querySelectorAll('button')].find((e) => e.innerText.includes(arguments[0]) && !e.disabled);
       if (!b) return false;
       document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));
       b.setAttribute('data-harness-target', '1');
       return true;`,
      [text],
    ),
  );
  await program.click('[data-harness-target="1"]');
};
const texts = (program, css) => program.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText);', [css]);

await runScenario(
  'blocks tab',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.openTabFor('Blocks', 'v-nova', 'Select a single velm from the roster to view its memory blocks');
    await program.waitForText('Long-term Memory', 15000);
    await program.until('the listing', () => program.text().then((t) => t.includes('3 blocks')), 15000);
    const loads = program.backendLog().filter((l) => l.command === 'get-velm-blocks');
    assert.deepEqual(loads[0].args, ['ada', 'v-nova', '100', '0']);
    assert.deepEqual(loads[0].secrets, { password: 'secret' });

    // The System State panel from the chain-state cache, and one of its sections.
    await program.waitForText('~1.5K tokens', 15000);
    await press(program, 'System State');
    await program.click('[data-section="stats"]');
    await program.waitForText('Total Anchors', 5000);
    program.screenshot(join(shots, 'blocks_system_state.png'));
    await program.click('[data-section="stats"]');

    // Long-term memory, newest first; a block's details with its tokens and cost.
    await program.click('[data-card="long"] > .bb-card-head');
    await program.until('the long-term list', () => texts(program, '.bb-item').then((t) => t.length === 3), 10000);
    await program.click('.bb-item[data-block="1"]');
    await program.waitForText('Block Content', 5000);
    await press(program, 'Token Usage & Cost');
    await program.waitForText('Estimated Cost (USD): $0.00750000', 5000);
    await program.waitForText('I am Nova.', 5000);
    program.screenshot(join(shots, 'blocks_details.png'));

    // Found by its hash alone.
    await program.type('input[placeholder="Search blocks..."]', 'cafebabe');
    await program.until('one block found', () => texts(program, '.bb-item').then((t) => t.length === 1), 5000);
    await program.run("document.querySelector('.bb-filters').scrollIntoView({ block: 'center' });");
    program.screenshot(join(shots, 'blocks_search.png'));

    // Short-term memory: select one session block with Ctrl and discard it.
    await program.click('[data-card="short"] > .bb-card-head');
    await press(program, 'Current Session');
    await program.click('.bb-item[data-block="-2"]');
    await program.clickButton('🗑️ Discard');
    await program.waitForText('Selected Block: Block #-2 (ACTION)', 5000);
    program.screenshot(join(shots, 'blocks_discard.png'));
    await press(program, 'Discard Selected');
    const deletes = await program.until('the deletion', () => {
      const d = program.backendLog().filter((l) => l.command === 'delete-session-block');
      return d.length > 0 && d;
    }, 10000);
    assert.deepEqual(deletes.map((l) => l.args), [['ada', 'v-nova', '-2', '1765800060']]);
    await program.until('the reload', () => program.backendLog().filter((l) => l.command === 'get-velm-blocks').length >= 2, 10000);
  },
  80000,
);
