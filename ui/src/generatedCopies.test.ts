// @vitest-environment node
// The reply types come from the generated command module (shell/generated/commands.ts) only: no
// hand-written interface or type in the interface repeats one of its records, neither under the
// record's name, nor as an object type of at least three members whose member names are exactly
// the record's, nor as a type a value is cast to whose members (two or more) are some of one
// record's members with the record's member types (a reply narrowed to the part a screen reads).
// The last rule looks at cast targets only: a parameter typed { x: number; y: number } is a
// point, not a copy of the record that has x and y among its members. Read with the TypeScript
// compiler, so comments, strings and formatting do not count.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const root = import.meta.dirname;
const GENERATED = join(root, 'shell', 'generated');
const GENERATED_MODULE = join(GENERATED, 'commands.ts');
/** An object type with fewer members matches too many records by chance. */
const MIN_MEMBERS = 3;
/** A cast target with fewer members is part of too many records by chance. */
const MIN_PART_MEMBERS = 2;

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

/**
 * The members that name a field: an index signature is left out, so that a copy that also takes
 * any other key is still found as the copy it is.
 */
const named = (members: ts.NodeArray<ts.TypeElement>) => members.filter((m) => !ts.isIndexSignatureDeclaration(m));

/** The sorted member names of an object type, the key its copies are found by. */
function memberKey(members: ts.NodeArray<ts.TypeElement>, file: ts.SourceFile): string | null {
  const names = named(members).map((m) => memberName(m, file));
  if (names.some((n) => n === null)) return null;
  return [...new Set(names as string[])].sort().join(',');
}

/** A member's type as written, without null and undefined and in a fixed order of its alternatives. */
function memberType(member: ts.TypeElement, file: ts.SourceFile): string {
  const type = ts.isPropertySignature(member) ? member.type : undefined;
  if (!type) return '?';
  const alternatives = ts.isUnionTypeNode(type) ? type.types : [type];
  return alternatives
    .map((t) => t.getText(file).replace(/\s+/g, ' '))
    .filter((t) => t !== 'null' && t !== 'undefined')
    .sort()
    .join(' | ');
}

/** An object type's members: name -> type; null when one has no plain name. */
function memberTypes(members: ts.NodeArray<ts.TypeElement>, file: ts.SourceFile): Map<string, string> | null {
  const types = new Map<string, string>();
  for (const member of named(members)) {
    const name = memberName(member, file);
    if (name === null) return null;
    types.set(name, memberType(member, file));
  }
  return types;
}

interface GeneratedRecord {
  key: string;
  types: Map<string, string>;
}

/** The generated records by name. */
function generatedRecords(text: string): Map<string, GeneratedRecord> {
  const file = parse(GENERATED_MODULE, text);
  const records = new Map<string, GeneratedRecord>();
  for (const statement of file.statements) {
    if (!ts.isInterfaceDeclaration(statement)) continue;
    const name = statement.name.text;
    // The command tables are not records.
    if (name === 'CommandArgsMap' || name === 'CommandResultMap') continue;
    records.set(name, { key: memberKey(statement.members, file) ?? '', types: memberTypes(statement.members, file) ?? new Map() });
  }
  return records;
}

/** The object types a cast gives a value: its target, through unions, intersections and brackets. */
function castTargets(type: ts.TypeNode, found: ts.TypeNode[] = []): ts.TypeNode[] {
  if (ts.isUnionTypeNode(type) || ts.isIntersectionTypeNode(type)) type.types.forEach((t) => castTargets(t, found));
  else if (ts.isParenthesizedTypeNode(type)) castTargets(type.type, found);
  else found.push(type);
  return found;
}

/** The names of the types values are cast to, over all the sources. */
function castNames(files: ts.SourceFile[]): Set<string> {
  const names = new Set<string>();
  const visit = (node: ts.Node) => {
    if (ts.isAsExpression(node) || ts.isTypeAssertionExpression(node)) {
      for (const target of castTargets(node.type)) {
        if (ts.isTypeReferenceNode(target) && ts.isIdentifier(target.typeName)) names.add(target.typeName.text);
      }
    }
    ts.forEachChild(node, visit);
  };
  files.forEach(visit);
  return names;
}

/** Whether an unnamed object type is the target of a cast (or one alternative of it). */
function isCastTarget(node: ts.TypeLiteralNode): boolean {
  let outer: ts.Node = node;
  while (ts.isUnionTypeNode(outer.parent) || ts.isIntersectionTypeNode(outer.parent) || ts.isParenthesizedTypeNode(outer.parent)) outer = outer.parent;
  const parent = outer.parent;
  return (ts.isAsExpression(parent) || ts.isTypeAssertionExpression(parent)) && parent.type === outer;
}

