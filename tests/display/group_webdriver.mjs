// The group chat in the real program, through the harness (harness.mjs):
//   node group_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Three velms selected in the Chat tab talk: the fake backend answers the start with Nova's turn
// and the continues with Orion's, Lyra's and then no further turn (its sequences file); Nova and
// Orion speak (a real WAV of silence played by the real ffplay with SDL's dummy output), Lyra does
// not. The turns appear in order, Orion's tool call (a stream line of the continue) sits in front
// of Orion's message, and the conversation ends by itself.
//   node group_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder> unreadable
// Orion's turn comes with its number as a text and its message as a list: the conversation tells
// a reply that came and could not be read, with what did not read under Details, and pauses.
//   node group_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder> missed <velms_x_close>
// The start streams 3,000 tool events of about 2.2 kB while the page is held in alert(): past the
// page's bound the shell leaves events out, and the conversation says so after the cards of the
// turn that comes, "some activity of this reply could not be shown: N updates were missed", where
// N and the cards shown add up to the 3,000 events.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, silentWav, velm } from './harness.mjs';
import { groupOfThree } from './group_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots, mode = 'talk', xClose] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-group-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const NOVA = velm('v-nova', 'Nova', { tts_enabled: true, voice_model: 'kokoro:af_nova', favorite_color: '#ff4f9a' });
const ORION = velm('v-orion', 'Orion', { tts_enabled: true, voice_model: 'am_onyx', favorite_color: '#4fc3ff', ai_model: 'claude-3-5-sonnet-20241022' });
const LYRA = velm('v-lyra', 'Lyra', { tts_enabled: false, voice_model: 'kokoro:bf_emma', favorite_color: '#ffd24f' });
const turn = (v, n, next, message, extra = {}) => ({
  speaker_id: v.velm_id,
  speaker_name: v.name,
  message,
  voice_model: v.voice_model,
  turn_number: n,
  conversation_id: 'conv-7',
  timestamp: 1767225600.25 + n * 10, // a clock with a fraction of a second
  next_speaker_id: next,
  ...extra,
});
const TOOL = { action_type: 'web_search', status: 'completed', timestamp: 1767225615.5, speaker_id: 'v-orion', parameters: { query: 'brightest stars' }, result: 'Sirius, Canopus, Arcturus' };

const sequences = mode === 'unreadable' ? {
  'continue-multi-velm-conversation': [turn(ORION, 'two', 'v-lyra', ['Sirius', 'is bright']), null],
} : {
  'continue-multi-velm-conversation': [
    turn(ORION, 2, 'v-lyra', 'Sirius is the brightest star in the night sky, **twice** as bright as Canopus.', { tool_calls: [TOOL] }),
    turn(LYRA, 3, 'v-nova', '<think>keep it short</think>And Canopus guided sailors for centuries.'),
    null,
  ],
};
// The missed mode's start: its tool events, two seconds after the request (the page is held by then).
const MISSED_EVENTS = 3000;
const heldStart = () => {
  const lines = [];
  for (let i = 0; i < MISSED_EVENTS; i++) {
    const data = { action_type: 'web_search', status: 'completed', timestamp: 1767225605 + i / 1000, speaker_id: 'v-nova', parameters: { query: `star ${i} `.padEnd(2150, '*') }, result: `found ${i}` };
    lines.push({ stream: 'tool_call', data, ...(i === 0 ? { delay_ms: 2000 } : {}) });
  }
  return lines;
};
const sequencesFile = join(work, 'sequences.json');
writeFileSync(sequencesFile, JSON.stringify(mode === 'missed' ? { 'continue-multi-velm-conversation': [null] } : sequences));
const streamsFile = join(work, 'streams.json');
writeFileSync(
  streamsFile,
  JSON.stringify(
    mode === 'missed'
      ? { 'start-multi-velm-conversation': heldStart() }
      : { 'continue-multi-velm-conversation': [{ stream: 'tool_call', data: TOOL, delay_ms: 50 }] },
  ),
);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [NOVA, ORION, LYRA],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
    'start-multi-velm-conversation': {
      conversation_id: 'conv-7',
      first_response: turn(NOVA, 1, 'v-orion', '<think>start with the sky</think>Let us talk about the stars we can see tonight.'),
    },
    'inject-multi-velm-user-message': { user_message: {}, velm_response: {} },
    'generate-speech': { success: true, audio_path: silentWav(work, 'speech.wav'), total_chunks: 1, velm_id: 'v-nova' },
  },
  env: { SDL_AUDIODRIVER: 'dummy', FAKE_BACKEND_SEQUENCES: sequencesFile, FAKE_BACKEND_STREAMS: streamsFile },
  // The missed mode closes the page's dialog as a person does, and reads the program's log.
  ...(mode === 'missed' ? { recordExit: true, captureLog: true } : {}),
});

