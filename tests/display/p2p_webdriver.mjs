// The peer conversation view in the real program, through the harness (harness.mjs):
//   node p2p_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// In the Chat tab's P2P mode the user invites a connection and starts the conversation: the
// session is created for the selected velm, the conversation started with the opening message,
// the velm's first turn shown, and the action it took shown as a card; the next turn the backend
// refuses pauses the conversation with its error. A first start that the backend refuses gives the
// prompt back; a text typed over it stays and is what the next Start sends. Each turn is labelled
// "Turn " and its own number; a reply whose turn does not read is told in the conversation as one
// that came and could not be read. The program's hub is its built-in address,
// which this machine cannot reach: the session bar shows the socket as not connected.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const now = Math.floor(Date.now() / 1000);
const turn = (n, message) => ({
  speaker_id: 'v-nova', speaker_name: 'Nova', message, voice_model: '', turn_number: n, conversation_id: 'conv-7f3a9c21', is_final: false, timestamp: now + n + 0.25,
});
const results = {
  'list-velms': [velm('v-nova', 'Nova', { commitment: 'c-nova', tts_enabled: false, favorite_color: '#ff9f1c', creator: 'ada' })],
  'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
  'watch-events': { success: true },
  'get-connections': { success: true, connections: [{ commitment: 'c-rex', name: 'Rex', accepted_at: '2026-01-05T10:00:00Z' }] },
  'create-p2p-session': { success: true, session_id: 'sess-4d2e8b10', participants: [] },
  'start-p2p-conversation': { success: true, conversation_id: 'conv-7f3a9c21', response: turn(1, 'Hello Rex! I looked up your city: https://en.wikipedia.org/wiki/Lisbon_and_its_long_history') },
  'continue-p2p-conversation': { success: false, error: 'Rex has not answered yet' },
  'get-velm-blocks': {
    success: true,
    session_blocks: [{ block_type: 'ACTION', timestamp: now, content: { action_type: 'web_search', parameters: { query: 'Lisbon' }, status: 'completed' } }],
  },
};

// Read by the fake at every request: the first start is refused.
const errors = join(mkdtempSync(join(tmpdir(), 'velms-p2p-')), 'errors.json');
writeFileSync(errors, JSON.stringify({ 'start-p2p-conversation': 'The hub refused the session' }));
const prompt = (program) => program.run("return document.querySelector('.p2p-input textarea').value;");