/** The record of which these members (two or more) are a part, with the record's member types. */
function partOf(types: Map<string, string> | null, records: Map<string, GeneratedRecord>): string | undefined {
  if (types === null || types.size < MIN_PART_MEMBERS) return undefined;
  for (const [name, record] of records) {
    if ([...types].every(([member, type]) => record.types.get(member) === type)) return name;
  }
  return undefined;
}

interface Copy {
  file: string;
  /** The declared name, or for an unnamed object type its member names in braces. */
  name: string;
  record: string;
}

/** The hand-written copies of generated records in the given sources (path -> text). */
function copiesIn(texts: Map<string, string>, records: Map<string, GeneratedRecord>): Copy[] {
  const byKey = new Map<string, string>();
  for (const [name, record] of records) {
    if (record.key.split(',').length >= MIN_MEMBERS) byKey.set(record.key, name);
  }
  const files = [...texts].map(([path, text]) => parse(path, text));
  const cast = castNames(files);
  const found: Copy[] = [];
  for (const file of files) {
    const shown = relative(root, file.fileName);
    const visit = (node: ts.Node) => {
      let name: string | null = null;
      let members: ts.NodeArray<ts.TypeElement> | null = null;
      let castTo = false;
      if (ts.isInterfaceDeclaration(node)) {
        name = node.name.text;
        members = node.members;
        castTo = cast.has(name);
      } else if (ts.isTypeAliasDeclaration(node)) {
        name = node.name.text;
        if (ts.isTypeLiteralNode(node.type)) members = node.type.members;
        castTo = cast.has(name);
      } else if (ts.isTypeLiteralNode(node) && !(ts.isTypeAliasDeclaration(node.parent) && node.parent.type === node)) {
        members = node.members;
        castTo = isCastTarget(node);
      }
      if (name !== null && records.has(name)) {
        found.push({ file: shown, name, record: name });
      } else if (members) {
        const key = memberKey(members, file);
        const record = (key === null ? undefined : byKey.get(key)) ?? (castTo ? partOf(memberTypes(members, file), records) : undefined);
        if (record !== undefined) found.push({ file: shown, name: name ?? `{${key}}`, record });
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return found;
}

describe('generated reply records', () => {
  const records = generatedRecords(readFileSync(GENERATED_MODULE, 'utf8'));

  it('finds a copy by its name, by its member names and as a part of a record cast to, and leaves other types alone', () => {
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
      interface Loose { available: boolean; current_version: string; url?: string | null; [key: string]: unknown }
      interface Pairs { a: string; b: string }
      interface Props { velm: unknown; onClose(): void; open: boolean }
      const kept = {} as Record<string, Partly>;
      const read = reply as { available?: unknown; url?: unknown };
      const one = reply as { available: boolean };
      const wider = reply as { available: boolean; url: string; notes: string };
      const part = (await check()) as { current_version: string; available: boolean } | null;
      void [reply, kept, read, one, wider, part];
    `;
    // A reply type declared in one file and cast to in another.
    const declared = `export interface OfferReply { url?: string; available: boolean; [key: string]: unknown }
      export interface ShownReply { url?: string; available: boolean }`;
    const casting = `const offer = (await check()) as ShownReply | null;`;
    const copies = copiesIn(
      new Map([
        [join(root, 'x', 'planted.tsx'), planted],
        [join(root, 'x', 'replies.ts'), declared],
        [join(root, 'x', 'use.ts'), casting],
      ]),
      generated,
    );
    expect(copies.map((c) => `${c.file}: ${c.name} -> ${c.record}`)).toEqual([
      'x/planted.tsx: Offer -> Offer',
      'x/planted.tsx: Shown -> Offer',
      'x/planted.tsx: {available,current_version,url} -> Offer',
      'x/planted.tsx: Loose -> Offer',
      'x/planted.tsx: {available,current_version} -> Offer',
      'x/replies.ts: ShownReply -> Offer',
    ]);
  });

  it('no hand-written type repeats one', () => {
    const texts = new Map(sources(root).map((path) => [path, readFileSync(path, 'utf8')]));
    const copies = copiesIn(texts, records).map((c) => `${c.file}: ${c.name} repeats ${c.record}`);
    expect(copies).toEqual([]);
    // Every source of the interface parsed: a generous bound for a busy machine.
  }, 120_000);
});
