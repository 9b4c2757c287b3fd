// The program's commands, typed from the module the build writes from the shell's command table
// (generated/commands.ts): a misspelt name or a missing argument fails at compile time. Every call
// goes through the bridge, and the answer of a command whose backend reply the shell hands on as
// it came is read here, through its record's one reader (generated/readers.ts), before any screen
// sees it: a screen gets the answer as read (see `Answer`), never the raw value.
import { invoke } from './bridge';
import type { CommandArgsMap, CommandName, CommandResultMap } from './generated/commands';
import { HANDED_ON, type RecordTypes } from './generated/readers';
import { markRead, readRecord, readTyped, shapeOf, unreadableText, type ReadMember, type Unreadable } from './readers';

export type { CommandName } from './generated/commands';
export type CommandArgs<K extends CommandName> = CommandArgsMap[K];

type HandedOn = typeof HANDED_ON;
export type HandedOnName = keyof HandedOn;

/**
 * A record as its reader gives it, by the one rule of every reader at every depth (`ReadMember`,
 * made at run time by `inPlaceOf` in shell/readers.ts): a number or a true-or-false that did not
 * read is an `Unread` (its reason inside), wherever it stands (a member of the answer, or of a
 * record, list or map inside it), so that it can be taken neither for a number nor for false; any
 * other member that did not read, or a required one that is absent, is null (`unreadableOf` names
 * what did not read); an optional member that is absent stays absent. A `success` member of the
 * answer is true or false (or absent where it is optional): an answer whose `success` does not
 * read is no outcome (`UnsureAnswer`).
 */
export type ReadAnswer<T> = {
  [M in keyof T]: M extends 'success' ? T[M] : ReadMember<T[M]>;
};

type Opened<S, T> = S extends `optional:record:${infer N}`
  ? N extends keyof RecordTypes
    ? ReadAnswer<RecordTypes[N]> | null
    : never
  : S extends `record:${string}`
    ? ReadAnswer<T>
    : T;

/**
 * What a command's call gives a screen: for a command whose backend reply is handed on, the reply
 * as its reader read it (lists and maps keep only the elements that read whole); for any other,
 * the result the shell wrote.
 */
export type Answer<K extends CommandName> = K extends HandedOnName ? Opened<HandedOn[K]['reads'], CommandResultMap[K]> : CommandResultMap[K];
/** The same as `Answer` (the name older call places use). */
export type CommandResult<K extends CommandName> = Answer<K>;

/**
 * An answer whose outcome cannot be told: its `success` does not read as true or false, or the
 * whole answer is not of its record's kind. A call that is never sent twice may have been carried
 * out, and the text says where to look; a read says that its answer could not be read.
 */
export class UnsureAnswer extends Error {
  constructor(
    readonly command: string,
    /** Where a user looks whether it was carried out; null for a call that may be sent again. */
    readonly lookAt: string | null,
    readonly problems: readonly Unreadable[],
  ) {
    const why = problems.map(unreadableText).join('; ');
    super(
      lookAt === null
        ? `The answer could not be read: ${why}`
        : `It may have been carried out, but its answer could not be read. Look at ${lookAt} before trying again: ${why}`,
    );
    this.name = 'UnsureAnswer';
  }
  /** Whether it is a call never sent twice, which may have been carried out. */
  get mayHaveBeenCarriedOut(): boolean {
    return this.lookAt !== null;
  }
}

export const isUnsureAnswer = (e: unknown): e is UnsureAnswer => e instanceof UnsureAnswer;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Reads one command's raw answer by its row's reader; an answer of any other command is as it came. */
export function openAnswer(name: string, raw: unknown): unknown {
  const row = (HANDED_ON as Readonly<Record<string, { reads: string; lookAt: string | null }>>)[name];
  if (!row) return raw;
  let type = row.reads;
  if (type.startsWith('optional:')) {
    // null, and any other empty value (false, 0, an empty text), is no value.
    if (raw === null || raw === undefined || raw === false || raw === 0 || raw === '') return null;
    type = type.slice('optional:'.length);
  }
  const unsure = (problems: Unreadable[]) => new UnsureAnswer(name, row.lookAt, problems);
  if (!type.startsWith('record:')) {
    const read = readTyped(type, raw);
    if (read === null || typeof read.value !== 'object' || read.value === null) throw unsure([{ key: '', value: raw, expected: `the answer of ${name}` }]);
    return markRead(read.value, type, read.unreadable);
  }
  const record = type.slice('record:'.length);
  const shape = shapeOf(record);
  if (!isObject(raw) || !shape) throw unsure([{ key: '', value: raw, expected: `an object (${record})` }]);
  const success = shape.success;
  const successAbsent = raw.success === undefined || raw.success === null;
  if (success && typeof raw.success !== 'boolean' && !(success.optional && successAbsent)) throw unsure([{ key: 'success', value: raw.success, expected: 'true or false' }]);
  const { value, unreadable } = readRecord(record as keyof RecordTypes, raw);
  const out: Record<string, unknown> = { ...(value as Record<string, unknown>) };
  for (const [key, member] of Object.entries(shape)) {
    if (member.optional && raw[key] === undefined) delete out[key];
  }
  // A failure said in place of a record that declares no error of its own is kept beside it.
  const said = !('error' in shape) && typeof raw.error === 'string' && raw.error.trim() !== '' ? raw.error : null;
  return markRead(out, type, unreadable, said);
}

/** Calls a command by name with an argument object that is not checked here; its answer as read. */
export async function invokeCommand(name: CommandName, args?: object): Promise<unknown> {
  return openAnswer(name, await invoke<unknown>(name, args));
}

/**
 * Calls a command that takes arguments, the name a type parameter: what injects a call for a set of
 * commands (a conversation's dependencies) passes this on with its types.
 */
export async function callCommand<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<Answer<K>> {
  return openAnswer(name, await invoke<unknown>(name, args as object)) as Answer<K>;
}

export async function command<K extends CommandName>(
  name: K,
  ...args: CommandArgs<K> extends undefined ? [] : [CommandArgs<K>]
): Promise<Answer<K>> {
  return openAnswer(name, await invoke<unknown>(name, args[0] as object | undefined)) as Answer<K>;
}
