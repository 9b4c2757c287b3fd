// The visualizer in the real program, through the harness (harness.mjs):
//   node visualizer_webdriver.mjs <window|overlay> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// window: the monitors are listed as GDK has them (the suite's Xvfb: one 1920x1080 screen); the visualizer
// window opens at its monitor's place and size, undecorated, above the others and out of the
// taskbar; a second call replaces it, a refused one leaves none, and it closes. Then a velm whose
// visualizer is on for monitor 1 speaks a tone (a real WAV; the player is a stand-in "ffplay" that
// plays until the test ends the speech, so a busy machine cannot end it early): the chat opens the
// window, the window receives frames that are not all zero, its style keys switch the drawing
// (three styles photographed), and the window is closed when the speech ends.
// overlay: the same velm with the visualizer over the main window: while it speaks the overlay
// covers the window with its drawing and hint, a style key (outside the text field) switches it
// and is stored, and it is gone when the speech ends; no visualizer window is opened.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-visualizer-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const display = process.env.DISPLAY;
// The machine may have no sound card: the web view's audio (the analyser's silent copy of the
// speech) then goes to ALSA's null device of the program's home folder.
const profile = join(work, 'profile');
mkdirSync(join(profile, 'home'), { recursive: true });
writeFileSync(join(profile, 'home', '.asoundrc'), 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n');

// The program's audio player: a stand-in "ffplay" (the first player the program looks for) that
// notes the file it was given and plays until the test writes the end mark (at most three
// minutes), then ends as a player does at the end of its file. The program takes a program from
// PATH only from a folder no one else may change, nor any folder above it (never below the shared
// temporary folder, where a checkout may be too): it is put in a folder of the user's own home.
const binRoot = join(homedir(), '.cache', 'velms-display-tests');
mkdirSync(binRoot, { recursive: true, mode: 0o700 });
const bin = mkdtempSync(join(binRoot, 'visualizer-bin-'));
process.on('exit', () => rmSync(bin, { recursive: true, force: true }));
const played = join(work, 'played');
const speechEnd = join(work, 'speech.end');
writeFileSync(
  join(bin, 'ffplay'),
  '#!/bin/sh\n' +
    `for a in "$@"; do last="$a"; done; echo "$last" >> '${played}'\n` +
    `i=0; while [ ! -e '${speechEnd}' ] && [ $i -lt 1800 ]; do sleep 0.1; i=$((i + 1)); done\n`,
);
chmodSync(join(bin, 'ffplay'), 0o755);
/** Ends the speech: the player ends. */
const endSpeech = () => writeFileSync(speechEnd, '');
/** The files the player was given. */
const playedFiles = () => (existsSync(played) ? readFileSync(played, 'utf8').split('\n').filter(Boolean) : []);

/** Waits until the page has drawn two more frames (its drawing caught up with a change). */
const framesDrawn = (program) =>
  program.runAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');

/** A WAV of `seconds` of two loud tones (16 kHz, mono, 16 bits). */
function toneWav(name, seconds) {
  const rate = 16000;
  const samples = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) {
    const t = i / rate;
    const wobble = 0.5 + 0.5 * Math.sin(2 * Math.PI * 1.5 * t);
    const v = 0.45 * Math.sin(2 * Math.PI * 330 * t) + 0.3 * wobble * Math.sin(2 * Math.PI * 1250 * t) + 0.2 * Math.sin(2 * Math.PI * 2400 * t);
    b.writeInt16LE(Math.round(v * 32000), 44 + i * 2);
  }
  const path = join(work, name);
  writeFileSync(path, b);
  return path;
}

