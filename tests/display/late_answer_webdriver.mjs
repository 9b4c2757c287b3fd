// Calls the backend answers tens of seconds late, in the real program through the harness
// (harness.mjs):
//   node late_answer_webdriver.mjs <alone|visualizer|gone> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The page starts four calls at once, each answered by the backend 25 s or 40 s later, small or of
// 1 MiB (the blocks call also sends 1 MiB), a real sweep among them:
// alone: the main window only; each call is answered with its own answer.
// chain: three sweeps in turn, each made once the one before is answered 25 s late, nothing else
//   going on (the program crashed so before: the engine's script context had gone unused).
// visualizer: the same with the visualizer window open, which makes two late calls of its own.
// gone: the visualizer window makes its two late calls and is closed, and the main page makes its
//   four and is loaded again, all before the answers: the answers to pages that are gone are
//   dropped; the new page makes the same calls after its load and has each answered.
// After the answers the program is still running and answers a call at once.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, processAlive, runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-late-answer-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const MIB = 1 << 20;
const SWEEP_TO = 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn';
// Each command's answer waits this long in the backend (other requests are answered meanwhile).
const LATE = {
  'sweep-velm-wallet': 25000,
  'get-wallet-transactions': 25000,
  'get-velm-blocks': 40000,
  'get-owner-info': 40000,
};
const streams = join(work, 'streams.json');
writeFileSync(streams, JSON.stringify(Object.fromEntries(Object.entries(LATE).map(([c, ms]) => [c, [{ stream: 'late-answer-wait', delay_ms: ms }]]))));

const who = { userId: 'ada', velmId: 'v-nova', password: 'secret' };
// key: [command, arguments, what the answer must hold]
const CALLS = {
  sweep: ['sweep_velm_wallet', { ...who, sweepAddress: SWEEP_TO }, { swept: 1500, pad: 0 }],
  transactions: ['get_wallet_transactions', who, { swept: null, pad: MIB }],
  blocks: ['get_velm_blocks', { ...who, pad: 'b'.repeat(MIB) }, { swept: null, pad: MIB }],
  owner: ['get_owner_info', who, { swept: null, pad: 0 }],
};
const VISUALIZER_CALLS = ['sweep', 'blocks'];

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  recordExit: true,
  env: { FAKE_BACKEND_STREAMS: streams },
  results: {
    'list-velms': [velm('v-nova', 'Nova', { wallet_address: 'bitcoincash:pnova', home_blockchain: 'bitcoincash' })],
    'get-wallet-info': { success: true, balance_sats: 1500, pending_transactions: [] },
    'sweep-velm-wallet': { success: true, swept_sats: 1500, txid: 'ab'.repeat(32) },
    'get-wallet-transactions': { success: true, transactions: [], pad: 't'.repeat(MIB) },
    'get-velm-blocks': { success: true, session_blocks: [], permanent_blocks: [], pad: 'v'.repeat(MIB) },
    'get-owner-info': { success: true, owner_info: {} },
  },
});

// Starts the calls named in the page and returns at once, each call in a task of its own (so each
// goes alone in its own message, whose reply brings its answer); each one's outcome lands in
// window.__late[key] as a small summary (the 1 MiB texts are not carried back).
const START = `
  const [calls] = arguments;
  window.__late = window.__late || {};
  for (const [key] of calls) window.__late[key] = 'waiting';
  calls.forEach(([key, name, args], i) => setTimeout(() => {
    window.__VELMS__.invoke(name, args).then(
      (r) => { window.__late[key] = { swept: r && typeof r.swept_sats === 'number' ? r.swept_sats : null, pad: r && typeof r.pad === 'string' ? r.pad.length : 0, padOk: !r || typeof r.pad !== 'string' || /^(.)\\1*$/s.test(r.pad) }; },
      (e) => { window.__late[key] = { error: String(e) }; });
  }, 20 * i));
  return true;`;
const start = (program, keys) => program.run(START, [keys.map((k) => [k, CALLS[k][0], CALLS[k][1]])]);
const outcomes = (program) => program.run('return window.__late || {};');

/** Waits until every call of `keys` in the current page is settled and checks each one's answer. */
async function answered(program, keys, what) {
  const seen = await program.until(
    `${what}: every late call answered`,
    async () => {
      const o = await outcomes(program);
      return keys.every((k) => o[k] && o[k] !== 'waiting') ? o : null;
    },
    90000,
  );
  for (const k of keys) assert.deepEqual(seen[k], { ...CALLS[k][2], padOk: true }, `${what}: the answer of ${k}`);
  console.log(`${what}: ${keys.join(', ')} answered ${Math.round((Date.now() - began) / 1000)} s after the start`);
}

/** The program is still running, and a call is answered at once. */
async function stillAnswering(program, what) {
  assert.equal(program.exitCode(), null, `${what}: the program ended`);
  assert.ok(processAlive(program.programPid()), `${what}: the program is gone`);
  const r = await program.runAsync(
    'const done = arguments[arguments.length - 1]; window.__VELMS__.invoke("get_available_monitors", {}).then((r) => done({ ok: r.monitors.length }), (e) => done({ error: String(e) }));',
  );
  assert.deepEqual(r, { ok: 1 }, `${what}: a call afterwards`);
}

