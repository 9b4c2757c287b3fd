// A mint the wallet broadcast but that was never finalized, kept over a killed program, in the real
// program through the harness (harness.mjs):
//   node unfinished_mint_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// First run: the page keeps the broadcast mint in its storage as the creation dialog does the moment
// the wallet reports the broadcast; the program is then killed (SIGKILL). Second run, same profile:
// after sign-in the dashboard offers the unfinished mint; "Finish Mint" opens the creation dialog
// on "Retry Finalize", which finalizes it with the same pending id and transaction id; then the
// offer is gone. A FIFO sits where the records file would be: the dashboard says the file could not
// be read, what is at its path, and that the record is kept in the page's storage for now.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { adaProgram, onDisk, runScenario, sleep, startProgram, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'velms-unfinished-mint-'));
const KEY = 'velms-unfinished-broadcasts';
const recordsFile = join(profile, 'data', 'app.velms.desktop', 'unfinished-broadcasts.json');
const record = { kind: 'mint', userId: 'ada', pendingId: 'pend-77', txid: 'cd'.repeat(32), velmId: 'v-lyra', name: 'Lyra' };

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  profile,
  recordExit: true,
  results: {
    'list-velms': [velm('v-nova', 'Nova')],
    'finalize-velm-mint': velm('v-lyra', 'Lyra'),
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
});

try {
  // First run: the broadcast is kept, then the program is killed.
  const first = await startProgram(options);
  try {
    await first.until('the sign-in screen', () => first.screenName().then((s) => s === 'LoginScreen'), 30000);
    await first.run(`localStorage.setItem(arguments[0], JSON.stringify([arguments[1]])); return true;`, [KEY, record]);
    await first.until('the storage on disk', () => onDisk(profile, record.pendingId), 20000);
    const pid = await first.until('the program id', () => first.programPid(), 5000);
    process.kill(pid, 'SIGKILL');
    await first.until('the program to end', () => first.exitCode() !== null, 10000);
  } finally {
    await first.stop();
  }
  await sleep(200);
  // Something that is no file where the records file would be.
  mkdirSync(dirname(recordsFile), { recursive: true });
  const made = spawnSync('mkfifo', [recordsFile], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
} catch (e) {
  console.error('first run:', e);
  rmSync(profile, { recursive: true, force: true });
  process.exit(1);
}

await runScenario(
  'an unfinished mint after a kill',
  options,
  async (program) => {
    try {
      await program.signIn('ada', 'secret');
      await program.waitForText('Unfinished mint: Lyra', 15000);
      assert.match(await program.text(), new RegExp(record.txid));
      await program.waitForText("Lyra is kept in the page's storage for now", 15000);
      const told = await program.read('.dashboard-unfinished-problem');
      assert.equal(
        told,
        `Failed to read unfinished-broadcasts.json: failed to read file ${recordsFile}: it is a FIFO, not a regular file. ` +
          "Lyra is kept in the page's storage for now, not in the records file: it is written into the file once the file can be read.",
      );
      program.screenshot(join(shots, 'unfinished_mint_offer.png'));
      await program.clickButton('Finish Mint');
      await program.waitForText('Confirm & Create', 10000);
      program.screenshot(join(shots, 'unfinished_mint_retry.png'));
      await program.clickButton('Retry Finalize');
      await program.waitForText('Velm Minted!', 15000);
      const finalized = program.backendLog().filter((l) => l.command === 'finalize-velm-mint');
      assert.deepEqual(finalized.map((l) => l.args), [['ada', '--pending-id', 'pend-77', '--mint-txid', record.txid]]);
      assert.equal(program.backendLog().filter((l) => l.command === 'prepare-velm-mint').length, 0);
      assert.equal(await program.run('return localStorage.getItem(arguments[0]);', [KEY]), null);
      assert.equal(await program.run("return document.body.innerText.includes('Unfinished mint');"), false);
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  },
  120000,
);
