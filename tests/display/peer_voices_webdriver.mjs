// Every peer speaks for itself in the demo, in the development program on the demo's data
// (demo-data.mjs) with its services, through the harness (harness.mjs):
//   node peer_voices_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5), every
// click the X server's pointer (screen_pointer.mjs), the message typed and sent by the keys: Orion
// invites Rex and starts a conversation with Enter; Rex answers through the demo's hub, with his
// own lines, and Orion answers what Rex said, turn by turn, Orion's last turn ending it (peers.mjs
// holds both sides). Then Lyra's conversation with Rex is her own: Rex answers her too. A
// screenshot of each.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pickIn, runSignedInDemo, startDemo } from './demo_steps.mjs';
import { pointer, pointerPress } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demoEnv, services } = await startDemo('velms-demo-peer-voices-');
const { DEMO_PEERS } = await import('../fake_backend/demo/peers.mjs');
const REX = DEMO_PEERS.find((p) => p.name === 'Rex');

const ORION = 'v-orion-2b8e4d10';
const LYRA = 'v-lyra-9c0d5e77';
const ENTER = '\uE007';
const PEER = '.p2p-view:not([aria-hidden])';
const shot = (program, name) => program.screenshot(join(shots, `peer_voices_${scale}_${name}.png`));

/** The turns shown, each as [speaker, text]. */
const turns = (program) =>
  program.run(`return [...document.querySelectorAll(arguments[0])].map((t) => [
    t.querySelector('.p2p-speaker')?.innerText.trim() ?? '',
    [...t.children].filter((c) => !c.matches('.p2p-turn-head, .p2p-turn-number')).map((c) => c.innerText).join(' ').trim(),
  ]);`, [`${PEER} .p2p-turn`]);

/** `velm` (by id and name) invites Rex and starts with `opening`; the whole conversation as it should go. */
async function talkWithRex(program, velm, name, opening) {
  await pickIn(program, 'Chat', velm);
  if ((await program.count(`${PEER}[data-owner="${velm}"]`)) === 0) await pointerPress(program, '.chat-mode-button', 'P2P Network');
  await program.until(`${name}'s peer view`, () => program.count(`${PEER}[data-owner="${velm}"]`).then((n) => n === 1), 15000);
  await program.until('Rex invited', async () => {
    if (await program.count(`${PEER} .p2p-invite-button.is-on`)) return true;
    await pointerPress(program, `${PEER} .p2p-invite button`, 'Rex');
    await program.within(() => program.count(`${PEER} .p2p-invite-button.is-on`).then((n) => n === 1), 2000);
    return false;
  }, 15000);
  await pointer(program, `${PEER} .p2p-input textarea`);
  await program.keys(opening + ENTER);
  await program.waitForText('⏸️ Conversation paused', 45000);
  const fill = (text) => text.replaceAll('{me}', name).replaceAll('{peer}', 'Rex');
  const expected = [
    ['You', opening],
    [name, fill(REX.opening)],
    ...REX.says.flatMap((line, i) => [['Rex', line], [name, fill(REX.answers[i])]]),
  ];
  const shown = await turns(program);
  assert.deepEqual(shown.map(([who]) => who), expected.map(([who]) => who), `who speaks, in order, at ${scale}: ${JSON.stringify(shown)}`);
  for (const [i, [who, text]] of expected.entries()) {
    if (who === 'You') continue;
    assert.ok(shown[i][1].includes(text), `turn ${i + 1} is ${who}'s "${text}" at ${scale}: ${JSON.stringify(shown[i])}`);
  }
  // Nothing the demo says to another peer: none of Vega's lines, nor the answers to them.
  const vega = DEMO_PEERS.find((p) => p.name === 'Vega');
  for (const line of [...vega.says, ...vega.answers]) assert.ok(!shown.some(([, t]) => t.includes(line)), `"${line}" in a conversation with Rex`);
}

await runSignedInDemo(`every peer speaks for itself at ${scale}`, { driverExe, velmsExe, fakeBackend, scale }, demoEnv, services, { shot, password: 'any password', limitMs: 200000 }, async (program) => {
  await talkWithRex(program, ORION, 'Orion', 'Say hello to Rex');
  shot(program, 'orion_rex');
  await talkWithRex(program, LYRA, 'Lyra', 'Ask Rex about his telescope');
  shot(program, 'lyra_rex');
  // Each peer turn came through the hub from Rex, in a session made with him: his lines, each once
  // in each conversation.
  const relayed = program.backendLog().filter((l) => l.command === 'inject-p2p-block').map((l) => l.args);
  const after = (args, flag) => args[args.indexOf(flag) + 1];
  assert.deepEqual(relayed.map((a) => after(a, '--from-commitment')), Array(2 * REX.says.length).fill(REX.commitment));
  for (const a of relayed) assert.match(after(a, '--session-id'), new RegExp(`-${REX.commitment}$`));
});
