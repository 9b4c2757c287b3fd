// @vitest-environment node
// The reply types come from the generated command module (shell/generated/commands.ts) only: no
// hand-written interface or type in the interface repeats one of its records, neither under the
// record's name nor as an object type of at least three members whose member names are exactly
// the record's. Read with the TypeScript compiler, so comments, strings and formatting do not
// count.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const root = import.meta.dirname;
const GENERATED = join(root, 'shell', 'generated');
const GENERATED_MODULE = join(GENERATED, 'commands.ts');
/** An object type with fewer members matches too many records by chance. */
const MIN_MEMBERS = 3;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return path === GENERATED || name === 'fake_backend' ? [] : sources(path);
    return /\.(ts|tsx)$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

function parse(path: string, text = readFileSync(path, 'utf8')): ts.SourceFile {
  const kind = path.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  return ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, kind);
}

function memberName(member: ts.TypeElement, file: ts.SourceFile): string | null {
  if (!member.name) return null;
  if (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name) || ts.isNumericLiteral(member.name)) return member.name.text;
  return member.name.getText(file);
}

/** The sorted member names of an object type, the key its copies are found by. */
function memberKey(members: ts.NodeArray<ts.TypeElement>, file: ts.SourceFile): string | null {
  const names = members.map((m) => memberName(m, file));
  if (names.some((n) => n === null)) return null;
  return [...new Set(names as string[])].sort().join(',');
}

/** The generated records: name -> member key. */
function generatedRecords(text: string): Map<string, string> {
  const file = parse(GENERATED_MODULE, text);
  const records = new Map<string, string>();
  for (const statement of file.statements) {
    if (!ts.isInterfaceDeclaration(statement)) continue;
    const name = statement.name.text;
    // The command tables are not records.
    if (name === 'CommandArgsMap' || name === 'CommandResultMap') continue;
    records.set(name, memberKey(statement.members, file) ?? '');
  }
  return records;
}

interface Copy {
  file: string;
  /** The declared name, or for an unnamed object type its member names in braces. */
  name: string;
  record: string;
}

/** The hand-written copies of generated records in one source text. */
function copiesIn(path: string, text: string, records: Map<string, string>): Copy[] {
  const file = parse(path, text);
  const byKey = new Map<string, string>();
  for (const [name, key] of records) {
    if (key.split(',').length >= MIN_MEMBERS) byKey.set(key, name);
  }
  const shown = relative(root, path);
  const found: Copy[] = [];
  const visit = (node: ts.Node) => {
    let name: string | null = null;
    let members: ts.NodeArray<ts.TypeElement> | null = null;
    if (ts.isInterfaceDeclaration(node)) {
      name = node.name.text;
      members = node.members;
    } else if (ts.isTypeAliasDeclaration(node)) {
      name = node.name.text;
      if (ts.isTypeLiteralNode(node.type)) members = node.type.members;
    } else if (ts.isTypeLiteralNode(node) && !(ts.isTypeAliasDeclaration(node.parent) && node.parent.type === node)) {
      members = node.members;
    }
    if (name !== null && records.has(name)) {
      found.push({ file: shown, name, record: name });
    } else if (members) {
      const key = memberKey(members, file);
      const record = key === null ? undefined : byKey.get(key);
      if (record !== undefined) found.push({ file: shown, name: name ?? `{${key}}`, record });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

describe('generated reply records', () => {
  const records = generatedRecords(readFileSync(GENERATED_MODULE, 'utf8'));

  it('finds a copy by its name and by its member names, and leaves other types alone', () => {
    const generated = generatedRecords(`
      export interface Offer { available: boolean; current_version: string; url?: string | null }
      export interface Pair { a: string; b: string }
      export interface CommandResultMap { check: Offer }
    `);
    const planted = `
      export interface Offer { available: boolean }
      type Shown = { url: string | null; current_version: string; available: boolean };
      const reply = {} as { current_version: unknown; 'available': unknown; url?: unknown } | null;
      interface Partly { available: boolean; current_version: string }
      interface More { available: boolean; current_version: string; url: string; notes: string }
      interface Pairs { a: string; b: string }
      interface Props { velm: unknown; onClose(): void; open: boolean }
      void reply;
    `;
    expect(copiesIn(join(root, 'x', 'planted.tsx'), planted, generated).map((c) => `${c.name} -> ${c.record}`)).toEqual([
      'Offer -> Offer',
      'Shown -> Offer',
      '{available,current_version,url} -> Offer',
    ]);
  });

  it('no hand-written type repeats one', () => {
    const copies = sources(root)
      .flatMap((path) => copiesIn(path, readFileSync(path, 'utf8'), records))
      .map((c) => `${c.file}: ${c.name} repeats ${c.record}`);
    expect(copies).toEqual([]);
  });
});
