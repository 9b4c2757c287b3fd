// Approving (through the owner's wallet) and rejecting the spends the shown velm proposed. Different
// spends may be under way at once; one spend's approve and reject exclude each other. Each ends
// with a line in the pending box, beside the rows: what was done, or why it was not.
import { useRef, useState } from 'react';
import { useWalletStore } from '../../shell/WalletStore';
import { command } from '../../shell/commands';
import type { SigningResult } from '../walletConnectService';
import { failureWith, plainFailure, type Failure } from '../../common/failure';
import { AlreadyApproving, approvalFailure, approvedText, approveSpend, PreparationRefused, RecordNotWritten, rejectedText, rejectionFailure, type PendingSpend } from '../security/approval';
import { markOf, showOutcome, useOutcome } from '../security/approvalMarks';
import { NO_OWNER_SESSION } from '../security/usePendingSpends';

export const REJECT_FAILED = 'Reject failed';

export interface PendingContext {
  velmId: string | null;
  /** The velm's name, kept with a spend that went out. */
  velmName?: string;
  userId: string | null;
  password: string | null;
  session: { topic: string; address: string } | null;
  sign: (topic: string, wcTransaction: string) => Promise<SigningResult>;
  reload: () => void;
}

export function usePendingActions(ctx: PendingContext) {
  const [approving, setApproving] = useState<string | null>(null);
  const [rejecting, setRejecting] = useState<string | null>(null);
  const busy = useRef(new Set<string>());
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;
  // The outcome lives beside the velm's spends, not in this view: a view that comes back (another
  // velm picked and this one again) still tells how its approval ended.
  const outcome = useOutcome(ctx.velmId ?? '');
  const error = outcome?.error ?? null;
  const done = outcome?.done ?? null;

  // Each timed text clears the box when its time is up; a new outcome replaces the last one.
  const show = (text: string | Failure, ms: number, velmId = ctxRef.current.velmId) => {
    if (velmId) showOutcome(velmId, { done: null, error: typeof text === 'string' ? plainFailure(text) : text }, ms);
  };
  const tell = (text: string, ms: number, velmId = ctxRef.current.velmId) => {
    if (velmId) showOutcome(velmId, { done: text, error: null }, ms);
  };
  const clear = (velmId: string) => showOutcome(velmId, { done: null, error: null }, 0);

  const approve = async (spend: PendingSpend) => {
    const { velmId, velmName, userId, password, session, sign, reload } = ctxRef.current;
    if (!velmId || !userId || !password || !session?.address) return show(NO_OWNER_SESSION, 5000);
    if (busy.current.has(spend.tx_id)) return;
    busy.current.add(spend.tx_id);
    setApproving(spend.tx_id);
    clear(velmId);
    try {
      const out = await approveSpend(spend, { userId, velmId, password }, session, sign, velmName);
      useWalletStore.getState().walletChanged(velmId);
      reload();
      if (out) tell(approvedText(spend, out.txid), 10000, velmId);
    } catch (failure) {
      // Being approved already (another view or window) or sent: its row says where it stands.
      if (failure instanceof AlreadyApproving) return;
      // Past the preparation the spend may be on the network: the wallet is read again.
      if (!(failure instanceof PreparationRefused)) useWalletStore.getState().walletChanged(velmId);
      // A spend that went out but is not recorded is told by its own warning, with Retry Recording.
      if (failure instanceof RecordNotWritten) reload();
      else show(failure instanceof PreparationRefused ? failure.message : approvalFailure(failure), 8000, velmId);
    } finally {
      busy.current.delete(spend.tx_id);
      setApproving((id) => (id === spend.tx_id ? null : id));
    }
  };

  const reject = async (spend: PendingSpend) => {
    const { velmId, userId, password, reload } = ctxRef.current;
    if (!velmId || !userId || !password || busy.current.has(spend.tx_id)) return;
    busy.current.add(spend.tx_id);
    setRejecting(spend.tx_id);
    clear(velmId);
    // What its mark says went out, read before the list changes: the outcome tells it truly.
    const mark = markOf(userId, velmId, spend.tx_id);
    try {
      const reply = await command('reject_wallet_transaction', { userId, velmId, txId: spend.tx_id, password });
      // A refusal is told beside the rows and the list stays as it was.
      if (reply?.success === false) show(failureWith(REJECT_FAILED, reply.error), 8000, velmId);
      else {
        // The rejection spent nothing: the balance stays known (unless the spend went out), the history is read again.
        useWalletStore.getState().walletChanged(velmId, mark === null);
        reload();
        tell(rejectedText(spend, mark), 10000, velmId);
      }
    } catch (failure) {
      show(rejectionFailure(failure), 8000, velmId);
    } finally {
      busy.current.delete(spend.tx_id);
      setRejecting((id) => (id === spend.tx_id ? null : id));
    }
  };

  return { approving, rejecting, error, done, approve, reject };
}
