// Approving (through the owner's wallet) and rejecting the spends the shown velm proposed. Different
// spends may be under way at once; one spend's approve and reject exclude each other.
import { useEffect, useRef, useState } from 'react';
import { useWalletStore } from '../../shell/WalletStore';
import { command } from '../../shell/commands';
import type { SigningResult } from '../walletConnectService';
import { plainFailure, type Failure } from '../../common/failure';
import { approvalFailure, approveSpend, PreparationRefused, type PendingSpend } from '../security/approval';
import { NO_OWNER_SESSION } from '../security/usePendingSpends';

export const REJECT_FAILED = 'Reject failed';

export interface PendingContext {
  velmId: string | null;
  userId: string | null;
  password: string | null;
  session: { topic: string; address: string } | null;
  sign: (topic: string, wcTransaction: string) => Promise<SigningResult>;
  reload: () => void;
  /** Where a failed rejection is told: the Send section's error line. */
  showSendError: (text: string) => void;
}

export function usePendingActions(ctx: PendingContext) {
  const [approving, setApproving] = useState<string | null>(null);
  const [rejecting, setRejecting] = useState<string | null>(null);
  const [error, setError] = useState<Failure | null>(null);
  const busy = useRef(new Set<string>());
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;

  // Each timed text clears the box when its time is up, whatever the box then holds.
  const show = (text: string | Failure, ms: number) => {
    setError(typeof text === 'string' ? plainFailure(text) : text);
    timers.current.push(setTimeout(() => setError(null), ms));
  };

  const approve = async (spend: PendingSpend) => {
    const { velmId, userId, password, session, sign, reload } = ctxRef.current;
    if (!velmId || !userId || !password || !session?.address) return show(NO_OWNER_SESSION, 5000);
    if (busy.current.has(spend.tx_id)) return;
    busy.current.add(spend.tx_id);
    setApproving(spend.tx_id);
    setError(null);
    try {
      await approveSpend(spend, { userId, velmId, password }, session, sign);
      useWalletStore.getState().walletChanged(velmId);
      reload();
    } catch (failure) {
      // Past the preparation the spend may be on the network: the wallet is read again.
      if (!(failure instanceof PreparationRefused)) useWalletStore.getState().walletChanged(velmId);
      show(failure instanceof PreparationRefused ? failure.message : approvalFailure(failure), 8000);
    } finally {
      busy.current.delete(spend.tx_id);
      setApproving((id) => (id === spend.tx_id ? null : id));
    }
  };

  const reject = async (spend: PendingSpend) => {
    const { velmId, userId, password, reload, showSendError } = ctxRef.current;
    if (!velmId || !userId || !password || busy.current.has(spend.tx_id)) return;
    busy.current.add(spend.tx_id);
    setRejecting(spend.tx_id);
    try {
      const reply = await command('reject_wallet_transaction', { userId, velmId, txId: spend.tx_id, password });
      // A refusal is told and the list stays as it was.
      if (reply?.success === false) showSendError(reply.error || REJECT_FAILED);
      else {
        // Nothing was spent: the balance stays known, the history is read again.
        useWalletStore.getState().walletChanged(velmId, true);
        reload();
      }
    } catch (failure) {
      showSendError(failure instanceof Error ? failure.message : REJECT_FAILED);
    } finally {
      busy.current.delete(spend.tx_id);
      setRejecting((id) => (id === spend.tx_id ? null : id));
    }
  };

  return { approving, rejecting, error, approve, reject };
}
