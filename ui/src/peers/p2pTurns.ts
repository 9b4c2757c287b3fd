// The values a peer conversation derives from its velms and connections for each command, the
// turns the view builds itself, and the texts of its failures.
import { errorText } from '../shell/bridge';
import { readTurn as readOneTurn } from '../common/conversationTurn';
import type { ConversationTurn, Velm } from '../shell/generated/commands';
import type { HubBlock } from './hubWire';

export interface PeerConnection {
  commitment: string;
  name: string;
  public_key?: string | null;
}

/** An attached text file, travelling with the next message. */
export interface AttachedFile {
  name: string;
  path: string;
  content: string;
  type: 'text';
}

export interface Stage {
  kind: 'idle' | 'processing' | 'generating_tts';
  velmId?: string;
  name?: string;
}

export const localVelmIds = (selected: Velm[]) => selected.map((v) => v.velm_id).join(',');

/** The selected remote commitments that are not a selected velm's, in selection order. */
export function remoteCommitments(selected: Velm[], remotes: string[]): string[] {
  const own = new Set(selected.map((v) => v.commitment).filter((c): c is string => !!c));
  return remotes.filter((c) => !own.has(c));
}

export function remoteConnectionsText(selected: Velm[], remotes: string[], connections: PeerConnection[]): string {
  return JSON.stringify(
    remoteCommitments(selected, remotes).map((commitment) => {
      const c = connections.find((x) => x.commitment === commitment);
      return { commitment, name: c?.name ?? 'Unknown', public_key: c?.public_key ?? null };
    }),
  );
}

/** The message as sent: the input, then each attached file between its markers. */
export function composeMessage(input: string, files: AttachedFile[]): string {
  if (files.length === 0) return input;
  let text = input ? `${input}\n` : '';
  for (const f of files) text += `\n\n---FILE: ${f.name}---\n${f.content}\n---END FILE---\n`;
  return text;
}

/** The user's opening message as a turn, timed `nowMs` (milliseconds since the epoch). */
export function openingTurn(userId: string, message: string, conversationId: string, nowMs: number): ConversationTurn {
  return { speaker_id: userId, speaker_name: 'You', message, voice_model: '', turn_number: 0, conversation_id: conversationId, is_final: false, timestamp: Math.floor(nowMs / 1000) };
}

/** The most turns the view keeps drawn; older ones stay with the backend only. */
export const MAX_SHOWN_TURNS = 500;

/** The history with a turn appended, cut to its last MAX_SHOWN_TURNS turns. */
export function appendTurn(history: ConversationTurn[], turn: ConversationTurn): ConversationTurn[] {
  const next = [...history, turn];
  return next.length > MAX_SHOWN_TURNS ? next.slice(next.length - MAX_SHOWN_TURNS) : next;
}

export function relayedTurn(block: HubBlock, conversationId: string): ConversationTurn {
  const text = block.content && typeof block.content.content === 'string' ? block.content.content : '';
  return {
    speaker_id: block.creator_commitment,
    speaker_name: typeof block.creator_name === 'string' && block.creator_name ? block.creator_name : 'Remote',
    message: text,
    voice_model: '',
    turn_number: typeof block.block_number === 'number' ? block.block_number : 0,
    conversation_id: conversationId,
    is_final: true,
    timestamp: block.timestamp,
  };
}

export const turnKey = (t: ConversationTurn) => `${t.conversation_id}-${t.turn_number}`;

/** The user's velm that speaks a turn: by id among the selected, by id or commitment, by name. */
export function speakerOf(turn: ConversationTurn, selected: Velm[], all: Velm[]): Velm | undefined {
  return (
    selected.find((v) => v.velm_id === turn.speaker_id) ??
    all.find((v) => v.velm_id === turn.speaker_id || (!!v.commitment && v.commitment === turn.speaker_id)) ??
    all.find((v) => v.name === turn.speaker_name)
  );
}

/** A failure as the view shows it: its own failures as "Error: …", a command's as its text. */
export function failureText(error: unknown): string {
  return error instanceof Error ? `Error: ${error.message}` : errorText(error);
}

/** A turn of a reply, by the one reading of a turn (common/conversationTurn). */
export function readTurn(value: unknown): { turn: ConversationTurn | null; problems: string[] } {
  const { turn, problems } = readOneTurn(value);
  return { turn, problems };
}
