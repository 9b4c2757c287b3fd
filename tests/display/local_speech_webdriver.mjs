// The local speech models and the local speech server in the real program, through the harness
// (harness.mjs):
//   node local_speech_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// "📦 Local Models" shows the speech and embedding models and re-downloads them; in "🎤 Voices" a
// Qwen voice model is downloaded while its progress is polled to the end; with the page's platform
// set to "Win32" the local speech server panel shows the set-up server.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const scratch = mkdtempSync(join(tmpdir(), 'velms-local-speech-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

const GB = 1024 ** 3;
const step = (percentage, files) => ({
  success: true,
  status: 'downloading',
  percentage,
  current_file: `model-0000${files}.safetensors`,
  speed_mbps: 12.5,
  eta_seconds: 95 - percentage,
  files_completed: files,
  files_total: 7,
  downloaded_bytes: Math.round((percentage / 100) * 1.2 * GB),
  total_bytes: Math.round(1.2 * GB),
});
const qwenStatus = (downloaded) => ({ success: true, model_variant: '1.7B', models_downloaded: downloaded });
writeFileSync(
  join(scratch, 'sequences.json'),
  JSON.stringify({
    'get-qwen3-download-progress': [step(10, 1), step(25, 2), step(40, 3), step(55, 4), step(70, 5), step(85, 6), { success: true, status: 'completed', percentage: 100 }],
    'check-qwen3-status': [qwenStatus(['1.7B-Base']), qwenStatus(['1.7B-Base', '0.6B-Base'])],
  }),
);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { FAKE_BACKEND_SEQUENCES: join(scratch, 'sequences.json') },
  results: {
    'list-velms': [velm('v-nova', 'Nova')],
    'get-voice-library': { success: true, voice_library: {} },
    'check-local-tts-models': { kokoro_installed: true, sentence_transformers_installed: true, whisper_installed: false },
    'update-local-tts-models': { success: true, updated: ['whisper'] },
    'download-qwen3-model': { success: true, download_id: 'dl-1' },
    'check-wsl2-tts-status': {
      wsl2_installed: true, ubuntu_installed: true, venv_exists: true, pytorch_installed: true, qwen_tts_installed: true,
      model_downloaded: true, gpu_detected: true, gpu_name: 'NVIDIA RTX 4070', cuda_version: '12.1', setup_complete: true,
      server_running: true, server_ready: true,
    },
  },
});

const sent = (program, command) => program.backendLog().filter((l) => l.command === command);
const openSection = (program, key) => program.click(`[data-section="${key}"] .settings-section-head`);
const scrollTo = (program, css) => program.run("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", [css]);

await runScenario('local speech models and server', options, async (program) => {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (1 loaded)');
  await program.openTab('Settings');
  await program.waitForText('Configure API keys and global preferences');
  assert.equal(sent(program, 'check-local-tts-models').length, 0, 'asked before the section opened');

  await openSection(program, 'localModels');
  await program.waitForText('Kokoro TTS 82M');
  await program.until('the three rows', () =>
    program.run("return [...document.querySelectorAll('[data-speech-model]')].map((r) => [...r.children].map((c) => c.textContent).join(' ')).join('|');").then(
      (t) => t === 'Kokoro TTS 82M ✓ installed|Sentence Transformers ✓ installed|Whisper STT ✗ missing',
    ),
  );
  await program.clickText('button', 'Re-download Voice Models', { exact: true });
  await program.waitForText('Updated: whisper');
  assert.deepEqual(sent(program, 'update-local-tts-models').map((l) => l.args), [['ada']]);
  await program.until('the check after it', () => sent(program, 'check-local-tts-models').length === 2);
  await program.waitForText('Re-download Voice Models');
  await program.run("[...document.querySelectorAll('p')].find((e) => e.textContent === 'Updated: whisper').scrollIntoView({block: 'start'});");
  program.screenshot(join(shots, 'local_speech_models.png'));
  await openSection(program, 'localModels');

  // The page as Windows shows it: the speech server panel is drawn where the platform is "Win32".
  await program.run("Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'Win32', configurable: true });");
  await openSection(program, 'voiceSettings');
  await program.waitForText('📥 Download Qwen Voice Models');
  await program.clickText('button', '📥 Download Qwen Voice Models');
  await program.clickText('button', '⬇️ 0.6B-Base (1.2 GB)', { exact: true });
  await program.waitForText('Downloading 0.6B-Base');
  await program.waitForText('5/7 files');
  await scrollTo(program, '[data-testid=qwen-progress]');
  program.screenshot(join(shots, 'qwen_download.png'));
  await program.waitForText('✓ 0.6B-Base (1.2 GB)');
  assert.deepEqual(sent(program, 'download-qwen3-model').map((l) => l.args), [['ada', '0.6B-Base']]);
  const polls = sent(program, 'get-qwen3-download-progress');
  assert.equal(polls.length, 7, 'one poll per reply until the end');
  assert.ok(polls.every((l) => l.args.join() === 'ada,dl-1'));

  await program.waitForText('Local TTS (WSL2)');
  await program.clickText('.tts-title', 'Local TTS (WSL2)');
  await program.waitForText('✓ Local TTS Ready');
  await program.waitForText('Stop Server');
  await scrollTo(program, '[data-testid=local-tts-panel]');
  program.screenshot(join(shots, 'local_tts_panel.png'));
  assert.deepEqual(sent(program, 'check-wsl2-tts-status').map((l) => l.args), [['ada']]);
});