const visualizerLines = () =>
  (spawnSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8' }).stdout ?? '')
    .split('\n')
    .filter((l) => l.includes('"Velms Visualizer"'));

/** The visualizer window's geometry as the X server has it ("WxH+X+Y"), or null. */
function visualizerGeometry() {
  const line = visualizerLines()[0];
  if (!line) return null;
  const m = /(\d+x\d+\+-?\d+\+-?\d+)\s+\+-?\d+\+-?\d+\s*$/.exec(line.trim());
  return m ? m[1] : null;
}

/** The window manager hints of the visualizer window (xprop's text). */
function visualizerHints() {
  const id = /^\s*(0x[0-9a-f]+)/.exec(visualizerLines()[0] ?? '')?.[1];
  return id ? spawnSync('xprop', ['-display', display, '-id', id], { encoding: 'utf8' }).stdout : '';
}

const settings = {
  enabled: true,
  waveform_style: 1,
  color_theme: 'velm-color',
  gradient_style: 'gradient-complementary',
  sensitivity: 70,
  animation_smoothness: 'high',
  audio_offset_ms: 0,
  frequency_range: 40,
  output_monitor: scenario === 'overlay' ? 0 : 1,
};
const reply = 'Listen to this tone.';
const streamsFile = join(work, 'streams.json');
writeFileSync(
  streamsFile,
  JSON.stringify({
    'send-message-streaming': [
      { stream: 'tts-text-token', data: { token: reply }, delay_ms: 50 },
      // Long enough for the analyser's copy to sound for the whole of a slow run.
      { stream: 'tts-audio-ready', data: { audio_path: toneWav('tone.wav', 120), chunk_index: 1, is_final: true, error: null, sentence_text: reply } },
      { stream: 'tts-stream-end', data: { full_text: reply } },
    ],
  }),
);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  profile,
  env: { FAKE_BACKEND_STREAMS: streamsFile, PATH: `${bin}:${process.env.PATH}` },
  results: {
    'list-velms': [velm('v-nova', 'Nova', { tts_enabled: true, voice_model: 'kokoro:af_nova', creator: 'ada', favorite_color: '#00ff88' })],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
    'get-visualizer-settings': settings,
    'save-visualizer-settings': { success: true },
    'send-message-streaming': { success: true, response: reply, streaming: true },
  },
});

const invoke = (program, name, args = {}) =>
  program.runAsync('const done = arguments[arguments.length - 1]; window.__VELMS__.invoke(arguments[0], arguments[1]).then((r) => done({ ok: r }), (e) => done({ error: String(e) }));', [name, args]);