await runScenario(
  'peer conversation',
  adaProgram({ driverExe, velmsExe, fakeBackend, results, env: { FAKE_BACKEND_ERRORS: errors } }),
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.openTabFor('Chat', 'v-nova');
    await program.clickButton('P2P Network');
    await program.waitForText('Invite Connections (0 selected)', 20000);
    await program.clickButton('Rex');
    await program.waitForText('Invite Connections (1 selected)');
    await program.type('.p2p-input textarea', 'Hi Rex');
    await program.clickButton('Start Conversation');
    const refusal = await program.until('the refusal', () => program.run("return document.querySelector('.p2p-error')?.innerText ?? null;"), 20000);
    assert.equal(refusal, 'Error: Failed to start conversation: The hub refused the session');
    await program.until('the prompt given back', () => prompt(program).then((t) => t === 'Hi Rex'));
    // A new text typed over it, as the keyboard does: it stays.
    const box = await program.find('.p2p-input textarea');
    await program.session('POST', `/element/${box}/clear`, {});
    await program.type('.p2p-input textarea', 'Hi Rex, meet Nova');
    await program.until('the new prompt', () => prompt(program).then((t) => t === 'Hi Rex, meet Nova'));
    const kept = Date.now() + 1500;
    while (Date.now() < kept) assert.equal(await prompt(program), 'Hi Rex, meet Nova', 'the typed prompt was replaced');
    writeFileSync(errors, '{}');
    await program.clickButton('Start Conversation');
    await program.waitForText('Hello Rex! I looked up your city', 20000);
    await program.waitForText('Failed to continue conversation: Error: Rex has not answered yet', 20000);

    const log = program.backendLog();
    assert.equal(log.filter((l) => l.command === 'create-p2p-session').length, 1, 'the second Start reuses the session');
    const create = log.find((l) => l.command === 'create-p2p-session');
    assert.deepEqual(create.args, ['ada', 'v-nova', '--local-velm-ids', 'v-nova', '--remote-commitments', 'c-rex', '--topic', '']);
    assert.deepEqual(create.secrets, { password: 'secret' });
    const starts = log.filter((l) => l.command === 'start-p2p-conversation');
    assert.deepEqual(starts.map((l) => l.args.at(-1)), ['Hi Rex', 'Hi Rex, meet Nova'], 'the next Start sends the prompt typed');
    const start = starts.at(-1);
    assert.deepEqual(start.args, [
      'ada', '--local-velm-ids', 'v-nova', '--remote-connections', JSON.stringify([{ commitment: 'c-rex', name: 'Rex', public_key: null }]),
      '--session-id', 'sess-4d2e8b10', '--initial-prompt', 'Hi Rex, meet Nova',
    ]);
    // One request for the next turn; it failed, so the conversation is paused.
    assert.equal(log.filter((l) => l.command === 'continue-p2p-conversation').length, 1);
    await program.waitForText('⏸️ Conversation paused • ID: conv-7f3... • Type a message or click Resume to continue');
    assert.ok((await program.text()).includes('Session: sess-4d2...'));
    assert.equal(await program.count('.p2p-session-bar .p2p-dot.is-off'), 1, 'the unreachable hub shows as not connected');
    assert.equal(await program.count('.p2p-progress'), 0, 'no progress bubble behind the error');
    await program.until('the action card', () => program.count('.p2p-action [data-tool="web_search"]'), 10000);
    // The link is cut to 40 characters.
    const link = await program.read('.p2p-text a');
    assert.equal(link, 'https://en.wikipedia.org/wiki/Lisbon_and...');
    program.screenshot(join(shots, 'p2p_conversation.png'));

    // Resume asks again; this time the velm answers. Rex's turn 2 went through the hub, which this
    // program cannot reach: Nova's is turn 3, and each turn is labelled with its own number.
    const file = join(program.dir, 'results.json');
    const now2 = JSON.parse(readFileSync(file, 'utf8'));
    now2['continue-p2p-conversation'] = { success: true, response: turn(3, 'While we wait: I am Nova.') };
    writeFileSync(file, JSON.stringify(now2));
    await program.clickButton('▶');
    await program.waitForText('While we wait: I am Nova.', 20000);
    const labels = () => program.run("return [...document.querySelectorAll('.p2p-list .p2p-turn-number')].map((e) => e.innerText.trim());");
    await program.until('the turn labels', () => labels().then((l) => l.length === 3), 10000);
    assert.deepEqual(await labels(), ['Turn 0', 'Turn 1', 'Turn 3']);
    program.screenshot(join(shots, 'p2p_turn_numbers.png'));

    // The turn given again paused the loop. Resumed, the next reply comes with a turn whose text is
    // a list: the conversation tells a reply that came and could not be read, not "No response".
    await program.waitForText('⏸️ Conversation paused', 20000);
    now2['continue-p2p-conversation'] = { success: true, response: { ...turn(4, 'x'), message: ['While', 'we wait'] } };
    writeFileSync(file, JSON.stringify(now2));
    await program.clickButton('▶');
    const told = await program.until('the unreadable reply', () =>
      program.run("return document.querySelector('.p2p-list [data-field=\"unreadable-reply\"] .error-text-sentence')?.innerText ?? null;"), 20000);
    assert.equal(told, 'A reply came but could not be read.');
    const details = await program.run("return document.querySelector('.p2p-list [data-field=\"unreadable-reply\"] details pre')?.textContent ?? null;");
    assert.ok(details?.includes('message: ["While","we wait"]'), String(details));
    assert.ok(!(await program.text()).includes('No response from P2P conversation'));
    await program.waitForText('⏸️ Conversation paused', 10000);
    await program.click('.p2p-list [data-field="unreadable-reply"] details summary');
    await new Promise((r) => setTimeout(r, 300));
    program.screenshot(join(shots, 'p2p_unreadable_reply.png'));
  },
);
