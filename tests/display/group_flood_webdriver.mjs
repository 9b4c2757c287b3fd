// Thousands of group tool cards landing at once, in the real program, through the harness
// (harness.mjs):
//   node group_flood_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Three velms in the group chat; the start streams 6,000 tool events a second and a half after the
// request, while a command the page called just before is in flight (answered by the backend
// 2.5 s after it came). The command is answered, the turn comes, its 6,000 cards are all in the
// list, drawn only in and near the view, and scrolling reaches the first, the middle and the last.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, silentWav, velm } from './harness.mjs';
import { groupAsks } from './group_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-group-flood-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const NOVA = velm('v-nova', 'Nova', { tts_enabled: false, voice_model: 'kokoro:af_nova', favorite_color: '#ff4f9a' });
const ORION = velm('v-orion', 'Orion', { tts_enabled: false, voice_model: 'am_onyx', favorite_color: '#4fc3ff' });
const LYRA = velm('v-lyra', 'Lyra', { tts_enabled: false, voice_model: 'kokoro:bf_emma', favorite_color: '#ffd24f' });
const CARDS = 6000;
const name = (i) => `probe_${String(i).padStart(4, '0')}`;
const lines = [];
for (let i = 0; i < CARDS; i++) {
  const data = { action_type: name(i), status: 'completed', timestamp: 1767225605 + i / 1000, speaker_id: 'v-nova', parameters: { query: `star ${i}` }, result: `found ${i}` };
  lines.push({ stream: 'tool_call', data, ...(i === 0 ? { delay_ms: 1500 } : {}) });
}
const sequencesFile = join(work, 'sequences.json');
writeFileSync(sequencesFile, JSON.stringify({ 'continue-multi-velm-conversation': [null] }));
const streamsFile = join(work, 'streams.json');
writeFileSync(streamsFile, JSON.stringify({ 'start-multi-velm-conversation': lines, 'get-owner-info': [{ stream: 'owner-wait', delay_ms: 2500 }] }));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [NOVA, ORION, LYRA],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
    'get-owner-info': { success: true, owner_info: { name: 'Ada' } },
    'start-multi-velm-conversation': {
      conversation_id: 'conv-7',
      first_response: {
        speaker_id: 'v-nova', speaker_name: 'Nova', message: 'Let us talk about the stars we can see tonight.', voice_model: 'kokoro:af_nova',
        turn_number: 1, conversation_id: 'conv-7', timestamp: 1767225610.25, next_speaker_id: null,
      },
    },
    'generate-speech': { success: true, audio_path: silentWav(work, 'speech.wav'), total_chunks: 1, velm_id: 'v-nova' },
  },
  env: { FAKE_BACKEND_SEQUENCES: sequencesFile, FAKE_BACKEND_STREAMS: streamsFile },
  recordExit: true,
});

const LIST = '[data-testid=group-messages]';
// The names of the cards drawn, and whether each is within the list's view.
const DRAWN = `const list = document.querySelector('${LIST}');
  const view = list.getBoundingClientRect();
  return [...list.querySelectorAll('.tool-card')].map((c) => {
    const r = c.getBoundingClientRect();
    return [c.querySelector('.tool-card-name').innerText, r.bottom > view.top && r.top < view.bottom];
  });`;
const shownNames = async (program) => (await program.run(DRAWN)).filter(([, inView]) => inView).map(([n]) => n);
/** Scrolls the list so that the cards' row stands at `part` (0 to 1) of its height, and waits for two frames. */
const scrollTo = (program, part) =>
  program.runAsync(`const done = arguments[arguments.length - 1];
    const list = document.querySelector('${LIST}');
    const box = list.querySelector('.tool-cards[data-windowed]');
    const top = box.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    list.scrollTop = top + arguments[0] * (box.offsetHeight - list.clientHeight);
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`, [part]);

await runScenario('6,000 group tool cards while a command is in flight', options, async (program) => {
  await groupAsks(program, 'Which stars can we see tonight?');
  // The command in flight while the cards land.
  await program.run(`window.__owner = 'waiting';
    window.__VELMS__.invoke('get_owner_info', { userId: 'ada', velmId: 'v-nova', password: 'secret' })
      .then((r) => { window.__owner = r; }, (e) => { window.__owner = { error: String(e) }; });
    return true;`);
  const owner = await program.until('the command answered', async () => {
    const o = await program.run('return window.__owner;');
    return o !== 'waiting' ? o : null;
  }, 60000);
  assert.deepEqual([owner.success, owner.owner_info], [true, { name: 'Ada' }], JSON.stringify(owner));

  const held = () => program.run(`return [...document.querySelectorAll('${LIST} .tool-cards')].reduce((sum, c) => sum + Number(c.dataset.cards), 0);`);
  await program.until('every card in the list', async () => (await held()) === CARDS, 60000);
  await program.until('the turn shown after its cards', () => program.run(`return document.querySelector('[data-message-id="conv-7-1"]')?.parentElement?.querySelector('.tool-cards')?.dataset.cards === '${CARDS}';`), 60000);
  const drawnCount = (await program.run(DRAWN)).length;
  console.log(`a card is ${await program.run("return document.querySelector('.tool-card').getBoundingClientRect().height;")} px high`);
  assert.ok(drawnCount > 0 && drawnCount <= 200, `${drawnCount} cards drawn of ${CARDS}`);

  // Reachable: the first, the middle and the last, each drawn in the view where the list is scrolled.
  for (const [part, wanted] of [[0, [name(0)]], [0.5, null], [1, [name(CARDS - 1)]]]) {
    // Scrolled again at each look, as a user scrolls on: the row's height settles as its cards
    // in view are laid out.
    const names = await program.until(`the cards at ${part} of the row`, async () => {
      await scrollTo(program, part);
      const n = await shownNames(program);
      return n.length > 0 && (!wanted || wanted.every((w) => n.includes(w.replace('_', ' ')))) ? n : null;
    }, 20000);
    const numbers = names.map((n) => Number(/^probe (\d+)$/.exec(n)?.[1]));
    // In order, with none left out between them.
    numbers.forEach((k, i) => assert.equal(k, numbers[0] + i, names.join(', ')));
    if (wanted) for (const w of wanted) assert.ok(names.includes(w.replace('_', ' ')), `${w} in ${names.join(', ')}`);
    else assert.ok(numbers[0] > CARDS * 0.3 && numbers[0] < CARDS * 0.7, names.join(', '));
    if (part === 0.5) program.screenshot(join(shots, 'group_flood_cards.png'));
    assert.ok((await program.run(DRAWN)).length <= 200);
  }
  assert.equal(program.exitCode(), null, 'the program ended');
});
