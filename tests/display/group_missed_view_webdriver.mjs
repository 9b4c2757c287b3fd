// A group turn whose tool events the page missed, in the real program, through the harness
// (harness.mjs):
//   node group_missed_view_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder> <velms_x_close>
// Three velms in the group chat; the start streams 3,000 tool events of about 2.2 kB while the page
// is held in alert(), so the shell leaves the last of them out. Once the page runs again and Nova's
// turn has come, the notice stands after the turn's cards (where the missed ones would be), just
// before its reply, and is in view where the conversation rests at the turn's end, unscrolled.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, silentWav, velm } from './harness.mjs';
import { groupAsks } from './group_steps.mjs';

const [driverExe, velmsExe, fakeBackend, shots, xClose] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-group-view-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const NOVA = velm('v-nova', 'Nova', { tts_enabled: true, voice_model: 'kokoro:af_nova', favorite_color: '#ff4f9a' });
const ORION = velm('v-orion', 'Orion', { tts_enabled: false, voice_model: 'am_onyx', favorite_color: '#4fc3ff' });
const LYRA = velm('v-lyra', 'Lyra', { tts_enabled: false, voice_model: 'kokoro:bf_emma', favorite_color: '#ffd24f' });
const EVENTS = 3000;
const lines = [];
for (let i = 0; i < EVENTS; i++) {
  const data = { action_type: 'web_search', status: 'completed', timestamp: 1767225605 + i / 1000, speaker_id: 'v-nova', parameters: { query: `star ${i} `.padEnd(2150, '*') }, result: `found ${i}` };
  // Two seconds after the request: the page is held by then.
  lines.push({ stream: 'tool_call', data, ...(i === 0 ? { delay_ms: 2000 } : {}) });
}
const sequencesFile = join(work, 'sequences.json');
writeFileSync(sequencesFile, JSON.stringify({ 'continue-multi-velm-conversation': [null] }));
const streamsFile = join(work, 'streams.json');
writeFileSync(streamsFile, JSON.stringify({ 'start-multi-velm-conversation': lines }));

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
      first_response: {
        speaker_id: 'v-nova', speaker_name: 'Nova', message: 'Let us talk about the stars we can see tonight.', voice_model: 'kokoro:af_nova',
        turn_number: 1, conversation_id: 'conv-7', timestamp: 1767225610.25, next_speaker_id: null,
      },
    },
    'generate-speech': { success: true, audio_path: silentWav(work, 'speech.wav'), total_chunks: 1, velm_id: 'v-nova' },
  },
  env: { SDL_AUDIODRIVER: 'dummy', FAKE_BACKEND_SEQUENCES: sequencesFile, FAKE_BACKEND_STREAMS: streamsFile },
  recordExit: true,
  captureLog: true,
});

await runScenario('a group turn whose missed tool events are told in view at its end', options, async (program) => {
  await groupAsks(program, 'Which stars can we see tonight?');
  await program.holdInAlert();
  await program.until('events left out for the held page', () => program.programLog().some((l) => l.includes('is not taking its events')), 60000);
  await new Promise((resolve, reject) =>
    execFile(xClose, [String(program.programPid()), 'message-dialog'], (error) => (error ? reject(error) : resolve())),
  );
  const told = '[data-testid=group-chat] [data-field="missed-updates"]';
  // Where it stands: in Nova's turn, after its cards, just before its reply.
  const place = await program.until(
    'the missed updates told with the turn',
    () =>
      program.run(`const e = document.querySelector('${told}');
        const turn = document.querySelector('[data-message-id="conv-7-1"]')?.parentElement;
        if (!e || !turn || e.parentElement !== turn) return null;
        return [e.previousElementSibling?.className ?? '', e.nextElementSibling?.getAttribute('data-message-id') ?? ''];`),
    60000,
  );
  assert.deepEqual(place, ['tool-cards', 'conv-7-1']);
  // The turn's end: its reply revealed, the conversation over. Then the notice is in the view.
  await program.until('the turn revealed', () => program.run(`return document.querySelector('[data-message-id="conv-7-1"]')?.innerText.includes('we can see tonight.') ?? false;`), 60000);
  const inView = () =>
    program.run(`const e = document.querySelector('${told}');
      const list = document.querySelector('[data-testid=group-messages]');
      if (!e || !list) return null;
      const a = e.getBoundingClientRect();
      const b = list.getBoundingClientRect();
      return a.height > 0 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;`);
  await program.until("the notice in view at the turn's end", inView, 20000);
  const n = Number(/(\d+) updates were missed$/.exec(await program.run(`return document.querySelector('${told}').innerText;`))?.[1]);
  const shown = await program.run("return [...document.querySelectorAll('[data-testid=group-chat] .tool-cards')].reduce((sum, c) => sum + Number(c.dataset.cards), 0);");
  assert.equal(shown + n, EVENTS, `${shown} cards and ${n} missed`);
  program.screenshot(join(shots, 'group_chat_missed_in_view.png'));
});
