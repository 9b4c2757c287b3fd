// The shapes of a group conversation as the group chat keeps it: the shown messages, the tool
// cards and the per-velm pipelines that hold a prefetched turn of the backend's.
import type { ConversationTurn } from '../../common/conversationTurn';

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

/** A reply that holds a turn (null, false, 0 and "" end the conversation). */
export function asTurn(reply: unknown): ConversationTurn | null {
  if (!reply || typeof reply !== 'object') return null;
  return reply as ConversationTurn;
}

/** The error of a reply that reports a failure instead of a turn ({success: false, error}). */
export function replyFailure(reply: unknown): string | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as { success?: unknown; error?: unknown; speaker_id?: unknown };
  if (r.success === false) return typeof r.error === 'string' && r.error ? r.error : 'the backend reported a failure';
  if (typeof r.speaker_id !== 'string') return typeof r.error === 'string' && r.error ? r.error : 'the reply holds no turn';
  return null;
}
