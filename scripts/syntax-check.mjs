// Compiles C++ sources of a configured build on their own, syntax only (-fsyntax-only): with a
// build configured with -DCMAKE_UNITY_BUILD=OFF this shows whether each file still compiles by
// itself (its own includes, no helper or constant borrowed from a neighbour of its unity batch).
//   node scripts/syntax-check.mjs <build folder> [jobs] [unity build folder] [path pattern]
// Reads <build folder>/compile_commands.json; sources generated into the build folder are left out,
// and with a path pattern (a regular expression) so is every source whose path from the current
// folder it does not match.
// Given the unity build the tests use, only the files that build compiles after another file of
// their batch are checked: the first file of a batch, and a file kept out of the batches, is already
// compiled with nothing before it there.
// A file whose first line of code is `#include <gtest/gtest.h>` (most tests) is compiled with that
// header precompiled (clang's -include-pch), once for each set of flags: the compiler then reads
// the same header first, as the file asks, in a tenth of the time.
// Prints each file that fails with the compiler's output, and exits 1 when any does.
import { createHash } from 'node:crypto';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join, relative, resolve, sep } from 'node:path';

const [buildArg, jobsArg, unityArg, patternArg] = process.argv.slice(2);
if (!buildArg) {
  console.error('usage: node scripts/syntax-check.mjs <build folder> [jobs] [unity build folder] [path pattern]');
  process.exit(2);
}
const build = resolve(buildArg);
const jobs = Math.max(1, Number(jobsArg) || cpus().length);
const pattern = patternArg ? new RegExp(patternArg) : null;
const entries = JSON.parse(readFileSync(join(build, 'compile_commands.json'), 'utf8'));

// Every unity source (CMakeFiles/<target>.dir/Unity/unity_<n>_cxx.cxx) under a folder.
function unitySources(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && dir.endsWith(`${sep}Unity`) && /^unity_\d+_cxx\.cxx$/.test(entry.name)) found.push(path);
    }
  };
  walk(folder);
  return found;
}

// The sources a unity build compiles after another source of their batch, or null for every source.
function compiledAfterAnother(folder) {
  if (!folder) return null;
  const after = new Set();
  const batches = unitySources(resolve(folder));
  if (batches.length === 0) throw new Error(`no unity batches under ${folder}: is it a unity build?`);
  for (const batch of batches) {
    const included = [...readFileSync(batch, 'utf8').matchAll(/^\s*#include\s+"([^"]+)"/gm)].map((m) => resolve(m[1]));
    for (const file of included.slice(1)) after.add(file);
  }
  return after;
}

// The compile command as the shell runs it, without its output and dependency files, syntax only.
function syntaxOnly(entry) {
  const command = entry.command ?? entry.arguments.map((a) => `'${a.replace(/'/g, `'\\''`)}'`).join(' ');
  return `${command.replace(/\s-(o|MF|MT|MQ)\s+\S+/g, '').replace(/\s-MM?D(?=\s)/g, '')} -fsyntax-only`;
}

let wanted;
try {
  wanted = compiledAfterAnother(unityArg);
} catch (e) {
  console.error(e.message);
  process.exit(2);
}
const seen = new Set();
const work = [];
let alone = 0;
for (const entry of entries) {
  const file = resolve(entry.directory, entry.file);
  if (file.startsWith(build + sep) || !/\.(cpp|cc|cxx)$/.test(file)) continue;
  if (pattern && !pattern.test(relative(process.cwd(), file))) continue;
  const command = syntaxOnly(entry);
  if (seen.has(command)) continue;
  seen.add(command);
  if (wanted && !wanted.has(file)) {
    alone++;
    continue;
  }
  work.push({ file, directory: entry.directory, command });
}

// Runs a shell command; its exit code and output.
function run(command, directory) {
  return new Promise((done) => {
    const child = spawn('/bin/sh', ['-c', command], { cwd: directory, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', (e) => done({ code: -1, output: e.message }));
    child.on('close', (code) => done({ code, output }));
  });
}

// The precompiled test header for the flags of a command, or null where there is none: the
// compiler is not clang, the file starts with another line, or the header did not build.
const PRECOMPILED = '#include <gtest/gtest.h>';
const pchDir = join(build, 'syntax-pch');
const pchs = new Map();
const startsWithTestHeader = (file) => {
  const code = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').split('\n').map((l) => l.replace(/\/\/.*$/, '').trim()).find((l) => l !== '');
  return code !== undefined && code.replace(/\s+/g, ' ') === PRECOMPILED;
};
function pchFor(item) {
  const compiler = item.command.trim().split(/\s+/)[0];
  if (!/clang\+\+[^/]*$/.test(compiler) || !startsWithTestHeader(item.file)) return Promise.resolve(null);
  const source = ` -c ${item.file}`;
  if (!item.command.includes(source)) return Promise.resolve(null);
  // Header search paths do not change what the system's test header reads; every other flag does.
  const flags = item.command.replace(source, '').replace(/\s-fsyntax-only/, '');
  const key = createHash('sha256').update(flags.replace(/\s-I\S+/g, '').replace(/\s-isystem\s+\S+/g, '')).digest('hex').slice(0, 16);
  if (!pchs.has(key)) {
    mkdirSync(pchDir, { recursive: true });
    const header = join(pchDir, `${key}.hpp`);
    const pch = join(pchDir, `${key}.pch`);
    writeFileSync(header, `${PRECOMPILED}\n`);
    pchs.set(key, run(`${flags} -x c++-header ${header} -o ${pch}.part`, item.directory).then(({ code }) => {
      if (code !== 0) return null;
      renameSync(`${pch}.part`, pch);
      return pch;
    }));
  }
  return pchs.get(key);
}

let failed = 0;
let next = 0;
async function runOne() {
  if (next >= work.length) return;
  const item = work[next++];
  const pch = await pchFor(item);
  const command = pch ? `${item.command} -include-pch ${pch}` : item.command;
  const { code, output } = await run(command, item.directory);
  if (code !== 0) {
    failed++;
    console.log(`--> ${item.file}\n${output}`);
  }
  return runOne();
}
await Promise.all(Array.from({ length: Math.min(jobs, work.length) }, runOne));
console.log(
  `${work.length - failed} of ${work.length} files compile on their own` +
    (wanted ? ` (${alone} more are compiled with nothing before them in the unity build)` : ''),
);
process.exit(failed ? 1 : 0);
