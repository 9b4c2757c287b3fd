// A signed transaction that no broadcast route took, and how the screens word it. Three truths:
// no server could be reached (nothing was handed over: the money has not left); a server was
// handed it and did not answer, or answered in words that do not rule the transaction itself out
// (it may have been sent: the screen names its id and where to look); a server refused that very
// transaction with its reason (never told as "no money left": it is the server's word, and the
// wallet's history tells). The routes' answers are judged once, in broadcast.ts; the diagnostics
// (validation report, the signed hex) stay under Details.
import type { Failure } from '../common/failure';
import type { BroadcastOutcome } from './broadcast';

export const BROADCAST_FAILED = 'Transaction signed but broadcast failed';
export const MAYBE_SENT = 'The transaction may have been sent';

/** Where to look whether a transaction that may have been sent went out. */
export const howToCheck = (txid: string) =>
  txid ? `look at the wallet's history or a block explorer for txid ${txid}` : "look at the wallet's history or a block explorer";

/**
 * The message is the full text with the diagnostics; `reason` is the route's own failure,
 * `outcome` what became of the transaction, `txid` its id (empty when unknown).
 */
export class BroadcastFailure extends Error {
  constructor(
    readonly reason: string,
    readonly diagnostics: string,
    readonly outcome: BroadcastOutcome = 'no-answer',
    readonly txid = '',
  ) {
    super(`${BROADCAST_FAILED}:\n${diagnostics}`);
    this.name = 'BroadcastFailure';
  }

  /** Nothing went out for sure: no server was handed it, or one refused that very transaction. */
  get notSent(): boolean {
    return this.outcome === 'not-handed-over' || this.outcome === 'refused';
  }
}

export function isBroadcastFailure(failure: unknown): failure is BroadcastFailure {
  return failure instanceof BroadcastFailure;
}

/** Whether the failure leaves a transaction that may be on the network. */
export const mayHaveBeenSent = (failure: unknown): boolean => isBroadcastFailure(failure) && !failure.notSent;

const MAX_REASON = 160;
const cut = (reason: string) => (reason.length > MAX_REASON ? `${reason.slice(0, MAX_REASON)}...` : reason || 'no reason given');

/** The plain sentence of a failed broadcast, the diagnostics under Details. */
export function broadcastFailure(failure: BroadcastFailure): Failure {
  const reason = failure.reason.trim();
  const check = howToCheck(failure.txid);
  let sentence: string;
  if (failure.outcome === 'not-handed-over') {
    sentence = `${BROADCAST_FAILED}: no broadcast server could be reached (this computer may be offline; ${cut(reason)}). No server was handed the transaction, so the money has not left the wallet.`;
  } else if (failure.outcome === 'refused') {
    sentence = `${BROADCAST_FAILED}: the server refused it (${cut(reason)}). Before sending again, ${check}.`;
  } else if (failure.outcome === 'unclear') {
    sentence = `${MAYBE_SENT}: a server was handed it and answered (${cut(reason)}), which does not say that it refused the transaction. It may be on the network; before sending again, ${check}.`;
  } else {
    sentence = `${MAYBE_SENT}: a server was handed it and gave no answer (${cut(reason)}). It may be on the network; before sending again, ${check}.`;
  }
  return { sentence, details: failure.diagnostics };
}

/** A signing whose transaction may be on the network: its id and the sentence that says so. */
export interface UnsureBroadcast {
  txid: string;
  sentence: string;
}

/** What the failure of a signing left, when its transaction may have been sent (screens of other features). */
export function broadcastUnsure(failure: unknown): UnsureBroadcast | null {
  if (!isBroadcastFailure(failure) || failure.notSent) return null;
  return { txid: failure.txid, sentence: broadcastFailure(failure).sentence };
}

/** The plain sentence of a failed broadcast; null for a failure of any other kind. */
export const broadcastTold = (failure: unknown): string | null => (isBroadcastFailure(failure) ? broadcastFailure(failure).sentence : null);
