// The client of the conversation hub for one peer session: one socket, authenticated with the
// owning velm's commitment, over which the hub relays the session's blocks; and posting, through
// which each turn of the user's velms is published as a block. A dropped socket is opened again
// after a growing pause (1 s doubling up to 30 s); closing the client, or connecting it to another
// session, ends that. Only blocks whose creator is one of the session's remote participants reach
// the block handler, each block only once and at most RELAY_PER_SECOND of them a second. Every
// wait on the hub ends: a post after POST_TIMEOUT_MS, an unanswered authentication after
// AUTH_TIMEOUT_MS; the pause goes back to 1 s only once a socket has stayed authenticated for
// STABLE_MS, and after MAX_RETRIES failed reopenings in a row the client gives up until
// reconnect() is called.
import { sha256 } from '@noble/hashes/sha2.js';
import type { ConversationTurn } from '../common/conversationTurn';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import { developmentRetryMs, postUrl, socketUrl } from './hubSettings';
import { blockOfTurn, identifierProblem, readHubMessage } from './hubWire';
import type { HubBlock, HubMessage } from './hubWire';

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

export type TimerPurpose = 'reopen' | 'stable' | 'auth' | 'post';

export interface HubDeps {
  WebSocket: typeof globalThis.WebSocket;
  fetch: typeof globalThis.fetch;
  /** `purpose` names what the pause is for, so that a test clock can tell them apart. */
  setTimeout: (fn: () => void, ms: number, purpose: TimerPurpose) => unknown;
  clearTimeout: (handle: unknown) => void;
  now: () => number;
  log: (...args: unknown[]) => void;
}

