// The client of the conversation hub for one peer session: one socket, authenticated with the
// owning velm's commitment, over which the hub relays the session's blocks; and posting, through
// which each turn of the user's velms is published as a block. A dropped socket is opened again
// after a growing pause (1 s doubling up to 30 s, back to 1 s once authenticated); closing the
// client, or connecting it to another session, ends that. Only blocks whose creator is one of the
// session's remote participants reach the block handler, and each block only once.
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import { postUrl, socketUrl } from './hubSettings';
import { blockOfTurn, identifierProblem, readHubMessage } from './hubWire';
import type { ConversationTurn, HubBlock, HubMessage } from './hubWire';

export interface HubHandlers {
  /** A block published by a remote participant, the first time it arrives. */
  onBlock?: (block: HubBlock, type: 'new_block' | 'block_finalized') => void;
  /** Every other message read from the socket ("auth_success", "auth_failed", any other type). */
  onMessage?: (message: HubMessage) => void;
}

export interface ConnectOptions {
  /** The commitment of the session's owning velm; null when it has none. */
  commitment: string | null;
  /** The commitments of the session's remote participants: the only creators taken. */
  remoteParticipants: string[];
}

/** How a post ended: delivered only on a 2xx answer. */
export type PostOutcome =
  | { delivered: true; status: number }
  | { delivered: false; status?: number; error: string };

export interface HubDeps {
  WebSocket: typeof globalThis.WebSocket;
  fetch: typeof globalThis.fetch;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  now: () => number;
  log: (...args: unknown[]) => void;
}

export const FIRST_RETRY_MS = 1000;
export const MAX_RETRY_MS = 30_000;
/** The most block hashes kept for the only-once rule; the oldest go first. */
export const SEEN_LIMIT = 10_000;

