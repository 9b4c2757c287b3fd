// Compiles every C++ source of a configured build on its own, syntax only (-fsyntax-only): with
// a build configured with -DCMAKE_UNITY_BUILD=OFF this shows whether each file still compiles by
// itself (its own includes, no helper or constant borrowed from a neighbour of its unity batch).
//   node scripts/syntax-check.mjs <build folder> [jobs]
// Reads <build folder>/compile_commands.json; sources generated into the build folder are left out.
// Prints each file that fails with the compiler's output, and exits 1 when any does.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join, resolve, sep } from 'node:path';

const [buildArg, jobsArg] = process.argv.slice(2);
if (!buildArg) {
  console.error('usage: node scripts/syntax-check.mjs <build folder> [jobs]');
  process.exit(2);
}
const build = resolve(buildArg);
const jobs = Math.max(1, Number(jobsArg) || cpus().length);
const entries = JSON.parse(readFileSync(join(build, 'compile_commands.json'), 'utf8'));

// The compile command as the shell runs it, without its output and dependency files, syntax only.
function syntaxOnly(entry) {
  const command = entry.command ?? entry.arguments.map((a) => `'${a.replace(/'/g, `'\\''`)}'`).join(' ');
  return `${command.replace(/\s-(o|MF|MT|MQ)\s+\S+/g, '').replace(/\s-MM?D(?=\s)/g, '')} -fsyntax-only`;
}

const seen = new Set();
const work = [];
for (const entry of entries) {
  const file = resolve(entry.directory, entry.file);
  if (file.startsWith(build + sep) || !/\.(cpp|cc|cxx)$/.test(file)) continue;
  const command = syntaxOnly(entry);
  if (seen.has(command)) continue;
  seen.add(command);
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
console.log(`${work.length - failed} of ${work.length} files compile on their own`);
process.exit(failed ? 1 : 0);
