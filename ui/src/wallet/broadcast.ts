// Broadcasting a signed transaction: the Electrum-protocol servers in their order (JSON-RPC 2.0
// over WebSocket), then the block explorer's REST push endpoint. Each route's answer is kept as it
// came (never reached, handed over and silent, the server's words with its status, an id), and one
// verdict reads them all with one table of the node's rejections: only those words, from a server
// that was handed the transaction, prove it was not taken; anything else after the hand-over may
// have sent it. A server that already knows the transaction has it: that is a success. A success
// is an answer to the request written that names the transaction's own id (or knows it already),
// with no refusal beside it; a wallet that broadcasts itself is judged by the same verdict.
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

/**
 * What became of the transaction by a route's answer, or by all the routes' answers together:
 * nothing handed over; handed over and no answer; handed over and an answer that does not say it
 * was refused (a server error, a relay's failure, a rate limit, words not known as a refusal);
 * refused, in words that prove that very transaction was not taken.
 */
export type BroadcastOutcome = 'not-handed-over' | 'no-answer' | 'unclear' | 'refused';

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

/**
 * Words that never prove a refusal, checked first: coins spent or gone (which the transaction
 * itself, taken already, also causes), and a relay's own failure between the server and its node.
 */
const NEVER_A_REFUSAL = /missingorspent|missing inputs|inputs-missing|inputs missing|spent|conflict|daemon error|timed? ?out|timeout|upstream|unavailable|try again|rate.?limit|too many requests|overload|busy/i;

/**
 * The node's own rejections of a transaction itself: a refusal in one of these words proves that
 * this very transaction was not taken. Where `stops`, no other server takes it either (its scripts
 * fail), so no further route is tried.
 */
const NODE_REJECTIONS: ReadonlyArray<{ what: string; words: RegExp; stops?: true }> = [
  { what: 'fee too low', words: /min relay fee not met|mempool min fee not met|insufficient fee|insufficient priority|fee too low|fee-too-low/i },
  { what: 'fee too high', words: /absurdly-high-fee|absurdly high fee|max-fee-exceeded/i },
  { what: 'dust', words: /\bdust\b/i },
  { what: 'script or signature failure', words: /mandatory-script-verify-flag|scriptpubkey|signature must|invalid signature|sig-count|bad-txns-.*sigops/i, stops: true },
  { what: 'non-standard', words: /non-?standard|scriptsig-not-pushonly|scriptsig-size|bare-multisig|multi-op-return|oversize-op-return/i },
  { what: 'malformed', words: /tx decode failed|decode failed|malformed|invalid transaction|bad-txns-(vin-empty|vout-empty|vout-negative|vout-toolarge|txouttotal-toolarge|inputs-duplicate|in-belowout|inputvalues-outofrange|prevout-null)/i },
  { what: 'too large or too small', words: /tx-size|too large|too big|oversize|undersize/i },
  { what: 'not final', words: /non-final|nonfinal|non-bip68-final/i },
  { what: 'premature coinbase spend', words: /premature-spend-of-coinbase/i },
  { what: 'too long a chain of unconfirmed parents', words: /too-long-mempool-chain/i },
];

/**
 * A route's answer as it came: nothing written to the server; written and no answer (or none that
 * could be read); the server's error in its words (with the HTTP status of a REST answer); an id.
 */
export type RouteAnswer =
  | { kind: 'unreached'; text: string }
  | { kind: 'silent'; text: string }
  /** `withResult`: the answer carried a result (an id) beside its error. */
  | { kind: 'error'; reason: string; status?: number; withResult?: boolean }
  | { kind: 'txid'; id: string };

/** The verdict of the routes' answers so far. */
export type BroadcastVerdict =
  | { kind: 'taken'; txid: string; note: string | null }
  | { kind: 'failed'; outcome: BroadcastOutcome; reason: string; stops: boolean };

// Statuses of a REST answer that are the server's or a relay's own trouble, not a word about the transaction.
const notAboutTheTransaction = (status: number) => status < 400 || status >= 500 || status === 408 || status === 429;

// Transaction ids named within a server's words.
const NAMED_IDS = /\b[0-9a-f]{64}\b/gi;

/**
 * One answer's verdict, for the transaction of id `own` (empty: not known, as of a wallet that
 * broadcast it itself, whose words then never prove it taken, nor refused when they name one).
 */
