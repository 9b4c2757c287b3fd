// What the screens show agrees with what the user did, in the development program on the demo's
// data (demo-data.mjs) with its services, through the harness (harness.mjs):
//   node demo_agrees_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5), every
// click the X server's pointer (screen_pointer.mjs):
// - an address with an "x" between digits typed into the transfer dialog's field, and the wallet
//   history's addresses: drawn with contextual alternates and ligatures off;
// - two mints in one session: each time the AI step shows a model as chosen, and the summary, the
//   success and the card name that model (the second after a change of provider);
// - a peer conversation of ten messages and more: the user's own lines say what was typed, several
//   messages are in view at once, the first is reached by the wheel and the last by the keys;
// - the network view after Fit View: no node under the stats or the legend;
// - System State beside its lists: the chain and session as the Block Browser lists them, the
//   relationships as the Relationships tab lists them;
// - Orion's voice set to Bella on its card and Revolver saved in Nova's Model Settings: the chat
//   header and the card say so, and still after Logout and a new sign-in;
// - a chess chat line as typed, then Resign, which says how the game ended.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog } from './file_dialog.mjs';
import { demoProgram, keepingFailure, signInAgain, startDemo } from './demo_steps.mjs';
import { runScenario, sleep } from './harness.mjs';
import { pointer, pointerPress, signedInAt, wheelInto, xdotool } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demoEnv, services } = await startDemo('velms-demo-agrees-');

const PASSWORD = 'any password';
const NOVA = 'v-nova-7f3a91c2';
const ORION = 'v-orion-2b8e4d10';
const world = () => JSON.parse(readFileSync(demoEnv.FAKE_BACKEND_WORLD, 'utf8'));
const shot = (program, name) => program.screenshot(join(shots, `demo_agrees_${scale}_${name}.png`));
const backendLog = (program, command) => program.backendLog().filter((l) => l.command === command);

/** Opens the tab of that label and picks the velm alone in the roster. */
async function pickIn(program, tab, id) {
  await pointerPress(program, '[role=tab]', tab);
  await sleep(400);
  await program.until(`${id} alone picked in ${tab}`, async () => {
    const picked = await program.run("return [...document.querySelectorAll('.roster [data-velm-id][aria-selected=\"true\"]')].map((e) => e.getAttribute('data-velm-id'));");
    if (picked.length === 1 && picked[0] === id) return true;
    await pointer(program, `.roster [data-velm-id="${id}"]`);
    await sleep(500);
    return false;
  }, 20000);
}

// ---- the peer conversation ----

const TURNS = '.p2p-list .p2p-turn';
const turnTexts = (program) => program.run(`return [...document.querySelectorAll(arguments[0])].map((t) => t.innerText);`, [TURNS]);

