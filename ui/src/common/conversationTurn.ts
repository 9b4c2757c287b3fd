// The one reading of a conversation's turn, for the group chat and the peer conversation alike: a
// turn is shown only when its speaker, text, number and conversation read; an optional member that
// does not read is null. What did not read is named.
import type { ConversationTurn } from '../shell/generated/commands';
import { failureSaid, readWhole, unreadableOf, unreadableText, type Unreadable } from '../shell/readers';

export interface ReadTurn {
  turn: ConversationTurn | null;
  /** Each member that did not read, in plain words. */
  problems: string[];
  /** The error the backend said in place of a turn, when it said one. */
  said: string | null;
}

/** How a conversation tells a reply that came but whose turn could not be read. */
export const UNREADABLE_REPLY = 'A reply came but could not be read.';

/** A reply that came, said no failure, and holds no turn that reads: what did not read is named. */
export class UnreadableTurn extends Error {
  constructor(readonly problems: readonly string[]) {
    super(`the turn could not be read: ${problems.join('; ')}`);
    this.name = 'UnreadableTurn';
  }
}

/** The conversation's line for such a reply: the plain sentence, what did not read under Details. */
export function unreadableReply(problems: readonly string[]): { sentence: string; details: string | null } {
  return { sentence: UNREADABLE_REPLY, details: problems.length > 0 ? problems.join('\n') : null };
}

/**
 * A turn member of a read answer that came but did not read (the answer's reader left it out and
 * named it among `problems`): an UnreadableTurn naming what did not read, from the value that came where it can;
 * null when nothing of that member failed to read.
 */
export function unreadMember(problems: readonly Unreadable[], member: string): UnreadableTurn | null {
  const mine = problems.filter((p) => p.key === member || p.key.startsWith(`${member}.`) || p.key.startsWith(`${member}[`));
  if (mine.length === 0) return null;
  const whole = mine.find((p) => p.key === member);
  const detailed = whole ? readTurn(whole.value).problems : [];
  return new UnreadableTurn(detailed.length > 0 ? detailed : mine.map(unreadableText));
}

/** What of a read answer that is itself a turn did not read, as the answer's reader named it. */
export const unreadOfAnswer = (answer: unknown): string[] => unreadableOf(answer).map(unreadableText);

export function readTurn(value: unknown): ReadTurn {
  const { value: turn, unreadable } = readWhole('ConversationTurn', value);
  const raw = typeof value === 'object' && value !== null ? (value as { error?: unknown }).error : undefined;
  const said = failureSaid(value) ?? (typeof raw === 'string' && raw.trim() !== '' ? raw : null);
  return { turn, problems: unreadable.map(unreadableText), said };
}
