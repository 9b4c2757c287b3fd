// One reader per reply record, made from the shapes the build writes beside the command types
// (generated/readers.ts): a reply is read member by member, so that a member that does not read as
// its type is unknown and named with its reason while the rest of the record still shows. What
// stands in the place of a member that did not read follows one rule at every depth (`inPlaceOf`):
// a number or a true-or-false is an `Unread`, anything else null. Nothing that is not a finite
// number reads as a number, and a count is never negative. A reply whose record has a `success`
// member and that does not say `success: true` gives no values.
import { RECORD_SHAPES, type RecordTypes } from './generated/readers';

export type RecordName = keyof RecordTypes;

/** A member that could not be read: where it is, what it held, and what was expected there. */
export interface Unreadable {
  key: string;
  value: unknown;
  expected: string;
}

/**
 * A member's value as every reader gives it, at any depth (the type of the rule of `inPlaceOf`): a
 * number or a true-or-false that did not read is an `Unread`, which neither `?? 0` nor a check for
 * false takes for a value; a record inside is read by the same rule (`Read`), a list keeps the
 * elements that read and a map the entries; a text, a record or a list of the answer's own that
 * did not read is null.
 */
export type ReadMember<V> = V extends number | boolean ? V | Unread : V extends null | undefined ? V : ReadInner<V> | null;

/** A value as read, once it read: a list's elements and a map's entries are those that read whole. */
type ReadInner<V> = V extends readonly (infer E)[]
  ? Array<ReadElement<E>>
  : V extends object
    ? string extends keyof V
      ? { [key: string]: ReadElement<V[string & keyof V]> }
      : Read<V>
    : V;

/** An element of a list or an entry of a map: one that did not read is left out, so it is as read. */
type ReadElement<E> = E extends null | undefined ? E : ReadInner<E>;

/**
 * A record inside an answer (a member, a list's element, a map's entry) as read: it is there only
 * when its required texts, lists and records read; each number and true-or-false that did not read
 * is an `Unread`, an optional member that did not read null.
 */
export type Read<T> = { [K in keyof T]: NestedMember<T[K]> };
type NestedMember<V> = V extends number | boolean ? V | Unread : V extends null | undefined ? V : ReadInner<V>;

/** A record read on its own (an answer's record): as `Read`, and a text, list or record that did not read is null. */
export type Known<T> = { [K in keyof T]: ReadMember<T[K]> };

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

/** The reader's types whose member, when it does not read, is an `Unread` rather than null. */
const MARKED_TYPES: ReadonlySet<string> = new Set(['number', 'integer', 'count', 'boolean']);

/**
 * What stands in a record in the place of a member of `type` that did not read (absent where it is
 * required, or not of its type): the one rule of every reader, for an answer's own members and for
 * those of the records, lists and maps inside it. A number or a true-or-false is an `Unread` with
 * its reason, so that it can be taken neither for a number nor for false; anything else is null.
 */
export function inPlaceOf(type: string, problem: Unreadable): Unread | null {
  return MARKED_TYPES.has(type) ? new Unread(problem) : null;
}

/**
 * A read value with each `Unread` in it, at any depth, made null: for a screen that shows no amount
 * or count and chooses to leave what did not read empty (a money or count screen shows "unknown"
 * instead, from the `Unread` itself). Its type is the record's own, whose members may be null.
 */
export function unreadAsEmpty<T>(value: Read<T> | Known<T>): T;
export function unreadAsEmpty<T>(value: ReadonlyArray<Read<T>>): T[];
export function unreadAsEmpty<T>(value: Read<T> | Known<T> | null): T | null;
export function unreadAsEmpty<T>(value: unknown): T | null {
  return emptied(value) as T | null;
}

function emptied(value: unknown): unknown {
  if (value instanceof Unread) return null;
  if (Array.isArray(value)) return value.map(emptied);
  if (typeof value !== 'object' || value === null) return value;
  const out = Object.fromEntries(Object.entries(value).map(([k, v]) => [k, emptied(v)]));
  const mark = (value as { [OPENED]?: unknown })[OPENED];
  if (mark) Object.defineProperty(out, OPENED, { value: mark, enumerable: false });
  return out;
}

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
function readValue(type: string, value: unknown, key: string, problems: Unreadable[], whole = false): unknown {
  // A value read before that did not read then (a cached answer read again) stays unread, for the
  // reason it had.
  if (value instanceof Unread) {
    problems.push({ ...value.problem, key });
    return NOT_READ;
  }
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
    return value.map((v, i) => readValue(inner, v, `${key}[${i}]`, problems, whole)).filter((v) => v !== NOT_READ);
  }
  if (type.startsWith('map:')) {
    if (!isObject(value)) return fail();
    const inner = type.slice('map:'.length);
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      const read = readValue(inner, v, `${key}.${k}`, problems, whole);
      if (read !== NOT_READ) out[k] = read;
    }
    return out;
  }
  if (type.startsWith('record:')) {
    if (!isObject(value)) return fail();
    const shape = shapes[type.slice('record:'.length)];
    if (!shape) return value;
    // Nested: a record whose required text, list or record does not read is left out as a whole
    // (its place says why); any other member that does not read stands as `inPlaceOf` says.
    const before = problems.length;
    const { value: read, missingRequired } = readMembers(shape, value, `${key}.`, problems, whole);
    if (missingRequired) {
      problems.splice(before, problems.length - before, { key, value, expected: expectedOf(type) });
      return NOT_READ;
    }
    return read;
  }
  return value;
}