const sentCount = (program, command) => program.backendLog().filter((l) => l.command === command).length;
const invokeNow = (program, name, args = {}) =>
  program.runAsync('const done = arguments[arguments.length - 1]; window.__VELMS__.invoke(arguments[0], arguments[1]).then((r) => done({ ok: r }), (e) => done({ error: String(e) }));', [name, args]);

/** Opens the visualizer window and makes its page the session's; returns the main window's handle. */
async function openVisualizer(program) {
  const main = await program.session('GET', '/window');
  const opened = await invokeNow(program, 'create_visualizer_window', { monitorIndex: 1 });
  assert.equal(opened.ok?.success, true, JSON.stringify(opened));
  const handle = await program.until('the visualizer browsing context', async () => {
    const handles = await program.session('GET', '/window/handles');
    return handles.find((h) => h !== main);
  }, 20000);
  await program.session('POST', '/window', { handle });
  await program.until('the bridge in the visualizer page', () => program.run('return !!(window.__VELMS__ && document.querySelector(".visualizer-page"));'), 20000);
  return main;
}

const ALL = Object.keys(CALLS);
const began = Date.now();
// Every late request has reached the backend: the answers are then due at known times.
const allSent = (program, keys, times) => program.until(
  'the late requests sent',
  () => keys.every((k) => sentCount(program, CALLS[k][0].replaceAll('_', '-')) >= times),
  30000,
);

await runScenario(
  `late answers (${scenario})`,
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (1 loaded)');
    if (scenario === 'alone') {
      await start(program, ALL);
      await allSent(program, ALL, 1);
      await answered(program, ALL, 'alone');
      await stillAnswering(program, 'alone');
    } else if (scenario === 'chain') {
      // Three sweeps in turn, each made once the one before is answered, with nothing else going on.
      await program.run(`window.__chain = [];
        (async () => {
          for (let i = 0; i < 3; i++) {
            try {
              const r = await window.__VELMS__.invoke('sweep_velm_wallet', arguments[0]);
              window.__chain.push(r && r.swept_sats);
            } catch (e) {
              window.__chain.push(String(e));
            }
          }
        })();
        return true;`, [CALLS.sweep[1]]);
      const chain = await program.until('three sweeps answered in turn', async () => {
        const c = await program.run('return window.__chain;');
        return c.length === 3 ? c : null;
      }, 150000);
      assert.deepEqual(chain, [1500, 1500, 1500]);
      console.log(`chain: three sweeps in turn answered ${Math.round((Date.now() - began) / 1000)} s after the start`);
      await stillAnswering(program, 'chain');
      program.screenshot(join(shots, 'late_answer_chain.png'));
    } else if (scenario === 'visualizer') {
      const main = await openVisualizer(program);
      await start(program, VISUALIZER_CALLS);
      await program.session('POST', '/window', { handle: main });
      await start(program, ALL);
      await allSent(program, ALL, 1);
      await answered(program, ALL, 'the main window');
      const visualizer = (await program.session('GET', '/window/handles')).find((h) => h !== main);
      await program.session('POST', '/window', { handle: visualizer });
      await answered(program, VISUALIZER_CALLS, 'the visualizer window');
      await program.session('POST', '/window', { handle: main });
      await stillAnswering(program, 'visualizer');
      // The visualizer covers the screen: closed, the main window is photographed.
      assert.equal((await invokeNow(program, 'close_visualizer_window')).ok?.success, true);
      await program.until('one window', async () => (await program.session('GET', '/window/handles')).length === 1, 20000);
      program.screenshot(join(shots, 'late_answer_visualizer.png'));
    } else if (scenario === 'gone') {
      const main = await openVisualizer(program);
      await start(program, VISUALIZER_CALLS);
      await program.session('POST', '/window', { handle: main });
      await start(program, ALL);
      await allSent(program, ALL, 1);
      // The visualizer window closed, the main page loaded again, both before any answer.
      assert.equal((await invokeNow(program, 'close_visualizer_window')).ok?.success, true);
      await program.until('one window', async () => (await program.session('GET', '/window/handles')).length === 1, 20000);
      await program.run('location.reload(); return true;');
      await program.until('the page loaded again', () => program.run('return !window.__late && !!window.__VELMS__ && document.readyState === "complete";'), 30000);
      // The new page's calls go to the backend after the old ones and wait as long: by their
      // answers every answer to the pages that are gone has been given.
      await start(program, ALL);
      await allSent(program, ALL, 2);
      await answered(program, ALL, 'the page loaded again');
      await stillAnswering(program, 'gone');
      await program.until('the page drawn again', () => program.run('return document.body.innerText.trim().length > 0;'), 30000);
      program.screenshot(join(shots, 'late_answer_gone.png'));
    } else {
      throw new Error(`unknown scenario ${scenario}`);
    }
  },
  200000,
);