function readAnswer(own: string, a: RouteAnswer): BroadcastVerdict {
  const unclear = (reason: string): BroadcastVerdict => ({ kind: 'failed', outcome: 'unclear', reason, stops: false });
  switch (a.kind) {
    case 'txid': {
      const id = a.id.toLowerCase();
      if (own !== '' && id === own) return { kind: 'taken', txid: own, note: null };
      // Another id, or an answer that is no transaction id, says neither yes nor no.
      if (/^[0-9a-f]{64}$/.test(id)) return unclear(`the server answered with the id ${id}, not the transaction's own`);
      return unclear(a.id || 'an empty answer');
    }
    case 'unreached':
      return { kind: 'failed', outcome: 'not-handed-over', reason: a.text, stops: false };
    case 'silent':
      return { kind: 'failed', outcome: 'no-answer', reason: a.text, stops: false };
    case 'error': {
      // An error that came with a result says two things at once: neither is believed.
      if (a.withResult) return unclear(a.reason);
      // Words about another transaction say nothing of this one.
      const named = a.reason.match(NAMED_IDS) ?? [];
      if (named.some((id) => id.toLowerCase() !== own)) return unclear(a.reason);
      if (saysAlreadyKnown(a.reason)) return own !== '' ? { kind: 'taken', txid: own, note: null } : unclear(a.reason);
      const rejection = NEVER_A_REFUSAL.test(a.reason) ? undefined : NODE_REJECTIONS.find((r) => r.words.test(a.reason));
      if (!rejection || (a.status !== undefined && notAboutTheTransaction(a.status))) return unclear(a.reason);
      return { kind: 'failed', outcome: 'refused', reason: a.reason, stops: rejection.stops === true };
    }
  }
}

/**
 * The verdict of the words of a wallet asked to broadcast the transaction itself that failed (its
 * user's own refusal excepted): the wallet counts as a server that was handed the transaction,
 * whose id is not known.
 */
export function walletBroadcastVerdict(reason: string): Extract<BroadcastVerdict, { kind: 'failed' }> {
  const v = readAnswer('', { kind: 'error', reason });
  return v.kind === 'failed' ? v : { kind: 'failed', outcome: 'unclear', reason, stops: false };
}

/**
 * The one verdict of a broadcast from every route's answer, in the order they came: the first
 * answer that names the transaction's own id (or knows it already) is a success; otherwise any
 * answer that leaves the transaction maybe on the network outweighs any refusal, in any order, and
 * "not handed over" holds only when no server was handed it.
 */
export function broadcastVerdict(hex: string, answers: readonly RouteAnswer[]): BroadcastVerdict {
  const own = transactionId(hex);
  const verdicts = answers.map((a) => readAnswer(own, a));
  const taken = verdicts.find((v) => v.kind === 'taken');
  if (taken) return taken;
  const failed = verdicts as Array<Extract<BroadcastVerdict, { kind: 'failed' }>>;
  const rank: Record<BroadcastOutcome, number> = { 'no-answer': 3, unclear: 3, refused: 2, 'not-handed-over': 1 };
  let strongest: Extract<BroadcastVerdict, { kind: 'failed' }> | undefined;
  for (const v of failed) if (!strongest || rank[v.outcome] >= rank[strongest.outcome]) strongest = v;
  if (!strongest) return { kind: 'failed', outcome: 'not-handed-over', reason: 'no broadcast route is set', stops: false };
  // Only a refusal that every server would give ends the broadcast early.
  return { ...strongest, stops: strongest.outcome === 'refused' && failed.some((v) => v.stops) };
}

/** One Electrum server's answer to the broadcast of the hex. */
function electrumAnswer(hex: string, server: string, timeoutMs: number, deps: BroadcastDeps): Promise<RouteAnswer> {
  const Socket = deps.WebSocket ?? globalThis.WebSocket;
  return new Promise<RouteAnswer>((resolve) => {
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
    const finish = (answer: RouteAnswer) => {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      resolve(answer);
    };
    // A failure without the server's word: what it means depends on whether the request was written.
    const lost = (before: string, after: string) => finish(handedOver ? { kind: 'silent', text: after } : { kind: 'unreached', text: before });
    try {
      checkServiceUrl(server, 'wss:');
      socket = new Socket(server);
    } catch {
      finish({ kind: 'unreached', text: `WebSocket error connecting to ${server}` });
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
      if (!handedOver) {
        // No answer to a request that was never written: nothing was handed over.
        finish({ kind: 'unreached', text: `${server} answered a broadcast before it was handed the transaction` });
        return;
      }
      if (reply.error !== undefined && reply.error !== null) {
        const e = reply.error as { message?: unknown };
        const withResult = reply.result !== undefined && reply.result !== null;
        finish({ kind: 'error', reason: typeof e === 'object' && e.message !== undefined ? String(e.message) : JSON.stringify(reply.error), withResult });
        return;
      }
      finish({ kind: 'txid', id: typeof reply.result === 'string' ? reply.result : JSON.stringify(reply.result) ?? '' });
    };
    socket.onerror = () => lost(`WebSocket error connecting to ${server}`, `WebSocket error from ${server} after it was handed the transaction`);
    socket.onclose = () => lost(`Connection to ${server} closed before the transaction was handed over`, `${server} closed the connection after it was handed the transaction, without an answer`);
  });
}

/** The one answer's verdict: the transaction's id, or its failure. */
function single(hex: string, answer: RouteAnswer): string {
  const v = broadcastVerdict(hex, [answer]);
  if (v.kind === 'taken') return v.txid;
  throw new RouteFailure(v.reason, v.outcome);
}