/**
 * Reads the members of a record. `whole`: for a reader that gives only records whose every required
 * member read (`readWhole`), where nothing stands in the place of a member: a member that did not
 * read is null, and a record inside whose required member did not read is left out.
 */
function readMembers(shape: Shape, object: Record<string, unknown>, prefix: string, problems: Unreadable[], whole = false) {
  const value: Record<string, unknown> = {};
  let missingRequired = false;
  for (const [key, member] of Object.entries(shape)) {
    const raw = object[key];
    let problem: Unreadable;
    if (absent(raw) && member.type !== 'null' && member.type !== 'unknown') {
      // Inside a record, an optional member that is absent stays absent, as it came.
      if (member.optional && prefix !== '' && raw === undefined) continue;
      if (member.optional) {
        value[key] = null;
        continue;
      }
      problem = { key: `${prefix}${key}`, value: raw, expected: expectedOf(member.type) };
      problems.push(problem);
    } else {
      const before = problems.length;
      const read = readValue(member.type, raw, `${prefix}${key}`, problems, whole);
      if (read !== NOT_READ) {
        value[key] = read;
        continue;
      }
      problem = problems[before] ?? { key: `${prefix}${key}`, value: raw, expected: expectedOf(member.type) };
    }
    const stand = whole ? null : inPlaceOf(member.type, problem);
    value[key] = stand;
    if (stand === null && !member.optional) missingRequired = true;
  }
  return { value, missingRequired };
}

/** A record of which nothing could be read: each member as `inPlaceOf` says, for the whole's reason. */
function nothingKnown(shape: Shape, whole: Unreadable): Record<string, unknown> {
  return Object.fromEntries(Object.entries(shape).map(([k, m]) => [k, inPlaceOf(m.type, whole)]));
}

/**
 * Reads a value as the record: each member as its type, and where it is absent or does not read
 * (then named in `unreadable`) what `inPlaceOf` puts there. A value that is not an object reads as
 * a record with nothing known: each number and true-or-false an `Unread`, every other member null.
 */
export function readRecord<N extends RecordName>(name: N, raw: unknown): ReadRecord<RecordTypes[N]> {
  const opened = openedAs(raw, `record:${name}`);
  if (opened) return { value: { ...(raw as Record<string, unknown>) } as Known<RecordTypes[N]>, unreadable: [...opened] };
  const problems: Unreadable[] = [];
  const shape = shapes[name];
  if (!isObject(raw)) {
    // Nothing at all is a record of nulls; something that is no record is one of which nothing read.
    if (absent(raw)) return { value: Object.fromEntries(Object.keys(shape).map((k) => [k, null])) as Known<RecordTypes[N]>, unreadable: problems };
    const whole: Unreadable = { key: '', value: raw, expected: expectedOf(`record:${name}`) };
    problems.push(whole);
    return { value: nothingKnown(shape, whole) as Known<RecordTypes[N]>, unreadable: problems };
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
  const shape = shapes[name];
  const unreadable: Unreadable[] = [...(openedAs(raw, `record:${name}`) ?? [])];
  if (!isObject(raw)) {
    if (!absent(raw)) unreadable.push({ key: '', value: raw, expected: expectedOf(`record:${name}`) });
    return { value: null, unreadable };
  }
  // An answer already read holds its marks; it is read again from its members as they stand.
  const source = Object.fromEntries(Object.entries(raw).map(([k, v]) => [k, v instanceof Unread ? v.problem.value : v]));
  const fresh: Unreadable[] = [];
  const { value } = readMembers(shape, source, '', fresh, true);
  if (unreadable.length === 0) unreadable.push(...fresh);
  const complete = Object.entries(shape).every(([k, m]) => m.optional || (value as Record<string, unknown>)[k] !== null || m.type === 'null' || m.type === 'unknown');
  return { value: complete ? (value as unknown as RecordTypes[N]) : null, unreadable };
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
