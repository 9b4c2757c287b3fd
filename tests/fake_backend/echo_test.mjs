// The fake's echo (a command it has no script for, "delay", a stream without a scripted reply, a
// one-shot run without a scripted output) never carries a request's secrets back: it names them,
// every value "[redacted]". The request log keeps what was sent.
//   node echo_test.mjs <fake backend>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [backend] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'fake-echo-'));
const streams = join(dir, 'streams.json');
writeFileSync(streams, JSON.stringify({ 'streamed-unscripted': [{ stream: 'tick', data: { n: 1 } }] }));
const log = join(dir, 'log.txt');
const env = { ...process.env, FAKE_BACKEND_STREAMS: streams, FAKE_BACKEND_LOG: log };
delete env.FAKE_BACKEND_ONESHOT_STDOUT;

const SECRETS = { password: 'hunter2 master', api_key: 'sk-live-0123', wallet_sig: 'H+sig/==' };
const REDACTED = { password: '[redacted]', api_key: '[redacted]', wallet_sig: '[redacted]' };
const leaks = (text) => Object.values(SECRETS).filter((v) => text.includes(v));

const child = spawn(backend, ['server'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout });
const replies = new Map();
const waiting = new Map();
const raw = [];
lines.on('line', (l) => {
  raw.push(l);
  const line = JSON.parse(l);
  if (line.ready || line.stream) return;
  (waiting.get(line.id) ?? ((r) => replies.set(line.id, r)))(line);
});
const reply = (id) => (replies.has(id) ? Promise.resolve(replies.get(id)) : new Promise((ok) => waiting.set(id, ok)));
let n = 0;
async function ask(command, args, secrets) {
  const id = `r${++n}`;
  const answer = reply(id);
  child.stdin.write(JSON.stringify({ id, command, args, secrets }) + '\n');
  return (await answer).result;
}

const limit = setTimeout(() => {
  console.error('fake backend echo: no answer in time');
  child.kill('SIGKILL');
  process.exit(1);
}, 30000);
try {
  // The persistent forms of the echo, with secrets, with none and with an empty object.
  const cases = [
    ['an unknown command', 'no-such-command', ['a'], SECRETS, REDACTED],
    ['echo', 'echo', [], SECRETS, REDACTED],
    ['delay', 'delay', ['10'], SECRETS, REDACTED],
    ['a stream without a scripted reply', 'streamed-unscripted', [], SECRETS, REDACTED],
    ['no secrets', 'echo', ['x'], {}, {}],
    ['an empty password', 'echo', [], { password: '' }, { password: '[redacted]' }],
  ];
  for (const [what, command, args, secrets, shown] of cases) {
    assert.deepEqual(await ask(command, args, secrets), { command, args, secrets: shown }, what);
  }
  assert.deepEqual(raw.flatMap(leaks), [], 'no reply line carries a secret');
  // The log has what was sent, for the tests that check the secrets a command carries.
  const logged = readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  assert.deepEqual(logged[0].secrets, SECRETS);

  // One-shot runs: a secrets object, an unreadable secrets line, and none.
  const oneshot = [
    ['a secrets object', `${JSON.stringify(SECRETS)}\n`, REDACTED],
    ['an unreadable line', 'password=hunter2 master\n', '[redacted]'],
    ['an empty line', '\n', ''],
  ];
  for (const [what, input, shown] of oneshot) {
    const run = spawnSync(backend, ['list-velms', '--user-id', 'u1'], { env, input, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 0, `${what}: ${run.stderr}`);
    assert.deepEqual(JSON.parse(run.stdout), { command: 'list-velms', args: ['list-velms', '--user-id', 'u1'], secrets: shown }, what);
    assert.deepEqual(leaks(run.stdout), [], what);
  }
  console.log('fake backend echo: ok');
} finally {
  clearTimeout(limit);
  child.kill();
  rmSync(dir, { recursive: true, force: true });
}
