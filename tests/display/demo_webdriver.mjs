// The sample data of `scripts/run --demo` in the development program that it starts, through the
// harness (harness.mjs):
//   node demo_webdriver.mjs <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// The dashboard shows the three sample velms; the chat, the skills, the blocks and the
// relationships of Nova show their data.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runScenario } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const demo = mkdtempSync(join(tmpdir(), 'velms-demo-'));
const writer = join(dirname(fileURLToPath(import.meta.url)), '..', 'fake_backend', 'demo', 'demo-data.mjs');
const made = spawnSync(process.execPath, [writer, demo], { encoding: 'utf8', timeout: 30000 });
assert.equal(made.status, 0, made.stderr);
const results = JSON.parse(readFileSync(join(demo, 'results.json'), 'utf8'));

await runScenario(
  'demo data',
  {
    driverExe,
    velmsExe,
    fakeBackend,
    results,
    oneshotStdout: JSON.stringify(results['check-first-run']) + '\n',
    env: { SDL_AUDIODRIVER: 'dummy', FAKE_BACKEND_STREAMS: join(demo, 'streams.json') },
  },
  async (program) => {
    await program.signIn('demo', 'any password');
    await program.waitForText('VELMS (3 loaded)');
    await program.until('three cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 3), 20000);
    program.screenshot(join(shots, 'demo_dashboard.png'));

    await program.openTab('Chat');
    await program.click('.roster [data-velm-id="v-nova-7f3a91c2"]');
    await program.waitForText('Start a conversation with Nova', 10000);
    await program.type('.chat-view:not(.is-hidden) textarea.chat-input', 'Show me a nebula');
    await program.clickButton('Send');
    await program.until('the stored reply', () =>
      program.run("return [...document.querySelectorAll('.chat-row.is-velm .chat-bubble-content')].map((e) => e.innerText).join('|');")
        .then((t) => t.includes('It is about 1,344 light years away.')), 20000);
    assert.equal(await program.count('.chat-row.is-velm .chat-image, .chat-row.is-velm .chat-image-failed'), 1, 'the picture (or its link offline)');
    program.screenshot(join(shots, 'demo_chat.png'));

    await program.openTab('Skills');
    await program.click('.roster [data-velm-id="v-nova-7f3a91c2"]');
    await program.until('the star map', () => program.count('.react-flow__node-sun').then((n) => n > 0), 20000);
    program.screenshot(join(shots, 'demo_skills.png'));

    await program.openTab('Blocks');
    await program.click('.roster [data-velm-id="v-nova-7f3a91c2"]');
    await program.waitForText('Long-term Memory', 10000);
    program.screenshot(join(shots, 'demo_blocks.png'));

    await program.openTab('Relationships');
    await program.click('.roster [data-velm-id="v-nova-7f3a91c2"]');
    await program.until("Nova's relationships", () =>
      program.run("return document.querySelector('.rel-tab')?.innerText ?? '';").then((t) => /Nova.s\s+Relationships/.test(t)), 10000);
    await program.waitForText('Best Friend (1)', 10000);
    await program.waitForText('Orion (v-orion-...)', 10000);
    program.screenshot(join(shots, 'demo_relationships.png'));
  },
  150000,
);
