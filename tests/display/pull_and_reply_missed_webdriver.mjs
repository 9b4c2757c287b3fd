// A model pull and a streamed reply at once, the page held past the shell's bound, in the real
// program (its development build, which talks to the local model server named here), through the harness (harness.mjs):
//   node pull_and_reply_missed_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder> <velms_x_close>
// Nova's reply streams its tokens and is still going; Settings pulls a model from a stand-in of the
// local model server that writes progress lines without pause, and the page is held in alert() until
// the shell leaves some of them out. Once it runs again the notice stands under the pull; the reply,
// all of whose events came, ends whole and says nothing of missed updates.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, silentWav, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots, xClose] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-pull-reply-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// The local model server: no model installed; a pull writes progress lines until it is let finish.
let finishPull = null;
const server = createServer((req, res) => {
  if (req.method === 'GET' && req.url === '/api/tags') {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ models: [] }));
  } else if (req.method === 'POST' && req.url === '/api/pull') {
    req.resume();
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
      const total = 4_000_000_000;
      let completed = 0;
      let open = true;
      finishPull = () => {
        open = false;
        res.end(JSON.stringify({ status: 'success' }) + '\n');
      };
      const more = () => {
        if (!open) return;
        let chunk = '';
        for (let i = 0; i < 50; i++) {
          completed = Math.min(total - 1, completed + 1000);
          chunk += JSON.stringify({ status: `pulling ${'a'.repeat(64)}`, digest: `sha256:${'b'.repeat(1800)}`, total, completed }) + '\n';
        }
        if (res.write(chunk)) setImmediate(more);
        else res.once('drain', more);
      };
      more();
    });
  } else res.writeHead(404).end();
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
process.on('exit', () => server.close());

const full = 'The stars tonight. They are bright.';
const token = (t, delay = 0) => ({ stream: 'tts-text-token', data: { token: t }, delay_ms: delay });
const streamsFile = join(work, 'streams.json');
writeFileSync(
  streamsFile,
  JSON.stringify({
    'send-message-streaming': [
      token('The ', 50),
      token('stars ', 50),
      token('tonight. ', 50),
      { stream: 'tts-audio-ready', data: { audio_path: silentWav(work, 's1.wav', 1), chunk_index: 1, is_final: false, error: null, sentence_text: 'The stars tonight.' } },
      // Long after the page was held and let go: the reply's events all reach it.
      token('They ', 40000),
      token('are ', 50),
      token('bright.', 50),
      { stream: 'tts-audio-ready', data: { audio_path: silentWav(work, 's2.wav', 1), chunk_index: 2, is_final: true, error: null, sentence_text: 'They are bright.' }, delay_ms: 50 },
      { stream: 'tts-stream-end', data: { full_text: full } },
    ],
  }),
);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [velm('v-nova', 'Nova', { tts_enabled: true, voice_model: 'kokoro:af_nova' })],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
    'send-message-streaming': { success: true, response: full, streaming: true },
    'cancel-stream': { success: true },
    'generate-speech': { success: true, audio_path: silentWav(work, 'speech.wav'), total_chunks: 1, velm_id: 'v-nova' },
  },
  env: { SDL_AUDIODRIVER: 'dummy', FAKE_BACKEND_STREAMS: streamsFile, VELMS_DEVELOPMENT_OLLAMA: `127.0.0.1:${server.address().port}` },
  recordExit: true,
  captureLog: true,
});

// The missed-updates notices shown (not hidden) inside what css names.
const missedIn = (program, css) =>
  program.run(`return [...document.querySelectorAll('${css} [data-field="missed-updates"]')].filter((e) => e.offsetParent !== null).map((e) => e.innerText);`);
const pullNotices = (program) => missedIn(program, '').then((all) => all.filter((t) => t.includes('this download')));

await runScenario(
  'the missed-events notice only under the pull',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    await program.openTab('Chat');
    await program.click('.roster [data-velm-id="v-nova"]');
    await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'What do the stars look like?');
    await program.clickButton('Send');
    await program.until('the reply streaming', () =>
      program.run("return document.querySelector('[data-testid=chat-streaming] .rich-text')?.innerText.includes('tonight') ?? false;"), 30000);

    await program.openTab('Settings');
    await program.click('[data-section="localModels"] .settings-section-head');
    await program.type('input[placeholder="model:tag"]', 'llama3.2:3b');
    await program.clickButton('Download');
    await program.until('the pull under way', () => program.run("return document.querySelector('.settings-progress')?.innerText.includes('pulling') ?? false;"), 30000);
    await program.holdInAlert();
    await program.until('events left out for the held page', () => program.programLog().some((l) => l.includes('is not taking its events')), 60000);
    await new Promise((resolve, reject) =>
      execFile(xClose, [String(program.programPid()), 'message-dialog'], (error) => (error ? reject(error) : resolve())),
    );
    await program.until('the notice under the pull', () => pullNotices(program).then((t) => t.length === 1), 60000);
    finishPull();
    await program.until('the pull over', () => program.run("return document.querySelector('.settings-progress') === null;"), 60000);
    // The pull's notice stays after it ended.
    assert.equal((await pullNotices(program)).length, 1);
    program.screenshot(join(shots, 'pull_missed_settings.png'));

    await program.openTab('Chat');
    await program.until('the reply whole', () =>
      program.run(`return document.querySelector('[data-testid=chat-streaming]') === null && document.querySelector('.chat-view:not(.is-hidden)')?.innerText.includes('${full}');`), 90000);
    assert.deepEqual(await missedIn(program, '.chat-view:not(.is-hidden)'), []);
    program.screenshot(join(shots, 'pull_missed_reply.png'));
  },
  200000,
);