const shownTurns = (program) =>
  program.run(
    "return [...document.querySelectorAll('[data-testid=group-chat] .chat-row')].map((r) => [r.getAttribute('data-message-id'), r.innerText]);",
  );

async function unreadable(program) {
  await groupOfThree(program);
  await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Which stars can we see tonight?');
  await program.clickButton('Send');
  const told = '[data-testid=group-chat] [data-field="unreadable-reply"]';
  const sentence = await program.until('the unreadable reply told', () => program.run(`return document.querySelector('${told} .error-text-sentence')?.innerText ?? null;`), 60000);
  assert.equal(sentence, 'A reply came but could not be read.');
  const details = await program.run(`return document.querySelector('${told} details pre')?.textContent ?? null;`);
  assert.ok(details?.includes('turn_number: "two"') && details.includes('message: ["Sirius","is bright"]'), String(details));
  // Told after Nova's turn, in the conversation; paused, not ended, and no false "no response".
  const rows = await shownTurns(program);
  assert.equal(rows.at(-2)[0], 'conv-7-1');
  await program.waitForText('Resume', 10000);
  assert.ok(!(await program.text()).includes('No response'));
  await program.click(`${told} details summary`);
  await new Promise((r) => setTimeout(r, 300));
  program.screenshot(join(shots, 'group_chat_unreadable.png'));
}

async function missed(program) {
  await groupOfThree(program);
  await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Which stars can we see tonight?');
  await program.clickButton('Send');
  // The page is held in a dialog of its own before the backend's events come (two seconds after the
  // start reached it), and stays held until the shell has left events out.
  await program.holdInAlert();
  await program.until('events left out for the held page', () => program.programLog().some((l) => l.includes('is not taking its events')), 60000);
  await new Promise((resolve, reject) =>
    execFile(xClose, [String(program.programPid()), 'message-dialog'], (error) => (error ? reject(error) : resolve())),
  );
  // Once it runs again: the notice after Nova's cards, no longer at the end, and each event either
  // a card or counted in it.
  const told = '[data-testid=group-chat] [data-field="missed-updates"]';
  const words = await program.until(
    'the missed updates told with the turn',
    () => program.run(`const e = document.querySelector('[data-message-id="conv-7-1"]')?.parentElement?.querySelector('${told}'); return e ? e.innerText : null;`),
    60000,
  );
  const n = Number(/^some activity of this reply could not be shown: (\d+) updates were missed$/.exec(words)?.[1]);
  assert.ok(n > 0, words);
  const shown = await program.run(
    "return [...document.querySelectorAll('[data-testid=group-chat] .tool-cards')].reduce((sum, c) => sum + Number(c.dataset.cards), 0);",
  );
  assert.equal(shown + n, MISSED_EVENTS, `${shown} cards and ${n} missed`);
  assert.equal(await program.run(`return document.querySelectorAll('${told}').length;`), 1);
  // The count the shell told, in one notice or several.
  const toldByShell = program.programLog().reduce((sum, l) => sum + Number(/window main is told it missed (\d+) events/.exec(l)?.[1] ?? 0), 0);
  assert.equal(toldByShell, n);
  await program.run(`document.querySelector('${told}').scrollIntoView({ block: 'center' }); return true;`);
  await new Promise((r) => setTimeout(r, 300));
  program.screenshot(join(shots, 'group_chat_missed.png'));
}

