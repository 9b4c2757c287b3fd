// One reader per reply record, made from the shapes the build writes beside the command types
// (generated/readers.ts): a reply is read member by member, so that a member that does not read as
// its type is unknown (null) and named with its reason while the rest of the record still shows.
// Nothing that is not a finite number reads as a number, and a count is never negative. A reply
// whose record has a `success` member and that does not say `success: true` gives no values.
import { RECORD_SHAPES, type RecordTypes } from './generated/readers';

export type RecordName = keyof RecordTypes;

/** A member that could not be read: where it is, what it held, and what was expected there. */
export interface Unreadable {
  key: string;
  value: unknown;
  expected: string;
}

/** A record as read: a member that did not read is null (and listed in `unreadable`). */
export type Known<T> = { [K in keyof T]: T[K] | null };

export interface ReadRecord<T> {
  value: Known<T>;
  unreadable: Unreadable[];
}

/** A reply: the record of one that says it succeeded, or the failure of one that does not. */
export type ReadReply<T> = ({ success: true } & ReadRecord<T>) | { success: false; error: string | null };

interface MemberShape {
  readonly type: string;
  readonly optional: boolean;
}
type Shape = Readonly<Record<string, MemberShape>>;

const shapes = RECORD_SHAPES as unknown as Readonly<Record<string, Shape>>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const absent = (v: unknown) => v === undefined || v === null;

const EXPECTED: Record<string, string> = {
  string: 'a text',
  boolean: 'true or false',
  number: 'a number',
  integer: 'a whole number',
  count: 'a whole number of 0 or more',
  null: 'null',
};

/** The words for what a type expects. */
export function expectedOf(type: string): string {
  if (type.startsWith('list:')) return 'a list';
  if (type.startsWith('map:')) return 'an object';
  if (type.startsWith('record:')) return `an object (${type.slice('record:'.length)})`;
  return EXPECTED[type] ?? type;
}

const NOT_READ = Symbol('not read');

/**
 * A member of an answer that did not read, in the place of its value: it is no value of the
 * member's type, its text is "unknown", and `reason` says what was there instead.
 */
export class Unread {
  constructor(readonly problem: Unreadable) {}
  get reason(): string {
    return unreadableText(this.problem);
  }
  toString(): string {
    return 'unknown';
  }
}

export const isUnread = (v: unknown): v is Unread => v instanceof Unread;

/** The value of a read member, or null when it is absent or did not read. */
export const knownValue = <T>(v: T | Unread): T | null => (v instanceof Unread ? null : v);

const OPENED = Symbol('read as');

/** The problems of a value that an answer's reader gave out, when it was read as `type`. */
function openedAs(raw: unknown, type: string): readonly Unreadable[] | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const mark = (raw as { [OPENED]?: { type: string; problems: readonly Unreadable[] } })[OPENED];
  return mark && mark.type === type ? mark.problems : null;
}

/** What an answer's reader could not read in it (empty for anything else). */
export function unreadableOf(read: unknown): readonly Unreadable[] {
  if (typeof read !== 'object' || read === null) return [];
  return (read as { [OPENED]?: { problems: readonly Unreadable[] } })[OPENED]?.problems ?? [];
}

function knownOf(read: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(read).map(([k, v]) => [k, v instanceof Unread ? null : v]));
}

/**
 * Marks a value as read from an answer as `type`, with what did not read; the mark is not an
 * enumerable member, so the value spreads and compares as its members alone.
 */
export function markRead<T extends object>(value: T, type: string, problems: readonly Unreadable[], said: string | null = null): T {
  Object.defineProperty(value, OPENED, { value: { type, problems, said }, enumerable: false });
  return value;
}

/** The error text an answer gave in place of its record (one that declares no error member). */
export function failureSaid(read: unknown): string | null {
  if (typeof read !== 'object' || read === null) return null;
  return (read as { [OPENED]?: { said: string | null } })[OPENED]?.said ?? null;
}

/**
 * Reads a whole value as a reader's type ("record:Velm", "list:record:Velm", "map:..."): the value,
 * or null when it does not read as that type at all, and the problems met either way.
 */
export function readTyped(type: string, raw: unknown): { value: unknown; unreadable: Unreadable[] } | null {
  const problems: Unreadable[] = [];
  const read = readValue(type, raw, '', problems);
  return read === NOT_READ ? null : { value: read, unreadable: problems };
}

/** The members of a record, each with what it reads as (null for a name that is no record). */
export function shapeOf(name: string): Readonly<Record<string, MemberShape>> | null {
  return shapes[name] ?? null;
}

/** Reads a present value as the type; NOT_READ when it does not read (its problems are added). */
function readValue(type: string, value: unknown, key: string, problems: Unreadable[]): unknown {
  const fail = () => {
    problems.push({ key, value, expected: expectedOf(type) });
    return NOT_READ;
  };
  switch (type) {
    case 'unknown':
      return value;
    case 'string':
      return typeof value === 'string' ? value : fail();
    case 'boolean':
      return typeof value === 'boolean' ? value : fail();
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) ? value : fail();
    case 'integer':
      return Number.isSafeInteger(value) ? value : fail();
    case 'count':
      return Number.isSafeInteger(value) && (value as number) >= 0 ? value : fail();
    case 'null':
      return value === null ? value : fail();
  }
  if (type.startsWith('list:')) {
    if (!Array.isArray(value)) return fail();
    const inner = type.slice('list:'.length);
    // An element that does not read is left out of the list and named.
    return value.map((v, i) => readValue(inner, v, `${key}[${i}]`, problems)).filter((v) => v !== NOT_READ);
  }
  if (type.startsWith('map:')) {
    if (!isObject(value)) return fail();
    const inner = type.slice('map:'.length);
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      const read = readValue(inner, v, `${key}.${k}`, problems);
      if (read !== NOT_READ) out[k] = read;
    }
    return out;
  }
  if (type.startsWith('record:')) {
    if (!isObject(value)) return fail();
    const shape = shapes[type.slice('record:'.length)];
    if (!shape) return value;
    // Nested: a record whose required member does not read is left out as a whole (its place
    // says why); an optional member that does not read is null.
    const before = problems.length;
    const { value: read, missingRequired } = readMembers(shape, value, `${key}.`, problems);
    if (missingRequired) {
      problems.splice(before, problems.length - before, { key, value, expected: expectedOf(type) });
      return NOT_READ;
    }
    return read;
  }
  return value;
}

