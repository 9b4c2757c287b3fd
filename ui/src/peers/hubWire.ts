// What travels to and from the conversation hub: the block a turn is posted as, the socket's
// messages, the bounded reading of a socket text, and the identifier check of a session id.
import type { ConversationTurn } from '../common/conversationTurn';

/** A block of a session as it is posted; the hub relays it with its creator's name and its number. */
export interface HubBlock {
  session_id: string;
  creator_commitment: string;
  block_type: string;
  content: { role?: string; content?: string } & Record<string, unknown>;
  content_hash: string;
  creator_signature: string;
  timestamp: number;
  creator_name?: string;
  block_number?: number;
  [key: string]: unknown;
}

export type HubMessage =
  | { type: 'auth_success' }
  | { type: 'auth_failed'; error?: string }
  | { type: 'new_block' | 'block_finalized'; block: HubBlock }
  | { type: string; [key: string]: unknown };

/** The longest socket text read, and the deepest nesting in it. */
export const MAX_MESSAGE_CHARS = 4 * 1024 * 1024;
export const MAX_DEPTH = 128;

/**
 * Reads one socket text as a JSON object, in linear time: a text over the size bound, nested deeper
 * than the bound, not JSON, or not an object fails with a clear text.
 */
export function readHubMessage(text: string): { message: HubMessage } | { error: string } {
  if (text.length > MAX_MESSAGE_CHARS) return { error: `message of ${text.length} characters is over the limit` };
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) inString = true;
    else if (c === 0x7b || c === 0x5b) {
      if (++depth > MAX_DEPTH) return { error: `nested deeper than ${MAX_DEPTH} levels` };
    } else if (c === 0x7d || c === 0x5d) depth--;
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { error: String(e) };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { error: 'not a JSON object' };
  return { message: value as HubMessage };
}

/** The block of a turn, keys in the hub's order; creatorCommitment names the speaking velm. */
export function blockOfTurn(sessionId: string, creatorCommitment: string, turn: ConversationTurn, nowMs: number): HubBlock {
  const t = typeof turn.timestamp === 'number' && Number.isFinite(turn.timestamp) ? Math.floor(turn.timestamp) : 0;
  return {
    session_id: sessionId,
    creator_commitment: creatorCommitment,
    block_type: 'MESSAGE',
    content: { role: 'assistant', content: turn.message },
    content_hash: '',
    creator_signature: '',
    timestamp: t > 0 ? t : Math.floor(nowMs / 1000),
  };
}

/**
 * The shell's identifier check: the failure text for a value that is empty, holds "..", "/" or
 * "\", a control character, or more than 256 bytes; null when it passes.
 */
export function identifierProblem(name: string, value: string): string | null {
  if (value === '') return `${name} cannot be empty`;
  if (value.includes('..') || value.includes('/') || value.includes('\\')) {
    return `${name} contains invalid characters (path traversal attempt)`;
  }
  for (const ch of value) {
    const c = ch.codePointAt(0) ?? 0;
    if (c < 32 || (c >= 127 && c <= 159)) return `${name} contains invalid control characters`;
  }
  if (new TextEncoder().encode(value).length > 256) return `${name} is too long (max 256 characters)`;
  return null;
}
