// The voice settings in the real program, through the harness (harness.mjs):
//   node voice_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The Google Cloud TTS section shows the stored path and saves a new one; the Voices panel lists
// the library, records ten seconds from WebKit's mock microphone (granted to the program's own
// page) and the recorded sample reaches the fake backend on its standard input; the sample's
// path then goes with the new cloned voice.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const samples = mkdtempSync(join(tmpdir(), 'velms-samples-'));
// runScenario ends the process: the samples go with it.
process.on('exit', () => rmSync(samples, { recursive: true, force: true }));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { FAKE_BACKEND_SAMPLE_DIR: samples },
  results: {
    'list-velms': [velm('v-nova', 'Nova')],
    'get-voice-library': {
      success: true,
      voice_library: { 'voice-1': { name: 'Calm Narrator', voice_type: 'designed', language: 'en', design_prompt: 'calm' } },
    },
    'get-google-tts-path': { path: '/keys/old.json' },
    'set-google-tts-path': { success: true, path: '/keys/new.json', error: null },
    'add-voice-to-library': { success: true, voice_id: 'voice-2' },
  },
});

const sent = (program, command) => program.backendLog().filter((l) => l.command === command);
const openSection = (program, key) => program.click(`[data-section="${key}"] .settings-section-head`);
const scrollTo = (program, css) => program.run("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", [css]);
const sampleLines = (program) => program.backendLog().filter((l) => typeof l === 'string' && l.startsWith('sample: '));

await runScenario(
    'voice settings',
    options,
    async (program) => {
      await program.signIn('ada', 'secret');
      await program.waitForText('VELMS (1 loaded)');
      // The path loads with the tab, before the section is opened.
      await program.until('the path load', () => sent(program, 'get-google-tts-path').length === 1);
      await program.openTab('Settings');
      await openSection(program, 'googleTTS');
      await program.until('the stored path', () =>
        program.run("const i = document.querySelector('[data-testid=google-tts-section] input'); return i && i.value === '/keys/old.json';"),
      );
      await program.run(
        "const i = document.querySelector('[data-testid=google-tts-section] input');" +
          "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;" +
          "set.call(i, ''); i.dispatchEvent(new Event('input', {bubbles: true}));",
      );
      await program.type('[data-testid=google-tts-section] input', '/keys/new.json');
      await program.clickButton('Save Path');
      await program.waitForText('Google TTS credentials path saved');
      assert.deepEqual(sent(program, 'set-google-tts-path').map((l) => l.args), [['ada', '/keys/new.json']]);
      program.screenshot(join(shots, 'voice-google-tts.png'));

      await openSection(program, 'voiceSettings');
      await program.waitForText('Calm Narrator');
      await program.clickButton('+ Create New Voice');
      await program.clickButton('🧬 Clone');
      await program.clickButton('🎙️ Record (10s)');
      await program.waitForText('🔴 Recording...');
      await scrollTo(program, '.voice-clone');
      program.screenshot(join(shots, 'voice-recording.png'));
      await program.waitForText('Audio captured successfully!', 40000);
      // The fake received the recorder's bytes on its standard input and kept them.
      const [line] = sampleLines(program);
      assert.ok(line, 'the fake logged no sample');
      const size = Number(line.split(' ')[1]);
      assert.ok(size > 1000, `a sample of ${size} bytes`);
      const kept = readdirSync(samples);
      assert.equal(kept.length, 1);
      const bytes = readFileSync(join(samples, kept[0]));
      assert.equal(bytes.length, size);
      const oneshot = program.backendLog().find((l) => typeof l === 'string' && l.startsWith('argv: ["save-recorded-audio"'));
      assert.equal(oneshot, 'argv: ["save-recorded-audio","ada"]');
      // The mock microphone has no words: the panel asks for them.
      await program.waitForText('Speech recognition did not capture text. Please type the transcript manually.');
      await scrollTo(program, '.voice-clone');
      program.screenshot(join(shots, 'voice-captured.png'));

      await program.type('#voice-name', 'My Clone');
      await program.type('#voice-transcript', 'This is my voice.');
      await program.clickButton('💾 Save to Library');
      await program.until('the new voice', () => sent(program, 'add-voice-to-library').length === 1);
      const path = join(samples, kept[0]);
      assert.deepEqual(sent(program, 'add-voice-to-library')[0].args, [
        'ada', 'My Clone', 'cloned', '--language', 'en', '--clone-audio-path', path, '--clone-audio-text', 'This is my voice.',
      ]);
      await program.until('the library reload', () => sent(program, 'get-voice-library').length >= 2);
      await program.waitForText('+ Create New Voice');
      await scrollTo(program, '[data-testid=voice-panel]');
      program.screenshot(join(shots, 'voice-panel.png'));
    },
  140000,
);