/** Sends the hex to one Electrum server; resolves with the transaction's id. */
export async function broadcastViaElectrumServer(
  hex: string,
  server: string,
  timeoutMs = ELECTRUM_TIMEOUT_MS,
  deps: BroadcastDeps = {},
): Promise<string> {
  return single(hex, await electrumAnswer(hex, server, timeoutMs, deps));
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

const JSON_HEADERS = { 'Content-Type': 'application/json' };

// A browser's words for a cross-origin request refused at its preflight, before the request itself
// is made: only a preflight is checked for its methods and headers. (A refused origin may be the
// answer's, after the post: those words prove nothing.)
const PREFLIGHT_REFUSED = /preflight|not allowed by Access-Control-Allow-(Headers|Methods)/i;

/** The explorer's answer to the push of the hex. */
async function restAnswer(hex: string, base: string, timeoutMs: number, deps: BroadcastDeps): Promise<RouteAnswer> {
  const doFetch = deps.fetch ?? globalThis.fetch;
  const url = base.replace(/\/+$/, '') + PUSH_PATH;
  try {
    checkServiceUrl(base, 'https:');
    // Before anything is handed over: whether the explorer can be reached and lets this page send
    // and read its requests. The same header as the post's asks the same permission (a refused
    // permission fails here, and the post is never made); a post whose connection fails cannot
    // tell whether the transaction got through.
    await timedFetch(doFetch, url, { method: 'HEAD', headers: JSON_HEADERS }, timeoutMs);
  } catch (error) {
    return { kind: 'unreached', text: `Could not connect to ${base}: ${errorText(error)}` };
  }
  let response: Response;
  try {
    response = await timedFetch(doFetch, url, { method: 'POST', headers: JSON_HEADERS, body: JSON.stringify({ data: hex }) }, timeoutMs);
  } catch (error) {
    const why = errorText(error);
    // The post's own preflight refused (each request may ask again): the post was never made.
    if (PREFLIGHT_REFUSED.test(why)) return { kind: 'unreached', text: `${base} refused this page's post before it was made (${why})` };
    return { kind: 'silent', text: `${base} was handed the transaction and gave no answer (${why})` };
  }
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    return { kind: 'silent', text: `${base} was handed the transaction and its answer was lost (${errorText(error)})` };
  }
  let body: PushReply | null;
  try {
    body = JSON.parse(text) as PushReply | null;
  } catch {
    body = null;
  }
  const txid = body?.data?.transaction_hash;
  const hasId = typeof txid === 'string' && txid !== '';
  const why = body?.context?.error ?? body?.error;
  if (response.ok && hasId && !why) return { kind: 'txid', id: txid };
  const words = why ? String(why) : text.trim().slice(0, 200);
  return {
    kind: 'error',
    status: response.status,
    reason: words || `REST broadcast failed: ${base} answered ${response.status} without a transaction id`,
    withResult: hasId,
  };
}

/**
 * The routes together failed: `outcome` is the verdict of all their answers, `reason` the route's
 * own text behind it.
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

/** Every route in turn; resolves with the transaction's own id once one took it. */
export async function broadcastTransaction(
  hex: string,
  routes: BroadcastRoutes = settingsRoutes(),
  deps: BroadcastDeps = {},
): Promise<string> {
  const txid = transactionId(hex);
  const timeoutMs = routes.timeoutMs ?? ELECTRUM_TIMEOUT_MS;
  const answers: RouteAnswer[] = [];
  // Each answer joins the verdict; a success ends the broadcast, a refusal no server would take too.
  const judge = (route: string, answer: RouteAnswer): string | null => {
    answers.push(answer);
    const v = broadcastVerdict(hex, answers);
    if (v.kind === 'taken') {
      if (v.note) console.warn(`[WC] Broadcast via ${route}: ${v.note}; kept as ${txid}`);
      return v.txid;
    }
    console.error(`[WC] Broadcast via ${route} failed:`, answerText(answer));
    if (v.stops) throw new BroadcastError(v.outcome, v.reason, txid);
    return null;
  };
  const guarded = async (run: () => Promise<RouteAnswer>): Promise<RouteAnswer> => {
    try {
      return await run();
    } catch (error) {
      // A failure of this code after the hand-over may have begun.
      return { kind: 'silent', text: errorText(error) };
    }
  };
  for (const server of routes.electrumServers) {
    const taken = judge(server, await guarded(() => electrumAnswer(hex, server, timeoutMs, deps)));
    if (taken) return taken;
  }
  console.log('[WC] Trying REST API fallback...');
  const taken = judge(routes.explorerBase, await guarded(() => restAnswer(hex, routes.explorerBase, timeoutMs, deps)));
  if (taken) return taken;
  const v = broadcastVerdict(hex, answers);
  if (v.kind === 'taken') return v.txid;
  throw new BroadcastError(v.outcome, v.reason, txid);
}

/** The route's own words of its answer, for the log. */
function answerText(answer: RouteAnswer): string {
  switch (answer.kind) {
    case 'txid':
      return answer.id;
    case 'error':
      return answer.reason;
    default:
      return answer.text;
  }
}
