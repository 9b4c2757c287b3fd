// The one reading of a conversation's turn, for the group chat and the peer conversation alike: a
// turn is shown only when its speaker, text, number and conversation read; an optional member that
// does not read is null. What did not read is named.
import type { ConversationTurn } from '../shell/generated/commands';
import { failureSaid, readWhole, unreadableText } from '../shell/readers';

export interface ReadTurn {
  turn: ConversationTurn | null;
  /** Each member that did not read, in plain words. */
  problems: string[];
  /** The error the backend said in place of a turn, when it said one. */
  said: string | null;
}

export function readTurn(value: unknown): ReadTurn {
  const { value: turn, unreadable } = readWhole('ConversationTurn', value);
  const raw = typeof value === 'object' && value !== null ? (value as { error?: unknown }).error : undefined;
  const said = failureSaid(value) ?? (typeof raw === 'string' && raw.trim() !== '' ? raw : null);
  return { turn, problems: unreadable.map(unreadableText), said };
}
