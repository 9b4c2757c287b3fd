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
// Prints each file that fails with the compiler's output, and exits 1 when any does.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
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

let failed = 0;
let next = 0;
function runOne() {
  if (next >= work.length) return Promise.resolve();
  const item = work[next++];
  return new Promise((done) => {
    const child = spawn('/bin/sh', ['-c', item.command], { cwd: item.directory, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', (e) => {
      failed++;
      console.log(`--> ${item.file}: ${e.message}`);
      done();
    });
    child.on('close', (code) => {
      if (code !== 0) {
        failed++;
        console.log(`--> ${item.file}\n${output}`);
      }
      done();
    });
  }).then(runOne);
}
await Promise.all(Array.from({ length: Math.min(jobs, work.length) }, runOne));
console.log(
  `${work.length - failed} of ${work.length} files compile on their own` +
    (wanted ? ` (${alone} more are compiled with nothing before them in the unity build)` : ''),
);
process.exit(failed ? 1 : 0);
