// The shapes of a group conversation as the group chat keeps it: the shown messages, the tool
// cards and the per-velm pipelines that hold a prefetched turn. The backend's turns are the
// generated ConversationTurn.
import type { ConversationTurn } from '../../shell/generated/commands';
import { readTurn, unreadOfAnswer, UnreadableTurn } from '../../common/conversationTurn';
import type { Failure } from '../../common/failure';
import type { MissedCount } from '../../shell/missedEvents';

export interface GroupMessage {
  id: string;
  speakerId: string;
  speakerName: string;
  content: string;
  timestamp: Date;
  turnNumber: number;
  isUser: boolean;
  /** A reply that came but could not be read: told in its place, with what did not read. */
  unreadable?: Failure;
  /** Updates (tool events) of this turn that the page missed: told with its cards. */
  missedUpdates?: MissedCount;
}

export interface GroupToolCall {
  action_type: string;
  /** Identifies the call: two entries with the same timestamp are one call. */
  timestamp: number;
  speakerId: string;
  status: string;
  input: unknown;
  result: unknown;
  /** The message of the turn the card belongs to; absent until that turn is shown. */
  messageId?: string;
}

export type PipelineStatus = 'idle' | 'processing' | 'generating_tts' | 'ready';

export interface SpeakerPipeline {
  velmId: string;
  velmName: string;
  status: PipelineStatus;
  pendingResponse: ConversationTurn | null;
  prefetchedAudio: string | null;
}

export type StageKind = 'idle' | 'processing' | 'generating_tts' | 'playing';

export interface Stage {
  kind: StageKind;
  speakerId?: string;
  speakerName?: string;
}

export interface GroupState {
  conversationId: string | null;
  messages: GroupMessage[];
  active: boolean;
  paused: boolean;
  busy: boolean;
  stage: Stage;
  error: string | null;
  nextSpeaker: string | null;
  pipelines: SpeakerPipeline[];
  typingMessageId: string | null;
  toolCalls: GroupToolCall[];
  /** Updates missed while no turn had come yet: told at the end, then with the next turn shown. */
  pendingMissed?: MissedCount;
}

export const INITIAL_GROUP_STATE: GroupState = {
  conversationId: null,
  messages: [],
  active: false,
  paused: false,
  busy: false,
  stage: { kind: 'idle' },
  error: null,
  nextSpeaker: null,
  pipelines: [],
  typingMessageId: null,
  toolCalls: [],
};

/** A turn's message id: its conversation and its number. */
export const turnMessageId = (turn: ConversationTurn) => `${turn.conversation_id}-${turn.turn_number}`;

/**
 * A reply that holds a turn (null, false, 0 and "" end the conversation): the turn as its one
 * reader reads it, or null at the end. A reply that holds no whole turn throws its failure: the
 * backend's error when it gave one, else what did not read.
 */
export function asTurn(reply: unknown): ConversationTurn | null {
  if (!reply || typeof reply !== 'object') return null;
  const { turn, problems, said } = readTurn(reply);
  if (problems.length > 0) console.warn('[GroupChat] Part of a turn could not be read:', problems.join('; '));
  if (turn) return turn;
  if ((reply as { success?: unknown }).success === false) throw new Error(said ?? 'the backend reported a failure');
  if (said) throw new Error(said);
  // What the answer's reader named carries the values that came; the turn read here, what is left of them.
  const named = unreadOfAnswer(reply);
  const why = named.length > 0 ? named : problems;
  throw why.length > 0 ? new UnreadableTurn(why) : new Error('the reply holds no turn');
}