function readMembers(shape: Shape, object: Record<string, unknown>, prefix: string, problems: Unreadable[]) {
  const value: Record<string, unknown> = {};
  let missingRequired = false;
  for (const [key, member] of Object.entries(shape)) {
    const raw = object[key];
    if (absent(raw) && member.type !== 'null' && member.type !== 'unknown') {
      // Inside a record, an optional member that is absent stays absent, as it came.
      if (member.optional && prefix !== '' && raw === undefined) continue;
      value[key] = null;
      if (!member.optional) {
        problems.push({ key: `${prefix}${key}`, value: raw, expected: expectedOf(member.type) });
        missingRequired = true;
      }
      continue;
    }
    const read = readValue(member.type, raw, `${prefix}${key}`, problems);
    if (read === NOT_READ) {
      value[key] = null;
      if (!member.optional) missingRequired = true;
    } else {
      value[key] = read;
    }
  }
  return { value, missingRequired };
}

/**
 * Reads a value as the record: each member as its type, null where it is absent or does not read
 * (then named in `unreadable`). A value that is not an object reads as a record of nulls.
 */
export function readRecord<N extends RecordName>(name: N, raw: unknown): ReadRecord<RecordTypes[N]> {
  const opened = openedAs(raw, `record:${name}`);
  if (opened) return { value: knownOf(raw as Record<string, unknown>) as Known<RecordTypes[N]>, unreadable: [...opened] };
  const problems: Unreadable[] = [];
  const shape = shapes[name];
  if (!isObject(raw)) {
    const value = Object.fromEntries(Object.keys(shape).map((k) => [k, null]));
    if (!absent(raw)) problems.push({ key: '', value: raw, expected: expectedOf(`record:${name}`) });
    return { value: value as Known<RecordTypes[N]>, unreadable: problems };
  }
  const { value } = readMembers(shape, raw, '', problems);
  return { value: value as Known<RecordTypes[N]>, unreadable: problems };
}

/**
 * Reads a reply of a command whose record is `name`. A record with a `success` member succeeds
 * only on `success: true`; any other reply is its failure with its error text and supplies no
 * values. A reply that says success is always read as one, whatever member does not read.
 */
export function readReply<N extends RecordName>(name: N, raw: unknown): ReadReply<RecordTypes[N]> {
  if ('success' in shapes[name] && !(isObject(raw) && raw.success === true)) {
    const e: unknown = isObject(raw) ? raw.error : undefined;
    return { success: false, error: typeof e === 'string' && e.trim() !== '' ? e : null };
  }
  return { success: true, ...readRecord(name, raw) };
}

const MAX_SHOWN_VALUE = 60;

function shown(value: unknown): string {
  if (value === undefined) return 'nothing';
  let out: string;
  try {
    out = JSON.stringify(value) ?? String(value);
  } catch {
    out = String(value);
  }
  return out.length > MAX_SHOWN_VALUE ? `${out.slice(0, MAX_SHOWN_VALUE)}...` : out;
}

/** The reason a member is unknown, in plain words: "balance_sats: "lots" (expected a number)". */
export function unreadableText(problem: Unreadable): string {
  return `${problem.key || 'the reply'}: ${shown(problem.value)} (expected ${problem.expected})`;
}

/**
 * Reads a value as the record when every required member reads: the record (with an optional
 * member that did not read as null), or null when a required member is missing or mistyped. The
 * members that did not read are named in `unreadable` either way.
 */
export function readWhole<N extends RecordName>(name: N, raw: unknown): { value: RecordTypes[N] | null; unreadable: Unreadable[] } {
  const { value, unreadable } = readRecord(name, raw);
  const shape = shapes[name];
  const complete = isObject(raw) && Object.entries(shape).every(([k, m]) => m.optional || (value as Record<string, unknown>)[k] !== null || m.type === 'null' || m.type === 'unknown');
  return { value: complete ? (value as RecordTypes[N]) : null, unreadable };
}

/** The members of a record the page keeps itself (not a reply record of the shell). */
export type RecordShape = Shape;

/** Reads a value against a shape of the page's own, as readRecord does against a reply record. */
export function readShaped(shape: RecordShape, raw: unknown): { value: Record<string, unknown>; unreadable: Unreadable[] } {
  const problems: Unreadable[] = [];
  if (!isObject(raw)) {
    if (!absent(raw)) problems.push({ key: '', value: raw, expected: 'an object' });
    return { value: Object.fromEntries(Object.keys(shape).map((k) => [k, null])), unreadable: problems };
  }
  return { value: readMembers(shape, raw, '', problems).value, unreadable: problems };
}
