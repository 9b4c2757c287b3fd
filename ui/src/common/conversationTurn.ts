// One turn of a conversation between velms as the backend returns it: the group chat's turns and
// the peer-to-peer conversation's alike.

/** One tool use as a turn's tool_calls or a "tool-call-event" carries it. */
export interface TurnToolCall {
  action_type: string;
  timestamp: number;
  status?: string;
  parameters?: unknown;
  result?: unknown;
  speaker_id?: string;
}

export interface ConversationTurn {
  speaker_id: string;
  speaker_name: string;
  message: string;
  voice_model?: string | null;
  turn_number: number;
  conversation_id: string;
  is_final?: boolean;
  /** Seconds since the epoch; a peer turn may come without it. */
  timestamp?: number | null;
  next_speaker_id?: string | null;
  /** The tools the speaker used during the turn (group turns). */
  tool_calls?: TurnToolCall[] | null;
}
