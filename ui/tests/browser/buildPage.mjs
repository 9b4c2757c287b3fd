// Builds one page of pages/ into a folder, for a program that shows it by itself:
//   node tests/browser/buildPage.mjs <page.html> <folder>
// (the start-up bench's React floor).
import { resolve } from 'node:path';
import { buildTestPage } from './testPage.mjs';

const [html, out] = process.argv.slice(2);
if (!html || !out) {
  process.stderr.write('usage: node tests/browser/buildPage.mjs <page.html> <folder>\n');
  process.exit(2);
}
await buildTestPage(html, resolve(out));