export const FIRST_RETRY_MS = 1000;
export const MAX_RETRY_MS = 30_000;
/** How long a socket must stay authenticated before the pause goes back to its first value. */
export const STABLE_MS = 30_000;
/** Failed reopenings in a row after which the client stops trying. */
export const MAX_RETRIES = 10;
/** The longest a post, or the hub's answer to "auth", is waited for. */
export const POST_TIMEOUT_MS = 30_000;
export const AUTH_TIMEOUT_MS = 30_000;
/** The most relayed blocks taken per second; the rest of a burst is dropped. */
export const RELAY_PER_SECOND = 20;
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
  private retries = 0;
  private stableTimer: unknown = null;
  private authTimer: unknown = null;
  private stopped = false;
  private refused = false;
  private relayWindowStart = -Infinity;
  private relayTaken = 0;
  private lastDropAt = -Infinity;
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

  /** True once the client stopped reopening the socket after too many failures in a row. */
  get gaveUp(): boolean {
    return this.stopped;
  }

  /** The session the client belongs to, or null. */
  get session(): string | null {
    return this.sessionId;
  }

  /** Called whenever `connected` or `gaveUp` changes; returns the unsubscribe function. */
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
    if (this.sessionId !== sessionId) {
      // The relay bound is per session.
      this.relayWindowStart = -Infinity;
      this.relayTaken = 0;
      this.lastDropAt = -Infinity;
    }
    this.sessionId = sessionId;
    this.options = { commitment: options.commitment, remoteParticipants: [...options.remoteParticipants] };
    this.open();
  }

  /** Closes the socket and stops reopening it; posting needs the session id only and stays possible. */
  close(): void {
    this.clearTimer('retryTimer');
    this.clearTimer('stableTimer');
    this.clearTimer('authTimer');
    this.retryMs = FIRST_RETRY_MS;
    this.retries = 0;
    this.drop(this.socket);
    this.socket = null;
    this.setAuthed(false);
    this.setStopped(false);
  }

  /** Opens the current session's socket again with a fresh count of attempts (after giving up). */
  reconnect(): void {
    const sessionId = this.sessionId;
    if (!sessionId) return;
    this.close();
    this.sessionId = sessionId;
    this.open();
  }

  /**
   * Posts a turn of one of the user's velms as a block; creatorCommitment is that velm's
   * commitment. Never fails towards its caller: the outcome says whether the hub took it (a 2xx
   * answer). The answer's body is not read.
   */
  async post(turn: ConversationTurn, creatorCommitment: string): Promise<PostOutcome> {
    const sessionId = this.sessionId;
    if (!sessionId) return { delivered: false, error: 'No hub session' };
    if (!creatorCommitment) {
      const error = 'The speaking velm has no commitment';
      this.deps.log('Failed to submit block to hub:', error);
      return { delivered: false, error };
    }
    const block = blockOfTurn(sessionId, creatorCommitment, turn, this.deps.now());
    const abort = new AbortController();
    let timer: unknown = null;
    const timedOut = new Promise<never>((_, fail) => {
      timer = this.deps.setTimeout(() => {
        const error = new Error(`The hub did not answer within ${POST_TIMEOUT_MS / 1000} s`);
        abort.abort(error);
        fail(error);
      }, POST_TIMEOUT_MS, 'post');
    });
    try {
      const request = this.deps.fetch(postUrl(sessionId), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(block),
        signal: abort.signal,
      });
      // A fetch that ignores the signal still ends for its caller at the bound.
      request.catch(() => undefined);
      const res = await Promise.race([request, timedOut]);
      void res.body?.cancel().catch(() => undefined);
      if (res.status >= 200 && res.status < 300) return { delivered: true, status: res.status };
      this.deps.log('Hub refused block:', res.status);
      return { delivered: false, status: res.status, error: `The hub answered ${res.status}` };
    } catch (e) {
      const error = abort.signal.aborted && abort.signal.reason instanceof Error ? abort.signal.reason : e;
      this.deps.log('Failed to submit block to hub:', error);
      return { delivered: false, error: error instanceof Error ? error.message : String(error) };
    } finally {
      this.deps.clearTimeout(timer);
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
    this.refused = false;
    // A hub that neither opens the socket nor answers "auth" in time counts as a failed attempt.
    this.authTimer = this.deps.setTimeout(() => {
      this.authTimer = null;
      if (this.socket !== socket || this.authed || this.refused) return;
      this.deps.log('P2P WebSocket error:', 'the hub did not answer the authentication in time');
      this.socket = null;
      this.drop(socket);
      this.scheduleReopen();
    }, AUTH_TIMEOUT_MS, 'auth');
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
      this.clearTimer('authTimer');
      this.clearTimer('stableTimer');
      this.setAuthed(false);
      this.scheduleReopen();
    };
  }

  private handle(message: HubMessage): void {
    switch (message.type) {
      case 'auth_success':
        this.clearTimer('authTimer');
        if (!this.authed && this.stableTimer === null) {
          const socket = this.socket;
          this.stableTimer = this.deps.setTimeout(() => {
            this.stableTimer = null;
            if (this.socket !== socket || !this.authed) return;
            this.retryMs = FIRST_RETRY_MS;
            this.retries = 0;
          }, STABLE_MS, 'stable');
        }
        this.setAuthed(true);
        this.handlers.onMessage?.(message);
        return;
      case 'auth_failed':
        this.refused = true;
        this.clearTimer('authTimer');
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
        // Over the bound nothing more is spent on a block, not even its digest.
        if (!this.relayRoom()) return;
        const hash = blockHash(b);
        if (this.seen.has(hash)) return;
        this.relayTaken++;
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

  /** Whether one more relayed block fits this second; the first block dropped after a quiet spell is logged. */
  private relayRoom(): boolean {
    const now = this.deps.now();
    if (now - this.relayWindowStart >= 1000) {
      this.relayWindowStart = now;
      this.relayTaken = 0;
    }
    if (this.relayTaken < RELAY_PER_SECOND) return true;
    if (now - this.lastDropAt >= 1000) {
      this.deps.log(`Hub relayed more than ${RELAY_PER_SECOND} blocks a second; dropping the rest of the burst`);
    }
    this.lastDropAt = now;
    return false;
  }

  private scheduleReopen(): void {
    if (!this.sessionId || this.retryTimer !== null || this.stopped) return;
    if (this.retries >= MAX_RETRIES) {
      this.deps.log('P2P WebSocket: giving up after', MAX_RETRIES, 'failed attempts in a row');
      this.setStopped(true);
      return;
    }
    this.retries++;
    const wait = developmentRetryMs() ?? this.retryMs;
    this.retryMs = Math.min(this.retryMs * 2, MAX_RETRY_MS);
    this.retryTimer = this.deps.setTimeout(() => {
      this.retryTimer = null;
      this.open();
    }, wait, 'reopen');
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

  private clearTimer(which: 'retryTimer' | 'stableTimer' | 'authTimer'): void {
    if (this[which] !== null) this.deps.clearTimeout(this[which]);
    this[which] = null;
  }

  private setStopped(value: boolean): void {
    if (this.stopped === value) return;
    this.stopped = value;
    for (const l of this.listeners) l();
  }

  private setAuthed(value: boolean): void {
    if (this.authed === value) return;
    this.authed = value;
    for (const l of this.listeners) l();
  }
}
