// Broadcasting a signed transaction: the Electrum-protocol servers in their order (JSON-RPC 2.0
// over WebSocket), then the block explorer's REST push endpoint. Each route tells how it failed:
// it never reached the server (nothing was handed over), it handed the transaction over and got
// no answer (it may be on the network), or the server refused it with its reason. A server that
// already knows the transaction has it: that is a success, with the transaction's own id.
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { errorText } from '../shell/bridge';
import { PUSH_PATH, checkServiceUrl, walletSettings } from './walletSettings';

export interface BroadcastRoutes {
  electrumServers: string[];
  explorerBase: string;
  /** The one timer of a server's whole exchange. */
  timeoutMs?: number;
}

export interface BroadcastDeps {
  WebSocket?: typeof WebSocket;
  fetch?: typeof fetch;
}

export const ELECTRUM_TIMEOUT_MS = 15_000;

/** How a route's broadcast failed: nothing handed over; handed over and no answer; refused. */
export type BroadcastOutcome = 'not-handed-over' | 'no-answer' | 'refused';

export class RouteFailure extends Error {
  constructor(
    message: string,
    readonly outcome: BroadcastOutcome,
  ) {
    super(message);
    this.name = 'RouteFailure';
  }
}

/** The id of a signed transaction: its double SHA-256, in the order explorers show it. */
export function transactionId(hex: string): string {
  return bytesToHex(sha256(sha256(hexToBytes(hex))).reverse());
}

// A server's words for a transaction it has already: in its mempool or in a block.
const ALREADY_KNOWN = /already known|txn-already-known|txn-already-in-mempool|already in (the )?(mempool|block ?chain)|transaction already exists/i;
export const saysAlreadyKnown = (reason: string) => ALREADY_KNOWN.test(reason);

// Refusals that do not prove the transaction is not on the network: its coins are spent or gone,
// which the transaction itself, confirmed already, would also cause.
const MAYBE_ITSELF = /missingorspent|missing inputs|inputs-missing|inputs missing|spent/i;
/** A server's refusal that says the very transaction is not taken (the spend is not on the network). */
export const definiteRefusal = (reason: string) => !MAYBE_ITSELF.test(reason) && !saysAlreadyKnown(reason);

/** Sends the hex to one Electrum server; resolves with the transaction id. */
export function broadcastViaElectrumServer(
  hex: string,
  server: string,
  timeoutMs = ELECTRUM_TIMEOUT_MS,
  deps: BroadcastDeps = {},
): Promise<string> {
  const Socket = deps.WebSocket ?? globalThis.WebSocket;
  return new Promise<string>((resolve, reject) => {
    let socket: WebSocket;
    let settled = false;
    // Set the moment the broadcast request is written on the socket: from then on it may be on the network.
    let handedOver = false;
    // eslint-disable-next-line prefer-const -- finish reads it and may run before the timer is set
    let timer: ReturnType<typeof setTimeout> | undefined;
    const close = () => {
      try {
        socket.close();
      } catch {
        // already closed
      }
    };
    const finish = (error: Error | null, txid?: string) => {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      if (error) reject(error);
      else resolve(txid as string);
    };
    // A failure without the server's word: what it means depends on whether the request was written.
    const lost = (before: string, after: string) =>
      finish(handedOver ? new RouteFailure(after, 'no-answer') : new RouteFailure(before, 'not-handed-over'));
    try {
      checkServiceUrl(server, 'wss:');
      socket = new Socket(server);
    } catch {
      finish(new RouteFailure(`WebSocket error connecting to ${server}`, 'not-handed-over'));
      return;
    }
    timer = setTimeout(() => {
      close();
      lost(`Timeout connecting to ${server}`, `No answer from ${server} within ${Math.round(timeoutMs / 1000)} s after it was handed the transaction`);
    }, timeoutMs);
    socket.onopen = () => {
      socket.send(JSON.stringify({ jsonrpc: '2.0', method: 'server.version', params: ['Velms', '1.4'], id: 1 }));
    };
    socket.onmessage = (event: MessageEvent) => {
      let reply: { id?: unknown; error?: unknown; result?: unknown };
      try {
        reply = JSON.parse(String(event.data));
      } catch {
        close();
        lost(`Invalid response from ${server}`, `Invalid response from ${server} after it was handed the transaction`);
        return;
      }
      if (reply?.id === 1) {
        if (settled) return;
        handedOver = true;
        socket.send(JSON.stringify({ jsonrpc: '2.0', method: 'blockchain.transaction.broadcast', params: [hex], id: 2 }));
        return;
      }
      if (reply?.id !== 2) return;
      close();
      if (reply.error !== undefined && reply.error !== null) {
        const e = reply.error as { message?: unknown };
        const reason = typeof e === 'object' && e.message !== undefined ? String(e.message) : JSON.stringify(reply.error);
        if (saysAlreadyKnown(reason)) finish(null, transactionId(hex));
        else finish(new RouteFailure(reason, 'refused'));
        return;
      }
      if (typeof reply.result === 'string' && reply.result.length === 64) {
        finish(null, reply.result);
        return;
      }
      // An answer that is no transaction id says neither yes nor no.
      finish(new RouteFailure(typeof reply.result === 'string' ? reply.result : JSON.stringify(reply.result), 'no-answer'));
    };
    socket.onerror = () => lost(`WebSocket error connecting to ${server}`, `WebSocket error from ${server} after it was handed the transaction`);
    socket.onclose = () => lost(`Connection to ${server} closed before the transaction was handed over`, `${server} closed the connection after it was handed the transaction, without an answer`);
  });
}

