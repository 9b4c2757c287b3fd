// The dashboard tells what is, in the real program through the harness (harness.mjs):
//   node velm_list_truth_webdriver.mjs <scenario> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Scenarios:
// - restore (a development build: its scripted wallet signs): "Restore from Backup" by IPFS
//   content id adds a velm; once the restore reports "1 Velm(s) imported" the roster and the
//   dashboard show the new velm without anything else loading the list.
// - finalize: a broadcast mint kept from an earlier run is finished from the dashboard while the
//   backend holds the finalization for a while; meanwhile the dialog and the dashboard say it is
//   being finalized (no "not finalized yet", no "Finish Mint"), then the velm is minted.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'velms-list-truth-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const PROJECT_ID = '3f2a9c1b7d8e4f60a1b2c3d4e5f60718';
const NOVA = velm('v-nova', 'Nova');
const LYRA = velm('v-lyra', 'Lyra');
const HOLD_MS = 8000;

const recordAlerts = (program) => program.run('window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));');
const alerts = (program) => program.run('return window.__alerts || [];');
const inDialog = (name) => `[role=dialog][aria-label="${name}"]`;
const rosterText = (program) => program.run("return document.querySelector('.roster, [data-slot=roster], aside')?.innerText ?? '';");

const common = {
  'list-velms': [NOVA],
  'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
  'get-available-models': { providers: [], models: {}, defaults: {} },
  'cleanup-incomplete-velms': { success: true, deleted_count: 0 },
};

const scenarios = {
  restore: {
    results: { ...common, 'import-account-backup-ipfs': { success: true, imported_count: 1, skipped_count: 0 } },
    env: () => {
      // Once the restore ran, the backend's list holds the new velm.
      const after = join(work, 'after.json');
      writeFileSync(after, JSON.stringify({ 'import-account-backup-ipfs': { 'list-velms': [NOVA, LYRA] } }));
      return { FAKE_BACKEND_AFTER: after };
    },
    async run(program) {
      await program.run(`localStorage.setItem('velms.walletconnect.projectId', '${PROJECT_ID}');`);
      await program.signIn('ada', 'master pw');
      await program.waitForText('VELMS (1 loaded)');
      await recordAlerts(program);
      await program.clickButton('Restore');
      const r = inDialog('Restore from Backup');
      await program.find(r);
      await program.clickText(`${r} [role=tab]`, 'IPFS', { exact: true });
      await program.clickText(`${r} [role=tab]`, 'Direct CID', { exact: true });
      await program.type(`${r} input[placeholder="Qm... or bafyb..."]`, 'bafyBackupOfLyra');
      await program.type(`${r} input[placeholder="Master password used to encrypt the backup"]`, 'backup pw');
      await program.clickText(`${r} button`, '🔗 Connect & Sign Wallet', { exact: true });
      await program.until('the signature', () => program.run(`return document.querySelector('${r}').innerText.includes('Clear Signature');`), 30000);
      await program.clickText(`${r} button`, 'Restore from IPFS', { exact: true, enabled: true });
      await program.until('the dialog closed', () => program.count(r).then((n) => n === 0), 20000);
      assert.deepEqual(await alerts(program), ['Restored from IPFS! 1 Velm(s) imported, 0 skipped.']);
      await program.waitForText('VELMS (2 loaded)', 15000);
      assert.match(await rosterText(program), /Lyra/);
      await program.until('the new card', () => program.run("return [...document.querySelectorAll('[data-velm-id]')].some((e) => e.getAttribute('data-velm-id') === 'v-lyra');"), 10000);
      program.screenshot(join(shots, 'velm_list_truth_restore.png'));
      const loads = program.backendLog().filter((l) => l.command === 'list-velms').length;
      assert.ok(loads >= 2, `the list loaded again after the restore (${loads} loads)`);
    },
  },
  finalize: {
    results: { ...common, 'finalize-velm-mint': LYRA },
    env: () => {
      // The finalization answers only after a while (a noop stream line, then the result).
      const streams = join(work, 'streams.json');
      writeFileSync(streams, JSON.stringify({ 'finalize-velm-mint': [{ stream: 'noop', delay_ms: HOLD_MS }] }));
      return { FAKE_BACKEND_STREAMS: streams };
    },
    async run(program) {
      const record = { kind: 'mint', userId: 'ada', pendingId: 'pend-31', txid: 'ab'.repeat(32), velmId: 'v-lyra', name: 'Lyra' };
      await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
      await program.run('localStorage.setItem(arguments[0], JSON.stringify([arguments[1]])); return true;', ['velms-unfinished-broadcasts', record]);
      await program.signIn('ada', 'secret');
      await program.waitForText('Unfinished mint: Lyra', 15000);
      await program.clickButton('Finish Mint');
      const d = inDialog('Create New Velm');
      await program.find(d);
      await program.waitForText('Retry Finalize', 10000);
      await program.clickText(`${d} button`, 'Retry Finalize', { exact: true, enabled: true });
      await program.waitForText('the velm is being finalized', 5000);
      const dialogText = await program.run(`return document.querySelector('${d}').innerText;`);
      assert.match(dialogText, /Finalizing\.\.\./);
      assert.doesNotMatch(dialogText, /not finalized yet/);
      const banner = await program.run("return document.querySelector('[aria-label=\"Unfinished transactions\"]')?.textContent ?? '';");
      assert.match(banner, /Finalizing mint: Lyra/);
      assert.match(banner, /being finalized now/);
      assert.equal(await program.run("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Finish Mint');"), false);
      program.screenshot(join(shots, 'velm_list_truth_finalizing.png'));
      await program.waitForText('Velm Minted!', HOLD_MS + 20000);
      const finalized = program.backendLog().filter((l) => l.command === 'finalize-velm-mint');
      assert.deepEqual(finalized.map((l) => l.args), [['ada', '--pending-id', 'pend-31', '--mint-txid', record.txid]]);
      assert.equal(await program.run("return document.body.innerText.includes('Unfinished mint');"), false);
    },
  },
};

const chosen = scenarios[scenario];
if (!chosen) {
  console.error(`unknown scenario ${scenario}`);
  process.exit(2);
}
const options = adaProgram({ driverExe, velmsExe, fakeBackend, results: chosen.results, env: chosen.env() });
await runScenario(`velm list truth ${scenario}`, options, chosen.run, 150000);
