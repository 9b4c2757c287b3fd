// A transfer whose NFT went out in an earlier run but whose finalization keeps failing, given up in
// the real program through the harness (harness.mjs):
//   node unfinished_transfer_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The records file of the program's data folder holds the sent transfer, and two mints of one
// pending id. After sign-in the dashboard offers all three; "Finish Transfer" → "Retry Finalize"
// fails ("Pending transfer not found"); the dialog shows why and offers to stop offering it behind
// a warning that names the sent NFT's txid. Given up: its banner is gone, the file keeps the two
// mints. A file backup then still leaves the unfinished velms alone; once the mints are finished
// too, the next backup runs the backend's clean-up again.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerFileDialog } from './file_dialog.mjs';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'velms-unfinished-transfer-'));
const dataFolder = join(profile, 'data', 'app.velms.desktop');
const recordsFile = join(dataFolder, 'unfinished-broadcasts.json');
const TXID = 'ef'.repeat(32);
const sent = { kind: 'transfer', userId: 'ada', velmId: 'v-nova', name: 'Nova', pendingTransferId: 'pt-9', txid: TXID };
const mintA = { kind: 'mint', userId: 'ada', pendingId: 'pend-5', txid: 'a1'.repeat(32), velmId: 'v-lyra', name: 'Lyra' };
const mintB = { ...mintA, txid: 'b2'.repeat(32) };
mkdirSync(dataFolder, { recursive: true });
writeFileSync(recordsFile, JSON.stringify([sent, mintA, mintB]));
const backupPath = join(profile, 'ada-backup.velm-backup');

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  profile,
  results: {
    'list-velms': [velm('v-nova', 'Nova', { nft_category_id: 'cat-nova' })],
    'finalize-transfer-wc': { success: false, error: 'Pending transfer not found' },
    'finalize-velm-mint': velm('v-lyra', 'Lyra'),
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
    'cleanup-incomplete-velms': { success: true, deleted_count: 0 },
    'export-account-backup': { success: true, file_path: backupPath, velm_count: 1 },
  },
});

const inDialog = (label) => `[role="dialog"][aria-label="${label}"]`;
const records = () => JSON.parse(readFileSync(recordsFile, 'utf8'));
const banners = (program) =>
  program.run("return [...document.querySelectorAll('[aria-label=\"Unfinished transactions\"] strong')].map((s) => s.innerText);");

async function fileBackup(program) {
  await program.clickButton('Backup');
  await program.find(inDialog('Backup'));
  await program.clickText(`${inDialog('Backup')} button`, 'Create Backup', { exact: true, enabled: true });
  await answerFileDialog(program, 'Save Account Backup', backupPath);
  await program.until('the backup reported', () => program.run('return window.__alerts.some((a) => a.startsWith("Account backup saved!"));'));
  await program.run('window.__alerts = []; return true;');
}

await runScenario(
  'an unfinished transfer given up',
  options,
  async (program) => {
    try {
      await program.signIn('ada', 'secret');
      await program.run('window.__alerts = []; window.alert = (m) => { window.__alerts.push(String(m)); }; return true;');
      await program.until('the three offers', () => banners(program).then((b) => b.length === 3), 15000);
      assert.deepEqual(await banners(program), ['Unfinished transfer: Nova', 'Unfinished mint: Lyra', 'Unfinished mint: Lyra']);
      const text = await program.text();
      for (const r of [sent, mintA, mintB]) assert.ok(text.includes(r.txid), r.txid);
      program.screenshot(join(shots, 'unfinished_transfer_offer.png'));

      await program.clickButton('Finish Transfer');
      await program.find(inDialog('Transfer Nova'));
      await program.clickButton('Retry Finalize');
      await program.waitForText('Transfer finalize failed: Pending transfer not found', 15000);
      await program.clickButton('Stop offering this transfer...');
      await program.waitForText(`The NFT of Nova was already sent (txid: ${TXID})`, 5000);
      await program.waitForText('You keep the local copy of Nova on this device', 5000);
      await program.painted();
      program.screenshot(join(shots, 'unfinished_transfer_give_up.png'));
      await program.clickButton('Stop Offering');
      await program.until('the dialog closed', () => program.count(inDialog('Transfer Nova')).then((n) => n === 0), 10000);
      await program.until('the transfer banner gone', () => banners(program).then((b) => b.length === 2), 10000);
      assert.deepEqual(records(), [mintA, mintB]);
      const finalized = program.backendLog().filter((l) => l.command === 'finalize-transfer-wc');
      assert.equal(finalized.length, 1);
      assert.ok(finalized[0].args.includes('pt-9') && finalized[0].args.includes(TXID), JSON.stringify(finalized[0].args));
      program.screenshot(join(shots, 'unfinished_transfer_given_up.png'));

      // The two mints of one pending id are still kept: the backup leaves the unfinished velms alone.
      await fileBackup(program);
      assert.equal(program.backendLog().filter((l) => l.command === 'cleanup-incomplete-velms').length, 0);
      assert.equal(program.backendLog().filter((l) => l.command === 'export-account-backup').length, 1);

      // Each mint is finished with its own transaction; finishing the first keeps the second.
      for (const [i, mint] of [mintA, mintB].entries()) {
        await program.clickButton('Finish Mint');
        await program.waitForText('Confirm & Create', 10000);
        await program.clickButton('Retry Finalize');
        await program.waitForText('Velm Minted!', 15000);
        await program.clickButton('Done');
        await program.until('the mint banner gone', () => banners(program).then((b) => b.length === 1 - i), 15000);
        const calls = program.backendLog().filter((l) => l.command === 'finalize-velm-mint');
        assert.deepEqual(calls[i].args, ['ada', '--pending-id', 'pend-5', '--mint-txid', mint.txid]);
      }
      assert.deepEqual(records(), []);
      await program.until('no offer left', () => program.run("return !document.querySelector('[aria-label=\"Unfinished transactions\"]');"), 10000);

      // No record left: the backup's clean-up runs again.
      await fileBackup(program);
      const cleaned = program.backendLog().filter((l) => l.command === 'cleanup-incomplete-velms');
      assert.equal(cleaned.length, 1);
      assert.deepEqual(cleaned[0].args, ['ada']);
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  },
  170000,
);
