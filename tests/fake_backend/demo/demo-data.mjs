// Writes the sample data of `scripts/run --demo` into a folder: the fake backend's scripted replies
// (samples.ts, with the peers of peers.mjs: world.json, results.json, sequences.json, after.json, streams.json, oneshot.json),
// the velms' avatars and a short silence for speech. The demo writes files (backups) only inside
// the folder and the further folders given.
//   node demo-data.mjs <folder> [<writable folder>...] [--picture=<address of the reply's picture>]
// samples.ts is compiled with the interface's TypeScript (ui/node_modules), as the interface's own
// type check reads it.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEMO_OWN_TALK, DEMO_PEERS } from './peers.mjs';

const given = process.argv.slice(2);
// --picture=<address>: the streamed reply's picture on the demo's loopback services.
const picture = given.find((a) => a.startsWith('--picture='))?.slice('--picture='.length);
const [dir, ...writable] = given.filter((a) => !a.startsWith('--picture='));
if (!dir) throw new Error('usage: node demo-data.mjs <folder> [<writable folder>...] [--picture=<address>]');
mkdirSync(join(dir, 'avatars'), { recursive: true });
// The further folders exist, so that a save dialog opened in one of them shows it.
for (const folder of writable) mkdirSync(folder, { recursive: true });

const now = Math.floor(Date.now() / 1000);

function avatar(id, from, to, letter) {
  const path = join(dir, 'avatars', `${id}.svg`);
  writeFileSync(
    path,
    `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs>
  <rect width="256" height="256" fill="url(#g)"/>
  <circle cx="128" cy="104" r="52" fill="#ffffff33"/>
  <text x="128" y="214" font-family="sans-serif" font-size="64" font-weight="700" fill="#fff" text-anchor="middle">${letter}</text>
</svg>
`,
  );
  return path;
}

const silence = join(dir, 'silence.wav');
{
  const bytes = 16000; // one second, 8 kHz, 16 bits, mono
  const b = Buffer.alloc(44 + bytes);
  b.write('RIFF', 0); b.writeUInt32LE(36 + bytes, 4); b.write('WAVEfmt ', 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24); b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(bytes, 40);
  writeFileSync(silence, b);
}

const here = dirname(fileURLToPath(import.meta.url));
const ts = createRequire(join(here, '..', '..', '..', 'ui', 'package.json'))('typescript');
const source = readFileSync(join(here, 'samples.ts'), 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const { demoSamples } = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);
const files = demoSamples({ dir, now, avatar, silence, writable, picture, peers: DEMO_PEERS, ownTalk: DEMO_OWN_TALK });

for (const name of ['world', 'results', 'sequences', 'after', 'streams', 'oneshot']) {
  writeFileSync(join(dir, `${name}.json`), JSON.stringify(files[name], null, 1));
}
// The fake backend's settings for these files, for scripts/run (env.sh) and the demo's test (env.json).
const env = {
  FAKE_BACKEND_WORLD: join(dir, 'world.json'),
  FAKE_BACKEND_RESULTS: join(dir, 'results.json'),
  FAKE_BACKEND_SEQUENCES: join(dir, 'sequences.json'),
  FAKE_BACKEND_AFTER: join(dir, 'after.json'),
  FAKE_BACKEND_STREAMS: join(dir, 'streams.json'),
  FAKE_BACKEND_ONESHOT_RESULTS: join(dir, 'oneshot.json'),
  FAKE_BACKEND_ONESHOT_STDOUT: files.oneshot['check-first-run'],
};
writeFileSync(join(dir, 'env.json'), JSON.stringify(env, null, 1));
const quoted = (v) => `'${v.replace(/'/g, `'\\''`)}'`;
writeFileSync(join(dir, 'env.sh'), Object.entries(env).map(([k, v]) => `export ${k}=${quoted(v)}\n`).join(''));
console.log(`==> demo data in ${dir}`);