function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    const o = value as Record<string, unknown>;
    return `{${Object.keys(o)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(o[k])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

/**
 * A block's identity: the digest of what its creator posted (session, creator, type, content,
 * time), so that its finalized copy, which the hub numbers and names, counts as the same block.
 */
export function blockHash(block: HubBlock): string {
  const posted = [block.session_id, block.creator_commitment, block.block_type, block.content, block.timestamp];
  return bytesToHex(sha256(utf8ToBytes(canonical(posted))));
}

export class HubClient {
  private socket: WebSocket | null = null;
  private sessionId: string | null = null;
  private options: ConnectOptions = { commitment: null, remoteParticipants: [] };
  private handlers: HubHandlers = {};
  private authed = false;
  private retryMs = FIRST_RETRY_MS;
  private retryTimer: unknown = null;
  private readonly seen = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private readonly deps: HubDeps;

  constructor(deps: Partial<HubDeps> = {}) {
    this.deps = {
      WebSocket: deps.WebSocket ?? globalThis.WebSocket,
      fetch: deps.fetch ?? ((...a) => globalThis.fetch(...a)),
      setTimeout: deps.setTimeout ?? ((fn, ms) => globalThis.setTimeout(fn, ms)),
      clearTimeout: deps.clearTimeout ?? ((h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>)),
      now: deps.now ?? (() => Date.now()),
      log: deps.log ?? ((...a) => console.error(...a)),
    };
  }

  /** True between "auth_success" and the socket's end. */
  get connected(): boolean {
    return this.authed;
  }

  /** The session the client belongs to, or null. */
  get session(): string | null {
    return this.sessionId;
  }

  /** Called whenever `connected` changes; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The handlers the socket calls from now on (always the most recent ones). */
  setHandlers(handlers: HubHandlers): void {
    this.handlers = handlers;
  }

  /** Replaces the remote participants whose blocks are taken. */
  setRemoteParticipants(commitments: string[]): void {
    this.options = { ...this.options, remoteParticipants: [...commitments] };
  }

  /**
   * Opens the socket of the session, closing any other first. A session id that fails the
   * identifier check opens nothing and fails with the check's text.
   */
  connect(sessionId: string, options: ConnectOptions): void {
    const problem = identifierProblem('session_id', sessionId);
    if (problem) throw new Error(problem);
    this.close();
    this.sessionId = sessionId;
    this.options = { commitment: options.commitment, remoteParticipants: [...options.remoteParticipants] };
    this.open();
  }

  /** Closes the socket and stops reopening it; posting needs the session id only and stays possible. */
  close(): void {
    if (this.retryTimer !== null) this.deps.clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.retryMs = FIRST_RETRY_MS;
    this.drop(this.socket);
    this.socket = null;
    this.setAuthed(false);
  }

  /**
   * Posts a turn of one of the user's velms as a block; creatorCommitment is that velm's
   * commitment. Never fails towards its caller: the outcome says whether the hub took it (a 2xx
   * answer). The answer's body is not read.
   */
  async post(turn: ConversationTurn, creatorCommitment: string): Promise<PostOutcome> {
    const sessionId = this.sessionId;
    if (!sessionId) return { delivered: false, error: 'No hub session' };
    if (!creatorCommitment) return { delivered: false, error: 'The speaking velm has no commitment' };
    const block = blockOfTurn(sessionId, creatorCommitment, turn, this.deps.now());
    try {
      const res = await this.deps.fetch(postUrl(sessionId), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(block),
      });
      void res.body?.cancel().catch(() => undefined);
      if (res.status >= 200 && res.status < 300) return { delivered: true, status: res.status };
      this.deps.log('Hub refused block:', res.status);
      return { delivered: false, status: res.status, error: `The hub answered ${res.status}` };
    } catch (e) {
      this.deps.log('Failed to submit block to hub:', e);
      return { delivered: false, error: e instanceof Error ? e.message : String(e) };
    }
  }

  private open(): void {
    const sessionId = this.sessionId;
    if (!sessionId) return;
    let socket: WebSocket;
    try {
      socket = new this.deps.WebSocket(socketUrl(sessionId));
    } catch (e) {
      this.deps.log('P2P WebSocket error:', e);
      this.scheduleReopen();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      socket.send(JSON.stringify({ type: 'auth', commitment: this.options.commitment, signature: '' }));
    };
    socket.onmessage = (event: MessageEvent) => {
      if (typeof event.data !== 'string') return;
      const read = readHubMessage(event.data);
      if ('error' in read) {
        this.deps.log('Failed to parse WebSocket message:', read.error);
        return;
      }
      this.handle(read.message);
    };
    socket.onerror = (event: Event) => {
      this.deps.log('P2P WebSocket error:', event);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.setAuthed(false);
      this.scheduleReopen();
    };
  }

  private handle(message: HubMessage): void {
    switch (message.type) {
      case 'auth_success':
        this.retryMs = FIRST_RETRY_MS;
        this.setAuthed(true);
        this.handlers.onMessage?.(message);
        return;
      case 'auth_failed':
        this.deps.log('P2P WebSocket auth failed:', (message as { error?: unknown }).error);
        this.handlers.onMessage?.(message);
        return;
      case 'new_block':
      case 'block_finalized': {
        const block = (message as { block?: unknown }).block;
        if (!block || typeof block !== 'object' || Array.isArray(block)) return;
        const b = block as HubBlock;
        if (typeof b.creator_commitment !== 'string') return;
        if (!this.options.remoteParticipants.includes(b.creator_commitment)) return;
        const hash = blockHash(b);
        if (this.seen.has(hash)) return;
        this.seen.add(hash);
        if (this.seen.size > SEEN_LIMIT) this.seen.delete(this.seen.values().next().value as string);
        this.handlers.onBlock?.(b, message.type);
        return;
      }
      default:
        this.handlers.onMessage?.(message);
        return;
    }
  }

  private scheduleReopen(): void {
    if (!this.sessionId || this.retryTimer !== null) return;
    const wait = this.retryMs;
    this.retryMs = Math.min(this.retryMs * 2, MAX_RETRY_MS);
    this.retryTimer = this.deps.setTimeout(() => {
      this.retryTimer = null;
      this.open();
    }, wait);
  }

  // Detaches every listener of a socket before closing it, so a socket that is gone never calls in.
  private drop(socket: WebSocket | null): void {
    if (!socket) return;
    socket.onopen = null;
    socket.onmessage = null;
    socket.onerror = null;
    socket.onclose = null;
    try {
      socket.close();
    } catch {
      // already closed
    }
  }

  private setAuthed(value: boolean): void {
    if (this.authed === value) return;
    this.authed = value;
    for (const l of this.listeners) l();
  }
}
