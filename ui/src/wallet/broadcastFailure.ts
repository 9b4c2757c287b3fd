// A signed transaction that no broadcast route took, and how the screens word it: whether money can
// have left the wallet, with the route's reason; the diagnostics (validation report, the signed
// hex) stay under Details.
import type { Failure } from '../common/failure';

export const BROADCAST_FAILED = 'Transaction signed but broadcast failed';

/** The message is the full text with the diagnostics; `reason` is the last route's own failure. */
export class BroadcastFailure extends Error {
  constructor(
    readonly reason: string,
    readonly diagnostics: string,
  ) {
    super(`${BROADCAST_FAILED}:\n${diagnostics}`);
    this.name = 'BroadcastFailure';
  }
}

export function isBroadcastFailure(failure: unknown): failure is BroadcastFailure {
  return failure instanceof BroadcastFailure;
}

// The routes' texts when no server could be reached at all (no network, every server down).
const UNREACHABLE = /Timeout connecting|WebSocket error|Failed to fetch|NetworkError|Load failed|Could not connect|network/i;
const MAX_REASON = 160;

/** The plain sentence of a failed broadcast, the diagnostics under Details. */
export function broadcastFailure(failure: BroadcastFailure): Failure {
  const reason = failure.reason.trim();
  const sentence = UNREACHABLE.test(reason)
    ? `${BROADCAST_FAILED}: no broadcast server could be reached (this computer may be offline). No server took the transaction, so the money has most likely not left the wallet; look at the wallet's history before sending again.`
    : `${BROADCAST_FAILED}: the network did not accept it (${reason.length > MAX_REASON ? `${reason.slice(0, MAX_REASON)}...` : reason || 'no reason given'}). No server took the transaction, so no money has left the wallet.`;
  return { sentence, details: failure.diagnostics };
}