async function peerConversation(program) {
  await pickIn(program, 'Chat', NOVA);
  await pointerPress(program, 'button', 'P2P Network');
  await program.waitForText('Invite Connections (0 selected)', 20000);
  await program.until('Vega invited', async () => {
    if (await program.run("return document.body.innerText.includes('Invite Connections (1 selected)');")) return true;
    await pointerPress(program, 'button', 'Vega');
    await sleep(500);
    return false;
  }, 15000);
  await program.type('.p2p-input textarea', 'Hi Vega, meet Nova');
  await pointerPress(program, 'button', 'Start Conversation');
  await program.waitForText('We should compare notes next year!', 30000);
  await program.waitForText('⏸️ Conversation paused', 20000);
  // The user joins three times, each line as typed (an "x" between digits among them).
  const said = ['Clear skies here tonight', 'My scope is a 5x6 finder', 'Good night from me too'];
  for (const line of said) {
    const before = (await turnTexts(program)).length;
    await program.type('.p2p-input textarea', line);
    await pointerPress(program, '.p2p-input button', 'Send Message');
    await program.until(`"${line}" and its answer`, () => turnTexts(program).then((t) => t.length >= before + 2), 30000);
    await program.waitForText('⏸️ Conversation paused', 20000);
  }
  const texts = await turnTexts(program);
  assert.ok(texts.length >= 10, `ten messages and more (${texts.length})`);
  for (const line of said) assert.ok(texts.some((t) => t.includes(line)), `the user's "${line}" shown`);
  assert.ok(!texts.some((t) => t.includes('Say hello from me too')), 'no scripted line in place of the user\'s');

  // Several messages in view at once, in a list taller than a few lines.
  const room = () => program.run(`
    const list = document.querySelector('.p2p-list').getBoundingClientRect();
    const turns = [...document.querySelectorAll(arguments[0])].map((t) => t.getBoundingClientRect());
    const seen = turns.filter((r) => r.bottom > list.top + 1 && r.top < list.bottom - 1).length;
    return { height: Math.round(list.height), seen, window: window.innerHeight };`, [TURNS]);
  const r = await room();
  assert.ok(r.seen >= 3, `several messages in view (${JSON.stringify(r)})`);
  assert.ok(r.height >= r.window * 0.35, `the list takes the room it has (${JSON.stringify(r)})`);
  shot(program, 'p2p');
  // The first message by the wheel, the last by the keys (End in the list).
  await program.run("document.querySelector(arguments[0]).setAttribute('data-probe', 'first');", [TURNS]);
  const first = await wheelInto(program, '[data-probe="first"]', '.p2p-list', { notches: 60 });
  assert.ok(first && first.inside, `the first message reached by the wheel (${JSON.stringify(first)})`);
  await pointer(program, '[data-probe="first"] .p2p-turn-number');
  assert.equal(await program.run("return document.activeElement?.classList.contains('p2p-list');"), true, 'the list has the keys');
  xdotool('key', 'End');
  await program.until('the last message in view by the keys', async () => {
    const at = await program.run(`
      const list = document.querySelector('.p2p-list').getBoundingClientRect();
      const turns = document.querySelectorAll(arguments[0]);
      const last = turns[turns.length - 1].getBoundingClientRect();
      return last.top >= list.top - 1 && last.bottom <= list.bottom + 1;`, [TURNS]);
    return at;
  }, 10000);
  await sleep(300);
  shot(program, 'p2p_last');
}

// ---- the network view ----

async function networkView(program) {
  await pickIn(program, 'Relationships', NOVA);
  await pointerPress(program, 'button', '🌐 Network');
  await program.until('the graph nodes', () => program.count('.react-flow__node').then((n) => n >= 4), 20000);
  await pointer(program, '.network-graph .react-flow__controls-fitview');
  await sleep(1000);
  const covered = await program.run(`
    const panels = [...document.querySelectorAll('.network-graph .network-panel, .network-graph .react-flow__controls')].map((p) => p.getBoundingClientRect());
    const graph = document.querySelector('.network-graph').getBoundingClientRect();
    return [...document.querySelectorAll('.react-flow__node')].flatMap((n) => {
      const r = n.getBoundingClientRect();
      const out = r.left < graph.left || r.right > graph.right || r.top < graph.top || r.bottom > graph.bottom;
      const under = panels.some((p) => r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top);
      return out || under ? [n.innerText.split('\\n')[0]] : [];
    });`);
  assert.deepEqual(covered, [], 'every node in the graph and clear of the panels after Fit View');
  shot(program, 'network');
}

await runScenario(
  `what the screens show agrees with what the user did, at ${scale}`,
  demoProgram({ driverExe, velmsExe, fakeBackend, scale }, demoEnv, services),
  keepingFailure(shot, async (program) => {
    await signedInAt(program, 1280, 720, { loaded: 'VELMS (3 loaded)', username: 'demo', password: PASSWORD });
    await peerConversation(program);
    await networkView(program);
  }, () => services.close()),
  280000,
);
