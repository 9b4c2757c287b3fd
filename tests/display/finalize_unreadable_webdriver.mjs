// A transfer whose NFT went out in an earlier run, finished from the dashboard, and whose
// finalization the backend answers with `null`, in the real program through the harness
// (harness.mjs):
//   node finalize_unreadable_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// "Finish Transfer" → "Retry Finalize": the answer came but could not be read, and the page says so
// (not that the backend stopped); the velm stays, the transfer stays offered, and the finalization
// was asked once.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'velms-finalize-unreadable-'));
const dataFolder = join(profile, 'data', 'app.velms.desktop');
const recordsFile = join(dataFolder, 'unfinished-broadcasts.json');
const TXID = 'ef'.repeat(32);
const sent = { kind: 'transfer', userId: 'ada', velmId: 'v-nova', name: 'Nova', pendingTransferId: 'pt-9', txid: TXID };
mkdirSync(dataFolder, { recursive: true });
writeFileSync(recordsFile, JSON.stringify([sent]));
// The reply line as it comes: a result of null.
const rawFile = join(profile, 'raw.json');
writeFileSync(rawFile, JSON.stringify({ 'finalize-transfer-wc': '{"id":"@ID@","result":null}' }));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  profile,
  env: { FAKE_BACKEND_RAW: rawFile },
  results: {
    'list-velms': [velm('v-nova', 'Nova', { nft_category_id: 'cat-nova' })],
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
});

const inDialog = (label) => `[role="dialog"][aria-label="${label}"]`;

await runScenario(
  'a transfer finalization answered null',
  options,
  async (program) => {
    try {
      await program.signIn('ada', 'secret');
      await program.run('window.__alerts = []; window.alert = (m) => { window.__alerts.push(String(m)); }; return true;');
      await program.waitForText('Unfinished transfer: Nova', 15000);
      await program.clickButton('Finish Transfer');
      await program.find(inDialog('Transfer Nova'));
      await program.clickButton('Retry Finalize');
      const told = await program.until('the finalization told', () => program.run('return window.__alerts[0] ?? null;'), 15000);
      assert.match(told, /^The transfer's finalization may have been carried out: its answer could not be read\. Look at the dashboard/);
      assert.ok(!told.includes('stopped before it answered'), told);
      assert.ok(told.includes(`The NFT was already sent (txid: ${TXID}).`), told);
      // Nothing taken as done: the retry is offered again, the record kept, asked once.
      await program.waitForText('its answer could not be read', 5000);
      await program.find(`${inDialog('Transfer Nova')} button`);
      assert.ok((await program.text()).includes('Retry Finalize'));
      assert.deepEqual(JSON.parse(readFileSync(recordsFile, 'utf8')), [sent]);
      assert.equal(program.backendLog().filter((l) => l.command === 'finalize-transfer-wc').length, 1);
      await program.painted();
      program.screenshot(join(shots, 'finalize_unreadable.png'));
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  },
  90000,
);
