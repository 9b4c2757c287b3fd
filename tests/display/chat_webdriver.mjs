// The chat view in the real program, through the harness (harness.mjs):
//   node chat_webdriver.mjs <streamed|own-events|long|tools> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// streamed: a velm with speech; the fake backend streams the reply's tokens, two sentences of
//   audio (real WAV files played by the real ffplay with SDL's dummy output) and the end; the page
//   shows the reply growing in order with the speech, then stores it once playback is idle.
// own-events: stream lines named as the shell's own events reach no page and end nothing.
// long: 2,000 tokens and one long sentence; an interruption keeps every token in order, and the
//   cancel request names the spoken count.
// tools: a reply with tool-call cards above it, a link and pictures.
// attachment: a picture picked with "📎" in the native dialog reaches the page byte for byte (its
//   tile carries its exact base64), and its description is the reply.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerFileDialog } from './file_dialog.mjs';
import { runScenario, silentWav, sleep, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };
const audioDir = mkdtempSync(join(tmpdir(), 'velms-chat-audio-'));
process.on('exit', () => rmSync(audioDir, { recursive: true, force: true }));

const token = (t, delay = 0) => ({ stream: 'tts-text-token', data: { token: t }, delay_ms: delay });
const base = {
  'check-first-run': firstRun,
  authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
  'list-velms': [velm('v-nova', 'Nova', { tts_enabled: true, voice_model: 'kokoro:af_nova', creator: 'ada' })],
  'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
  'watch-events': { success: true },
  'cancel-stream': { success: true },
};

function options(results, streams) {
  const streamsFile = join(audioDir, 'streams.json');
  writeFileSync(streamsFile, JSON.stringify(streams));
  return {
    driverExe,
    velmsExe,
    fakeBackend,
    oneshotStdout: JSON.stringify(firstRun) + '\n',
    results: { ...base, ...results },
    env: { SDL_AUDIODRIVER: 'dummy', FAKE_BACKEND_STREAMS: streamsFile },
  };
}

const velmMessages = (program) =>
  program.run("return [...document.querySelectorAll('.chat-row.is-velm .chat-bubble-content')].map((e) => e.innerText);");
const streamingText = (program) =>
  program.run("const e = document.querySelector('[data-testid=chat-streaming] .rich-text'); return e ? e.innerText : null;");

async function openChat(program) {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (1 loaded)');
  await program.openTab('Chat');
  await program.click('.roster [data-velm-id="v-nova"]');
  await program.waitForText('Start a conversation with Nova', 10000);
}

async function sendText(program, text) {
  await program.type('.chat-view:not(.is-hidden) textarea.chat-input', text);
  await program.clickButton('Send');
}