if (scenario === 'overlay') {
  await runScenario(
    'visualizer overlay',
    options,
    async (program) => {
      await program.signIn('ada', 'secret');
      await program.waitForText('VELMS (1 loaded)');
      await program.openTab('Chat');
      await program.click('.roster [data-velm-id="v-nova"]');
      await program.waitForText('Start a conversation with Nova', 10000);
      await program.until('the settings read', () => program.backendLog().some((l) => l.command === 'get-visualizer-settings'), 10000);
      await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Sing');
      await program.clickButton('Send');
      await program.until('the overlay with its drawing', () => program.run("const o = document.querySelector('[data-testid=visualizer-overlay]'); return !!(o && o.querySelector('canvas'));"), 20000);
      assert.ok((await program.text()).includes('1-9, 0, -, =: Switch Style | V: Toggle'));
      program.screenshot(join(shots, 'visualizer_overlay_classic_bars.png'));
      // A style key outside the text field (put there by a press beside every control, where the
      // overlay's hint is drawn): shown at once and stored for the velm.
      const [hx, hy] = await program.run("const r = document.querySelector('[data-testid=visualizer-overlay] .visualizer-overlay-hint').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
      await program.pressAt(hx, hy);
      await program.until('the focus off the text field', () => program.run("return !document.activeElement || !document.activeElement.matches('textarea, input, button, [tabindex]');"));
      await program.keys('6');
      await program.until('the style stored', () => program.backendLog().some((l) => l.command === 'save-visualizer-settings'), 10000);
      const saved = program.backendLog().find((l) => l.command === 'save-visualizer-settings');
      assert.deepEqual(saved.args.slice(0, 2), ['ada', 'v-nova']);
      assert.deepEqual(JSON.parse(saved.args[2]), { ...settings, waveform_style: 6 });
      assert.equal(saved.args[3], 'secret');
      assert.deepEqual(saved.secrets, {});
      await framesDrawn(program);
      program.screenshot(join(shots, 'visualizer_overlay_polygon_morph.png'));
      assert.deepEqual(playedFiles().map((f) => f.endsWith('tone.wav')), [true], `the player played ${playedFiles()}`);
      endSpeech();
      await program.until('the overlay gone after the speech', () => program.run("return !document.querySelector('[data-testid=visualizer-overlay]');"), 30000);
      assert.equal(visualizerGeometry(), null, 'no visualizer window');
    },
    170000,
  );
}

await runScenario(
  'visualizer',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    const main = await program.session('GET', '/window');

    // The monitors as the program sees them.
    const listed = await invoke(program, 'get_available_monitors');
    assert.deepEqual(listed.ok, { monitors: [{ id: 1, name: 'Monitor 1 (Primary)', width: 1920, height: 1080, x: 0, y: 0, is_primary: true }] });

    // Opened at its monitor's place and size; a second call replaces it; a refused one leaves none.
    const opened = await invoke(program, 'create_visualizer_window', { monitorIndex: 1 });
    assert.deepEqual(opened.ok, { success: true, message: 'Visualizer window created on monitor 1 at (0, 0)', error: null });
    await program.until('the window over monitor 1', () => visualizerGeometry() === '1920x1080+0+0', 15000);
    const hints = visualizerHints();
    assert.match(hints, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/, hints);
    assert.match(hints, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_TASKBAR/, hints);
    assert.match(hints, /WM_WINDOW_ROLE\(STRING\) = "visualizer"/);
    assert.match(hints, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/, 'no decorations');
    const again = await invoke(program, 'create_visualizer_window', { monitorIndex: 1 });
    assert.equal(again.ok?.message, 'Visualizer window created on monitor 1 at (0, 0)');
    await program.until('one visualizer window', () => visualizerLines().length === 1 && visualizerGeometry() === '1920x1080+0+0', 15000);
    assert.equal((await invoke(program, 'create_visualizer_window', { monitorIndex: 2 })).error, 'Invalid monitor index: 2 (valid range: 1-1)');
    await program.until('the window closed by the refused call', () => visualizerGeometry() === null, 15000);
    assert.deepEqual((await invoke(program, 'close_visualizer_window')).ok, { success: true, message: 'No visualizer window to close', error: null });

    // The velm speaks: the chat opens the window on monitor 2 and feeds it.
    await program.openTab('Chat');
    await program.click('.roster [data-velm-id="v-nova"]');
    await program.waitForText('Start a conversation with Nova', 10000);
    await program.until('the settings read', () => program.backendLog().some((l) => l.command === 'get-visualizer-settings'), 10000);
    await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Sing');
    await program.clickButton('Send');
    await program.until('the window opened by the chat', () => visualizerGeometry() === '1920x1080+0+0', 20000);
    const handle = await program.until('the visualizer browsing context', async () => {
      const handles = await program.session('GET', '/window/handles');
      return handles.find((h) => h !== main);
    }, 20000);
    await program.session('POST', '/window', { handle });
    await program.until('the page of the window', () => program.run("return !!document.querySelector('.visualizer-page');"), 20000);
    await program.run(
      "window.__peak = 0; window.__VELMS__.listen('visualizer-audio-data', (e) => { window.__peak = Math.max(window.__peak, ...e.payload.frequencyData); });",
    );
    const peak = await program.until('a frame that is not all zero', () => program.run('return window.__peak;'), 20000);
    assert.ok(peak > 0, `frames with sound: peak ${peak}`);
    await program.until('drawing', () => program.run("return document.querySelector('.visualizer-page').dataset.playing === 'true';"), 10000);

    for (const [key, style, name] of [['1', '1', 'classic_bars'], ['4', '4', 'radial_spectrum'], ['9', '9', 'vu_meters']]) {
      await program.keys(key);
      await program.until(`style ${style}`, () => program.run("return document.querySelector('.visualizer-page').dataset.style;").then((s) => s === style), 10000);
      await framesDrawn(program);
      program.screenshot(join(shots, `visualizer_${name}.png`));
    }

    // The speech ends: the chat closes the window.
    await program.session('POST', '/window', { handle: main });
    assert.deepEqual(playedFiles().map((f) => f.endsWith('tone.wav')), [true], `the player played ${playedFiles()}`);
    endSpeech();
    await program.until('the window closed after the speech', () => visualizerGeometry() === null, 60000);
    assert.ok(!program.backendLog().some((l) => typeof l === 'string' && l.includes('visualizer')), 'no one-shot run');
  },
  170000,
);