if (mode === 'unreadable') await runScenario('group chat with a reply that does not read', options, unreadable);
else if (mode === 'missed') await runScenario('group chat whose tool events the page missed', options, missed);
else await runScenario('group chat of three velms', options, async (program) => {
  // Three velms selected, the group chat in front.
  await groupOfThree(program);
  const header = await program.run("return [...document.querySelectorAll('[data-testid=group-participant]')].map((e) => e.innerText);");
  assert.equal(header.length, 3);
  assert.ok(header[0].includes('Nova') && header[0].includes('🎤 Kokoro: Nova'), header[0]);
  assert.ok(header[1].includes('🎤 Onyx'), header[1]);
  assert.ok(header[2].includes('🎤 Kokoro: Emma'), header[2]);

  await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Which stars can we see tonight?');
  await program.clickButton('Send');

  // The turns in order; a screenshot while the conversation runs.
  let shot = false;
  await program.until(
    "Lyra's turn",
    async () => {
      const rows = await shownTurns(program);
      if (!shot && rows.length >= 3) {
        program.screenshot(join(shots, 'group_chat_running.png'));
        shot = true;
      }
      return rows.some(([id]) => id === 'conv-7-3');
    },
    60000,
  );
  // It ends by itself: the prefetch after Lyra gets no turn, the continue after it neither.
  await program.until('the end of the conversation', () => program.run("return ![...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Stop');"), 30000);
  const rows = await shownTurns(program);
  assert.deepEqual(
    rows.map(([id]) => id.replace(/^user-\d+$/, 'user')),
    ['user', 'conv-7-1', 'conv-7-2', 'conv-7-3'],
  );
  assert.ok(rows[1][1].includes('Let us talk about the stars') && !rows[1][1].includes('think'), rows[1][1]);
  assert.ok(rows[3][1].includes('And Canopus guided sailors'), rows[3][1]);
  // Orion's tool card stands in front of Orion's message.
  const cardBeforeOrion = await program.run(
    "const row = document.querySelector('[data-message-id=\"conv-7-2\"]'); const prev = row.previousElementSibling; return prev ? prev.className + ' ' + prev.innerText : null;",
  );
  assert.ok(cardBeforeOrion && cardBeforeOrion.startsWith('tool-cards'), String(cardBeforeOrion));

  // What the backend was asked.
  const log = program.backendLog();
  const start = log.filter((l) => l.command === 'start-multi-velm-conversation');
  assert.deepEqual(start.map((l) => l.args), [['ada', 'v-nova,v-orion,v-lyra', 'Which stars can we see tonight?', 'discussion']]);
  assert.deepEqual(start[0].secrets, { password: 'secret' });
  const continues = log.filter((l) => l.command === 'continue-multi-velm-conversation');
  assert.ok(continues.length >= 3 && continues.length <= 4, `continues: ${continues.length}`);
  for (const c of continues) assert.deepEqual(c.args, ['ada', 'conv-7', 'false', '["v-nova","v-orion","v-lyra"]']);
  // Speech for the two velms that speak, cleaned; none for Lyra.
  const speech = log.filter((l) => l.command === 'generate-speech').map((l) => l.args.slice(1));
  assert.deepEqual(speech, [
    ['v-nova', 'Let us talk about the stars we can see tonight.'],
    ['v-orion', 'Sirius is the brightest star in the night sky, twice as bright as Canopus.'],
  ]);
  program.screenshot(join(shots, 'group_chat_done.png'));
});
