// @vitest-environment node
// The lint's rule `unread/condition` against a table of forms: each form that tests a value that may
// be an `Unread` for truth (or hides it from such a test) is refused, each form that compares it with
// what is meant passes. The cases are linted together, as the text of unreadConditions.lintcheck.ts
// (so that the page's types and its tsconfig apply), one function per case.
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';

const fixture = fileURLToPath(new URL('./unreadConditions.lintcheck.ts', import.meta.url));
const root = fileURLToPath(new URL('../..', import.meta.url));

// In scope of every case: `s`, a record as read; `list`, a list of them; `other`, a plain flag.
const PREAMBLE = `import { isUnread, type Unread } from './readers';
interface Status {
  detected: boolean | Unread;
  count: number | Unread | null;
  nested?: { active: boolean | Unread } | null;
}
`;

type Case = [form: string, code: string, refused: boolean];

const CASES: Case[] = [
  // What is refused.
  ['the test of if', `if (s.detected) return 1;`, true],
  ['a count as the test of if', `if (s.count) return 1;`, true],
  ['while, through optional chaining', `while (s.nested?.active) break;`, true],
  ['the test of for', `for (; s.detected; ) break;`, true],
  ['the test of do', `do { break; } while (s.detected);`, true],
  ['the test of ?:', `return s.detected ? 1 : 0;`, true],
  ['the operand of !', `return !s.detected;`, true],
  ['the left side of && in a value', `return s.detected && 'shown';`, true],
  ['the left side of ||', `return s.detected || other;`, true],
  ['the right side of && where the whole is tested', `if (other && s.detected) return 1;`, true],
  ['a right side inside a nested && in a value', `return other || (s.detected && 'inner');`, true],
  ['a logical assignment', `let flag: boolean | Unread = s.detected;\nflag ||= other;\nreturn flag;`, true],
  ['Boolean()', `return Boolean(s.detected);`, true],
  ['an arrow handed to filter', `return list.filter((x) => x.detected);`, true],
  ['a block-bodied arrow handed to filter', `return list.filter((x) => {\n  return x.detected;\n});`, true],
  ['a function callback handed to find', `return list.find(function (x) {\n  return x.count;\n});`, true],
  ['a named arrow predicate handed to some', `const on = (x: Status) => x.detected;\nreturn list.some(on);`, true],
  ['a named function predicate handed to every', `function on(x: Status) {\n  return x.detected;\n}\nreturn list.every(on);`, true],
  ['filter(Boolean) over values that may not have read', `return list.map((x) => x.count).filter(Boolean);`, true],
  ['a predicate whose parameter is unknown, over such values', `const set = (v: unknown): boolean => Boolean(v);\nreturn list.map((x) => x.detected).filter(set);`, true],
  ['a cast to boolean', `if (s.detected as boolean) return 1;`, true],
  ['a cast to unknown', `if (s.detected as unknown) return 1;`, true],
  ['an angle-bracket cast', `return <number>s.count;`, true],
  ['a helper that takes unknown and tests it', `const truthy = (v: unknown) => Boolean(v);\nreturn truthy(s.detected);`, true],
  ['a helper that takes unknown and makes a number of it', `const num = (v: unknown): number => (typeof v === 'number' ? v : 0);\nreturn num(s.count);`, true],
  ['a helper that takes a bare type parameter', `const yes = <T,>(v: T) => !!v;\nreturn yes(s.count);`, true],
  // What passes.
  ['=== true', `if (s.detected === true) return 1;`, false],
  ['=== false', `return s.detected === false ? 1 : 0;`, false],
  ['isUnread first', `if (!isUnread(s.count) && s.count !== null && s.count > 0) return 1;`, false],
  ['an arrow that compares', `return list.filter((x) => x.detected === true);`, false],
  ['a block-bodied arrow that compares', `return list.find((x) => {\n  return isUnread(x.count);\n});`, false],
  ['filter(Boolean) over records', `return [s, null].filter(Boolean);`, false],
  ['a plain flag', `return other ? 1 : 0;`, false],
  ['?? in a value', `return s.count ?? 0;`, false],
  ['a cast that keeps Unread', `return s.count as number | Unread | null;`, false],
  ['a type guard that takes unknown', `const isNum = (v: unknown): v is number => typeof v === 'number';\nreturn isNum(s.count);`, false],
  ['a helper whose parameter names Unread', `const shown = (v: number | Unread | null) => (isUnread(v) ? 'unknown' : String(v ?? 0));\nreturn shown(s.count);`, false],
  ['the library writing it as "unknown"', `return String(s.count);`, false],
];

it('refuses the forms that take an Unread for true or false, and only those', async () => {
  const parts = [PREAMBLE];
  let line = PREAMBLE.split('\n').length;
  const spans = CASES.map(([, code], i) => {
    const text = `export function case${i}(s: Status, list: Status[], other: boolean): unknown {\n${code}\n}\n`;
    const span = { from: line, to: line + text.split('\n').length - 2 };
    parts.push(text);
    line += text.split('\n').length - 1;
    return span;
  });
  const eslint = new ESLint({ cwd: root, allowInlineConfig: false });
  const [result] = await eslint.lintText(parts.join(''), { filePath: fixture });
  const others = result.messages.filter((m) => m.ruleId !== 'unread/condition' && m.ruleId !== '@typescript-eslint/no-unused-vars');
  expect(others).toEqual([]);
  const refused = result.messages.filter((m) => m.ruleId === 'unread/condition').map((m) => m.line);
  const verdicts = CASES.map(([form], i) => [form, refused.some((l) => l >= spans[i].from && l <= spans[i].to)]);
  expect(verdicts).toEqual(CASES.map(([form, , expected]) => [form, expected]));
}, 180_000);
