// FAKE_BACKEND_AFTER: results that take over once a command has been asked, ahead of the results
// and behind the sequences; before that, and for commands it does not name, nothing changes.
//   node after_test.mjs <fake backend>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [backend] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'fake-after-'));
const file = (name, value) => {
  writeFileSync(join(dir, name), JSON.stringify(value));
  return join(dir, name);
};
const child = spawn(backend, ['server'], {
  env: {
    ...process.env,
    FAKE_BACKEND_RESULTS: file('results.json', { 'list-velms': ['nova'], 'get-wallet-transactions': { n: 1 }, 'make-move': 'scripted' }),
    FAKE_BACKEND_SEQUENCES: file('sequences.json', { 'make-move': ['first', 'second'] }),
    FAKE_BACKEND_AFTER: file('after.json', {
      'finalize-velm-mint': { 'list-velms': ['nova', 'sirius'], 'make-move': 'never taken: the sequence comes first' },
      'record-wallet-broadcast': { 'get-wallet-transactions': { n: 2 } },
    }),
  },
  stdio: ['pipe', 'pipe', 'inherit'],
});
const lines = createInterface({ input: child.stdout });
const waiting = [];
lines.on('line', (l) => waiting.shift()?.(JSON.parse(l)));
const next = () => new Promise((ok) => waiting.push(ok));
let n = 0;
async function ask(command) {
  const id = `r${++n}`;
  const answer = next();
  child.stdin.write(JSON.stringify({ id, command, args: [], secrets: {} }) + '\n');
  const reply = await answer;
  assert.equal(reply.id, id);
  return reply.result;
}

const limit = setTimeout(() => {
  console.error('fake backend after: no answer in time');
  child.kill('SIGKILL');
  process.exit(1);
}, 20000);
try {
  assert.deepEqual(await next(), { ready: true });
  assert.deepEqual(await ask('list-velms'), ['nova']);
  assert.equal(await ask('make-move'), 'first');
  assert.deepEqual(await ask('get-wallet-transactions'), { n: 1 });
  // The mint's finalization: the list has the new velm from now on; the history is unchanged.
  const finalized = await ask('finalize-velm-mint');
  assert.equal(finalized.command, 'finalize-velm-mint', 'the trigger itself is answered as before (here: the echo)');
  assert.deepEqual(await ask('list-velms'), ['nova', 'sirius']);
  assert.deepEqual(await ask('list-velms'), ['nova', 'sirius']);
  assert.equal(await ask('make-move'), 'second');
  assert.deepEqual(await ask('get-wallet-transactions'), { n: 1 });
  await ask('record-wallet-broadcast');
  assert.deepEqual(await ask('get-wallet-transactions'), { n: 2 });
  console.log('fake backend after: ok');
} finally {
  clearTimeout(limit);
  child.kill();
  rmSync(dir, { recursive: true, force: true });
}