/** A fetch that gives up after `ms` (its abort is a failure like any other). */
async function timedFetch(doFetch: typeof fetch, url: string, init: RequestInit, ms: number): Promise<Response> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), ms);
  try {
    return await doFetch(url, { ...init, signal: abort.signal });
  } finally {
    clearTimeout(timer);
  }
}

interface PushReply {
  data?: { transaction_hash?: unknown };
  context?: { error?: unknown };
  error?: unknown;
}

async function pushViaRest(hex: string, base: string, timeoutMs: number, deps: BroadcastDeps): Promise<string> {
  const doFetch = deps.fetch ?? globalThis.fetch;
  const url = base.replace(/\/+$/, '') + PUSH_PATH;
  try {
    checkServiceUrl(base, 'https:');
    // Whether the explorer can be reached at all, before anything is handed to it: a post whose
    // connection fails cannot tell whether the transaction got through.
    await timedFetch(doFetch, url, { method: 'HEAD', mode: 'no-cors' }, timeoutMs);
  } catch (error) {
    throw new RouteFailure(`Could not connect to ${base}: ${errorText(error)}`, 'not-handed-over');
  }
  let response: Response;
  let body: PushReply | null;
  try {
    response = await timedFetch(
      doFetch,
      url,
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ data: hex }) },
      timeoutMs,
    );
  } catch (error) {
    throw new RouteFailure(`${base} was handed the transaction and gave no answer (${errorText(error)})`, 'no-answer');
  }
  try {
    body = (await response.json()) as PushReply | null;
  } catch {
    body = null;
  }
  const txid = body?.data?.transaction_hash;
  if (response.ok && typeof txid === 'string' && txid !== '') return txid;
  const why = body?.context?.error ?? body?.error;
  if (why) {
    const reason = String(why);
    if (saysAlreadyKnown(reason)) return transactionId(hex);
    throw new RouteFailure(reason, 'refused');
  }
  throw new RouteFailure(`REST broadcast failed: ${base} answered ${response.status} without a transaction id`, 'no-answer');
}

/**
 * The routes together failed: `outcome` is the strongest truth of them (one that may have been
 * handed the transaction outweighs every refusal), `reason` the route's own text behind it.
 */
export class BroadcastError extends Error {
  constructor(
    readonly outcome: BroadcastOutcome,
    readonly reason: string,
    readonly txid: string,
  ) {
    super(reason);
    this.name = 'BroadcastError';
  }
}

export const isBroadcastError = (e: unknown): e is BroadcastError => e instanceof BroadcastError;

/** The routes the wallet's settings name. */
function settingsRoutes(): BroadcastRoutes {
  const s = walletSettings();
  return { electrumServers: s.electrumServers, explorerBase: s.explorerBase, timeoutMs: s.broadcastTimeoutMs };
}

/** Every route in turn; resolves with the first transaction id. */
export async function broadcastTransaction(
  hex: string,
  routes: BroadcastRoutes = settingsRoutes(),
  deps: BroadcastDeps = {},
): Promise<string> {
  const txid = transactionId(hex);
  const timeoutMs = routes.timeoutMs ?? ELECTRUM_TIMEOUT_MS;
  const failures: RouteFailure[] = [];
  const note = (route: string, error: unknown) => {
    const e = error instanceof RouteFailure ? error : new RouteFailure(errorText(error), 'no-answer');
    console.error(`[WC] Broadcast via ${route} failed:`, e.message);
    failures.push(e);
    return e;
  };
  const verdict = () => {
    const strongest =
      failures.find((f) => f.outcome === 'no-answer') ?? [...failures].reverse().find((f) => f.outcome === 'refused') ?? failures[failures.length - 1];
    return new BroadcastError(strongest?.outcome ?? 'not-handed-over', strongest?.message ?? 'no broadcast route is set', txid);
  };
  for (const server of routes.electrumServers) {
    try {
      return await broadcastViaElectrumServer(hex, server, timeoutMs, deps);
    } catch (error) {
      const e = note(server, error);
      // The network refused the transaction itself: no other route will take it.
      if (e.outcome === 'refused' && (e.message.includes('mandatory-script') || e.message.includes('scriptpubkey'))) throw verdict();
    }
  }
  console.log('[WC] Trying REST API fallback...');
  try {
    return await pushViaRest(hex, routes.explorerBase, timeoutMs, deps);
  } catch (error) {
    note(routes.explorerBase, error);
    throw verdict();
  }
}
