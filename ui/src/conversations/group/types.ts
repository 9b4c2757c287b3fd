// The shapes of a group conversation as the group chat keeps it: the shown messages, the tool
// cards and the per-velm pipelines that hold a prefetched turn. The backend's turns are the
// generated ConversationTurn.
import type { ConversationTurn } from '../../shell/generated/commands';
import { readRecord, unreadableText } from '../../shell/readers';

export interface GroupMessage {
  id: string;
  speakerId: string;
  speakerName: string;
  content: string;
  timestamp: Date;
  turnNumber: number;
  isUser: boolean;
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

/** What a turn must hold to be shown. */
const TURN_ESSENTIALS = ['speaker_id', 'speaker_name', 'message', 'turn_number', 'conversation_id'] as const;

/**
 * A reply that holds a turn (null, false, 0 and "" end the conversation), read member by member:
 * an optional member that does not read as its type is left out (and logged), never passed on
 * mistyped. A turn without its speaker, text, number or conversation is no turn to show: the
 * result then carries only what the reply says of a failure, which replyFailure reports.
 */
export function asTurn(reply: unknown): ConversationTurn | null {
  if (!reply || typeof reply !== 'object') return null;
  const raw = reply as Record<string, unknown>;
  const { value, unreadable } = readRecord('ConversationTurn', raw);
  if (unreadable.length > 0) console.warn('[GroupChat] Part of a turn could not be read:', unreadable.map(unreadableText).join('; '));
  const turn: Record<string, unknown> = { success: raw.success, error: raw.error };
  if (TURN_ESSENTIALS.some((k) => value[k] === null)) {
    const missing = unreadable.filter((u) => (TURN_ESSENTIALS as readonly string[]).includes(u.key));
    if (typeof turn.error !== 'string' || !turn.error) turn.error = missing.length > 0 ? `the turn could not be read: ${missing.map(unreadableText).join('; ')}` : undefined;
    return turn as unknown as ConversationTurn;
  }
  for (const [k, v] of Object.entries(value)) if (v !== null) turn[k] = v;
  return turn as unknown as ConversationTurn;
}

/** The error of a reply that reports a failure instead of a turn ({success: false, error}). */
export function replyFailure(reply: unknown): string | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as { success?: unknown; error?: unknown; speaker_id?: unknown };
  if (r.success === false) return typeof r.error === 'string' && r.error ? r.error : 'the backend reported a failure';
  if (typeof r.speaker_id !== 'string') return typeof r.error === 'string' && r.error ? r.error : 'the reply holds no turn';
  return null;
}
