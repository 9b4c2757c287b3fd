// Every event the page hears is read here before a screen sees it, through the declared record of
// its payload: the shell's and the backend's events by the generated table (EVENTS, written from
// the shell's declarations), the pages' own by shell/pageEvents.ts. A payload reads as its record
// does (`Known`: a member that did not read stands as the one reading rule says, an `Unread` for a
// number or a true-or-false); a payload that is no record at all reaches the screen as an
// `UnreadablePayload`, never cast. An event declared nowhere gives its payload as `unknown`.
import { EVENTS, type EventTypes } from './generated/readers';
import { PAGE_EVENTS, type PageEventTypes } from './pageEvents';
import { expectedOf, markRead, readRecord, readShaped, readTyped, unreadableText, type Known, type RecordName, type RecordShape, type Unreadable } from './readers';

/** A payload that did not read as its event's record at all: it holds no values, only the reason. */
export class UnreadablePayload {
  constructor(
    readonly event: string,
    readonly problem: Unreadable,
  ) {}
  get reason(): string {
    return unreadableText(this.problem);
  }
}

export const isUnreadablePayload = (v: unknown): v is UnreadablePayload => v instanceof UnreadablePayload;

type ShellEvents = typeof EVENTS;
/** Every event whose payload is declared. */
export type DeclaredEvent = keyof EventTypes | keyof PageEventTypes;

type ReadAs<S, T> = S extends 'null'
  ? null
  : S extends `record:${string}`
    ? Known<T> | UnreadablePayload
    : S extends `list:${string}`
      ? T | UnreadablePayload
      : T;

/** The payload of an event as a screen gets it. */
export type EventPayload<E extends string> = E extends keyof EventTypes
  ? ReadAs<ShellEvents[E]['reads'], EventTypes[E]>
  : E extends keyof PageEventTypes
    ? PageEventTypes[E] extends null
      ? null
      : unknown extends PageEventTypes[E]
        ? unknown
        : Known<PageEventTypes[E]> | UnreadablePayload
    : unknown;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function readAgainst(event: string, shape: RecordShape | 'null' | 'unknown', raw: unknown): unknown {
  if (shape === 'null') return null;
  if (shape === 'unknown') return raw;
  if (!isObject(raw)) return new UnreadablePayload(event, { key: '', value: raw, expected: 'an object' });
  const { value, unreadable } = readShaped(shape, raw);
  return markRead(value, `event:${event}`, unreadable);
}

/** Reads an event's payload as its declaration says (see the top of this file). */
export function readEvent(event: string, raw: unknown): unknown {
  const declared = (EVENTS as Readonly<Record<string, { reads: string }>>)[event];
  if (declared) {
    const type = declared.reads;
    if (type === 'null') return null;
    if (type === 'unknown') return raw;
    if (type.startsWith('record:')) {
      const name = type.slice('record:'.length) as RecordName;
      if (!isObject(raw)) return new UnreadablePayload(event, { key: '', value: raw, expected: expectedOf(type) });
      const { value, unreadable } = readRecord(name, raw);
      return markRead(value as object, type, unreadable);
    }
    const read = readTyped(type, raw);
    if (read === null) return new UnreadablePayload(event, { key: '', value: raw, expected: expectedOf(type) });
    return read.value;
  }
  const page = (PAGE_EVENTS as Readonly<Record<string, RecordShape | 'null' | 'unknown'>>)[event];
  return page === undefined ? raw : readAgainst(event, page, raw);
}