if (scenario === 'streamed') {
  const full = 'Hello there. How are you today?';
  const streams = {
    'send-message-streaming': [
      token('Hello ', 50),
      token('there. ', 50),
      { stream: 'tts-audio-ready', data: { audio_path: silentWav(audioDir, 's1.wav', 1.5), chunk_index: 1, is_final: false, error: null, sentence_text: 'Hello there.' } },
      token('How ', 50),
      token('are ', 50),
      token('you ', 50),
      token('today?', 50),
      { stream: 'tts-audio-ready', data: { audio_path: silentWav(audioDir, 's2.wav', 1.5), chunk_index: 2, is_final: true, error: null, sentence_text: 'How are you today?' }, delay_ms: 50 },
      { stream: 'tts-stream-end', data: { full_text: full } },
    ],
  };
  const results = { 'send-message-streaming': { success: true, response: full, streaming: true } };
  await runScenario('chat streamed', options(results, streams), async (program) => {
    await openChat(program);
    // The watcher of the open velm was started for this user.
    await program.until('the watcher', () => program.backendLog().some((l) => l.command === 'watch-events'), 10000);
    assert.deepEqual(program.backendLog().find((l) => l.command === 'watch-events').args, ['ada', 'v-nova']);

    await sendText(program, 'Hi Nova');
    // Every text the streaming bubble shows is a prefix of the next, and of the whole reply.
    const seen = [];
    const end = Date.now() + 20000;
    let shot = false;
    while (Date.now() < end) {
      const text = await streamingText(program);
      if (text && seen.at(-1) !== text) seen.push(text);
      if (!shot && text && text.startsWith('Hello there. How')) {
        program.screenshot(join(shots, 'chat_streaming.png'));
        shot = true;
      }
      const stored = await velmMessages(program);
      if (stored.length > 0) break;
      await sleep(40);
    }
    assert.ok(seen.length >= 2, `the reply grew on screen: ${JSON.stringify(seen)}`);
    for (let i = 0; i < seen.length; i++) {
      assert.ok(full.startsWith(seen[i]), `"${seen[i]}" is a prefix of the reply`);
      if (i > 0) assert.ok(seen[i].startsWith(seen[i - 1]) || seen[i].length >= seen[i - 1].length, `in order: ${JSON.stringify(seen)}`);
    }
    assert.ok(seen.some((t) => t.startsWith('Hello') && !t.includes('How')), 'the first sentence alone while it is spoken');
    // Stored once text and speech had ended.
    assert.deepEqual(await velmMessages(program), [full]);
    assert.equal(await streamingText(program), null);
    const sends = program.backendLog().filter((l) => l.command === 'send-message-streaming');
    assert.deepEqual(sends.map((l) => l.args), [['ada', 'v-nova', 'Hi Nova']]);
    assert.deepEqual(sends[0].secrets, { password: 'secret' });
    program.screenshot(join(shots, 'chat_stored.png'));
  });
} else if (scenario === 'own-events') {
  // The backend writes stream lines named as the shell's own events (the end of the program, a
  // window's close, the end's wait, an update's download, and other names under the reserved
  // prefixes) between the reply's tokens: none reaches the page. The program neither closes nor
  // says it is closing, the reply arrives whole, and each name is logged once as dropped.
  const own = [
    ['app-exit-requested', null],
    ['app-exit-begun', null],
    ['window:close-requested', null],
    ['backend-stop-waiting', ['send_message_streaming']],
    ['updater-download-progress', { event: 'Finished', data: {}, rid: 1 }],
    ['app-quit', null],
    ['window:destroyed', null],
  ];
  const full = 'Still here. All is well.';
  const streams = {
    'send-message-streaming': [
      token('Still ', 50),
      ...own.map(([name, data]) => ({ stream: name, data, delay_ms: 30 })),
      token('here. ', 50),
      ...own.map(([name, data]) => ({ stream: name, data })),
      token('All is well.', 50),
      { stream: 'tts-stream-end', data: { full_text: full } },
    ],
  };
  const results = { 'send-message-streaming': { success: true, response: full, streaming: true } };
  await runScenario('chat own events', { ...options(results, streams), recordExit: true, captureLog: true }, async (program) => {
    await openChat(program);
    await sendText(program, 'Are you there?');
    await program.until('the stored reply', () => velmMessages(program).then((m) => m.length === 1), 20000);
    assert.deepEqual(await velmMessages(program), [full]);
    // Still open a while later, with nothing of an end on screen.
    await sleep(1500);
    const body = await program.run('return document.body.innerText;');
    assert.doesNotMatch(body, /closing|Quit anyway|Records Not Kept/i);
    assert.equal(await program.run("return document.querySelectorAll('[role=dialog], .modal-overlay').length;"), 0);
    for (const [name] of own) {
      const lines = program.programLog().filter((l) => l.includes(`Dropped a stream line named '${name}'`));
      assert.equal(lines.length, 1, `${name} logged once: ${JSON.stringify(lines)}`);
    }
    // The page still answers a pointer: another message goes out and comes back.
    await sendText(program, 'Again?');
    await program.until('the second reply', () => velmMessages(program).then((m) => m.length === 2), 20000);
    assert.equal(program.exitCode(), null, 'the program still runs');
    program.screenshot(join(shots, 'chat_own_events.png'));
  });
} else if (scenario === 'streamed-picture') {
  // A speaking velm's reply with a picture: spoken without the picture's address, stored with it,
  // and the picture shown above the text. The picture comes from a loopback HTTPS server of this
  // test with a self-signed certificate (the web view takes it for this session only).
  const { createServer: createHttps } = await import('node:https');
  const key = join(audioDir, 'key.pem');
  const cert = join(audioDir, 'cert.pem');
  spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1'], { timeout: 30000 });
  const png = join(audioDir, 'nebula.png');
  spawnSync('convert', ['-size', '160x120', 'gradient:#7c3aed-#06b6d4', png]);
  const server = createHttps({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(readFileSync(png));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `https://127.0.0.1:${server.address().port}/nebula.png`;
  const full = `Here is the nebula ${url} as you asked.`;
  const streams = {
    'send-message-streaming': [
      token('Here is the nebula ', 50),
      token(`${url} `, 50),
      token('as you asked.', 50),
      { stream: 'tts-audio-ready', data: { audio_path: silentWav(audioDir, 'p1.wav', 1), chunk_index: 1, is_final: true, error: null, sentence_text: 'Here is the nebula as you asked.' }, delay_ms: 50 },
      { stream: 'tts-stream-end', data: { full_text: full } },
    ],
  };
  const results = { 'send-message-streaming': { success: true, response: full, streaming: true } };
  // runScenario ends the process, the server with it.
  await runScenario('chat streamed picture', { ...options(results, streams), acceptInsecureCerts: true }, async (program) => {
    await openChat(program);
    await sendText(program, 'Show me the nebula');
    await program.until('the stored reply', () => velmMessages(program).then((m) => m.length === 1), 20000);
    // Shown and stored: the text without the address or a double space, the picture above it.
    assert.deepEqual(await velmMessages(program), ['Here is the nebula as you asked.']);
    await program.until('the picture', () =>
      program.run("const i = document.querySelector('.chat-row.is-velm img.chat-image'); return !!i && i.complete && i.naturalWidth === 160;"), 15000);
    assert.equal(await program.read('.chat-row.is-velm img.chat-image', "el.getAttribute('src')"), url);
    program.screenshot(join(shots, 'chat_streamed_picture.png'));
  });
} else if (scenario === 'long') {
  const tokens = Array.from({ length: 2000 }, (_, i) => `w${String(i + 1).padStart(4, '0')} `);
  const whole = tokens.join('');
  const sentence = whole.trimEnd();
  const streams = {
    'send-message-streaming': [
      ...tokens.map((t) => token(t)),
      { stream: 'tts-audio-ready', data: { audio_path: silentWav(audioDir, 'long.wav', 30), chunk_index: 1, is_final: true, error: null, sentence_text: sentence } },
      { stream: 'tts-stream-end', data: { full_text: sentence } },
    ],
  };
  const results = { 'send-message-streaming': { success: true, response: sentence, streaming: true } };
  await runScenario('chat 2000 tokens', options(results, streams), async (program) => {
    await openChat(program);
    await sendText(program, 'Count for me');
    await program.until('the spoken sentence on screen', () => streamingText(program).then((t) => t && t.length > 0), 30000);
    // The turn's result has come once Send is free again; then Send interrupts.
    await program.until('the result', () => program.run("return [...document.querySelectorAll('.chat-view:not(.is-hidden) .chat-input-row button')].find((b) => b.innerText.trim() === 'Send')?.disabled === false;"), 20000);
    await sleep(500);
    await program.clickButton('Send');
    const stored = await program.until('the interrupted reply', () => velmMessages(program).then((m) => m.length === 1 && m), 10000);
    assert.equal(stored[0], `${sentence}\n\n[interrupted]`, 'every token, in order (the mark shown as emphasis)');
    const cancels = await program.until('the cancel request', () => {
      const found = program.backendLog().filter((l) => l.command === 'cancel-stream');
      return found.length > 0 && found;
    }, 10000);
    assert.deepEqual(cancels[0].args, ['ada', 'v-nova', String(sentence.length)]);
    program.screenshot(join(shots, 'chat_long_interrupted.png'));
  }, 120000);
} else if (scenario === 'tools') {
  // A velm without speech that searched the web and made a picture: its card above the reply, the
  // picture (the velm's own avatar file; a reply's web picture cannot load without a network, so
  // it shows its failure link) and a link.
  const avatar = join(audioDir, 'avatar.png');
  spawnSync('convert', ['-size', '64x64', 'gradient:#00ff88-#0066ff', avatar]);
  const now = Math.floor(Date.now() / 1000);
  const results = {
    'list-velms': [velm('v-nova', 'Nova', { tts_enabled: false, avatar_local_path: avatar, home_blockchain: 'bitcoincash' })],
    'send-message': {
      success: true,
      response: 'I found it: https://example.org/velms/news and here is the chart https://images.example.org/chart.png',
      timestamp: now + 1200,
    },
    'get-velm-blocks': {
      success: true,
      session_blocks: [
        { block_type: 'ACTION', block_number: -2, timestamp: now + 600,
          content: { action_type: 'web_search', status: 'completed', parameters: { query: 'velms news' }, result: { result: 'Three articles found' } } },
        { block_type: 'ACTION', block_number: -3, timestamp: now + 700,
          content: { action_type: 'generate_image', status: 'completed', parameters: { prompt: 'a chart' }, result: { success: true } } },
      ],
      permanent_blocks: [],
    },
  };
  await runScenario('chat tools', options(results, { 'send-message': [{ stream: 'noop', delay_ms: 1200 }] }), async (program) => {
    await openChat(program);
    await sendText(program, 'What is new?');
    await program.until('the reply', () => velmMessages(program).then((m) => m.length === 1), 15000);
    await program.until('the tool cards', () =>
      program.run("return document.querySelectorAll('.tool-card').length;").then((n) => n === 2), 10000);
    const names = await program.run("return [...document.querySelectorAll('.tool-card-name')].map((e) => e.innerText);");
    assert.deepEqual(names, ['Web Search', 'Image Generation'], 'by time: the reply names no block');
    await program.click('.tool-card[data-tool="web_search"]');
    await program.waitForText('Input: velms news', 5000);
    await program.waitForText('Result: Three articles found', 5000);
    const link = await program.run("return [...document.querySelectorAll('.rich-text a')].map((a) => [a.innerText, a.getAttribute('href'), a.getAttribute('rel')]);");
    assert.deepEqual(link, [['https://example.org/velms/news', 'https://example.org/velms/news', 'noopener noreferrer']]);
    await program.until('the avatar picture', () =>
      program.run("const i = document.querySelector('.chat-velm-header img.chat-avatar'); return !!i && i.complete && i.naturalWidth === 64;"), 10000);
    await program.until('the picture failure link', () =>
      program.run("return !!document.querySelector('.chat-image-failed');"), 15000);
    program.screenshot(join(shots, 'chat_tools.png'));
  });
} else if (scenario === 'attachment') {
  // A picture whose bytes span every value: a PNG with random pixels.
  const picture = join(audioDir, 'noise.png');
  spawnSync('convert', ['-size', '48x48', 'xc:', '+noise', 'Random', picture]);
  const base64 = readFileSync(picture).toString('base64');
  const results = {
    'list-velms': [velm('v-nova', 'Nova', { tts_enabled: false })],
    'analyze-image': { success: true, velm_id: 'v-nova', description: 'A square of coloured noise.' },
  };
  await runScenario('chat attachment', options(results, {}), async (program) => {
    await openChat(program);
    await program.click('.chat-view:not(.is-hidden) [title="Upload file or image"]');
    await answerFileDialog(program, 'Open', picture);
    await program.until('the picture tile', () =>
      program.run("const i = document.querySelector('.chat-view:not(.is-hidden) img[alt=\"noise.png\"], .chat-view:not(.is-hidden) [title=\"noise.png\"] img'); return !!i && i.complete && i.naturalWidth === 48;"), 15000);
    const src = await program.run("const i = document.querySelector('.chat-view:not(.is-hidden) img[alt=\"noise.png\"], .chat-view:not(.is-hidden) [title=\"noise.png\"] img'); return i.getAttribute('src');");
    assert.equal(src, `data:image/png;base64,${base64}`, 'the picture reached the page byte for byte');
    await sendText(program, 'What is this?');
    await program.until('the description', () => velmMessages(program).then((m) => m.length === 1 && m[0].includes('A square of coloured noise.')), 15000);
    const asked = program.backendLog().filter((l) => l.command === 'analyze-image');
    assert.equal(asked.length, 1);
    assert.deepEqual([asked[0].args[0], asked[0].args[1], asked[0].args[3]], ['ada', 'v-nova', 'What is this?']);
    program.screenshot(join(shots, 'chat_attachment.png'));
  });
} else {
  console.error(`unknown scenario ${scenario}`);
  process.exit(2);
}
