// @vitest-environment node
// The lint refuses every condition on a member that did not read: unreadConditions.lintcheck.ts,
// linted with its eslint-disable directives off, is refused by the rule on each line that a
// directive marks, and on no other line.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';

const fixture = fileURLToPath(new URL('./unreadConditions.lintcheck.ts', import.meta.url));
const root = fileURLToPath(new URL('../..', import.meta.url));

it('refuses each marked condition on an Unread, and only those', async () => {
  const lines = readFileSync(fixture, 'utf8').split('\n');
  const marked = lines
    .map((line, i) => (/^\s*\/\/ eslint-disable-next-line unread\/condition -- /.test(line) ? i + 2 : 0))
    .filter((n) => n > 0);
  expect(marked.length).toBeGreaterThan(0);

  const eslint = new ESLint({ cwd: root, allowInlineConfig: false });
  const [result] = await eslint.lintFiles([fixture]);
  const refused = result.messages.filter((m) => m.ruleId === 'unread/condition').map((m) => m.line);
  expect(refused).toEqual(marked);
  expect(result.messages.filter((m) => m.ruleId !== 'unread/condition')).toEqual([]);
}, 180_000);
