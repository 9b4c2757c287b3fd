// Closing the real program's main window while its page is behind a flood of events, through the
// harness (harness.mjs):
//   node close_behind_flood_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <velms_x_close> <screenshot folder>
// Signed in with a velm whose session is open, a streamed reply writes 20,000 tokens of some 300
// bytes while the page is held in alert(): the shell keeps 4 MiB of them and leaves the rest out.
// The alert closed, the main window is closed at once (as its close button does): "Save Your
// Conversation?" shows while the page still has tokens to take (judged by what the page had heard
// when the dialog came, not by time), and every token is had or told as missed in the end.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, silentWav, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, closeTool, shots] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-close-flood-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const tokens = 20000;
const pad = 'x'.repeat(260);
const streamsFile = join(work, 'streams.json');
const lines = [{ stream: 'tts-text-token', data: { token: 'Once ' }, delay_ms: 50 }];
// Long enough after the first for the page to be held in alert() meanwhile.
for (let i = 0; i < tokens; i++) lines.push({ stream: 'tts-text-token', data: { token: '.', pad }, delay_ms: i === 0 ? 4000 : 0 });
lines.push({ stream: 'tts-stream-end', data: { full_text: 'Once' } });
writeFileSync(streamsFile, JSON.stringify({ 'send-message-streaming': lines }));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [velm('v-nova', 'Nova', { tts_enabled: true, voice_model: 'kokoro:af_nova' })],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
    'send-message-streaming': { success: true, response: 'Once', streaming: true },
    'check-sessions': { has_session: true },
    'cancel-stream': { success: true },
    'generate-speech': { success: true, audio_path: silentWav(work, 'speech.wav'), total_chunks: 1, velm_id: 'v-nova' },
  },
  env: { SDL_AUDIODRIVER: 'dummy', FAKE_BACKEND_STREAMS: streamsFile },
  recordExit: true,
  captureLog: true,
});

await runScenario(
  'close behind a flood',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await program.openTab('Chat');
    await program.click('.roster [data-velm-id="v-nova"]');
    // What the page hears of the tokens, and how much of it when the dialog shows.
    await program.run(`
      window.__heard = { got: 0, missed: 0, atDialog: null };
      window.__VELMS__.listen('tts-text-token', () => { window.__heard.got++; });
      window.__VELMS__.listen('missed-events', (e) => { window.__heard.missed += (e.payload.events || {})['tts-text-token'] || 0; });
      new MutationObserver(() => {
        if (window.__heard.atDialog === null && document.body.innerText.includes('Save Your Conversation?')) {
          window.__heard.atDialog = window.__heard.got + window.__heard.missed;
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      return true;`);
    await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Tell me a story');
    await program.clickButton('Send');
    // The flood begins 4 s after the first token: the page is held before it.
    await program.holdInAlert();
    await program.until('tokens left out for the held page', () => program.programLog().some((l) => l.includes('is not taking its events')), 60000);
    await new Promise((resolve, reject) =>
      execFile(closeTool, [String(program.programPid()), 'message-dialog'], (error) => (error ? reject(error) : resolve())),
    );
    const closed = spawnSync(closeTool, [String(program.programPid()), 'main'], { timeout: 20000, encoding: 'utf8' });
    assert.equal(closed.status, 0, `closing the main window: ${closed.stderr}`);
    await program.waitForText('Save Your Conversation?', 60000);
    program.screenshot(join(shots, 'close_behind_flood.png'));
    const heard = () => program.run('return window.__heard;');
    await program.until('every token had or told', () => heard().then((h) => h.got + 1 + h.missed >= tokens + 1), 90000);
    const h = await heard();
    assert.equal(h.got + h.missed, tokens + 1, `every token had or told once: ${JSON.stringify(h)}`);
    assert.ok(h.missed > 0, 'the page was behind, as the test means it to be');
    assert.ok(h.atDialog !== null, 'the dialog was seen');
    // Ahead of the tokens that waited for the page: at least a quarter of a queue at its bound
    // (some 14,000 items of 300 bytes) was still to come when the dialog showed.
    assert.ok(tokens + 1 - h.atDialog >= 3000, `the dialog came before the flood was taken: ${JSON.stringify(h)}`);
  },
  150000,
);
