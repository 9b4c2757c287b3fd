// The spends a velm proposed, for the owner to approve or reject: loaded while the dialog is open,
// refreshed quietly after each action.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { useWalletStore } from '../../shell/WalletStore';
import { useWalletConnect } from '../WalletConnectProvider';
import { readWalletReply } from '../walletInfo';
import { useUnfinishedBroadcasts } from '../unfinishedBroadcasts';
import { failureAsText } from '../../common/failure';
import { failureText } from '../../common/plainError';
import { plainFailure } from '../../common/failure';
import { AlreadyApproving, approvalFailureText, approvedText, approveSpend, PreparationRefused, rejectedText, rejectionFailure, wentOut, type PendingSpend } from './approval';
import { advanceMark, loadMarks, markOf, noteListed, showOutcome, useOutcome, useSpendOffers } from './approvalMarks';

export const REJECT_FAILED = 'Reject failed';

export const NO_OWNER_SESSION = 'Connect the wallet that owns this velm to approve transactions';

export function usePendingSpends(open: boolean, velm: Velm, userId: string, password: string) {
  const wallet = useWalletConnect();
  const setBalance = useWalletStore((s) => s.setBalance);
  const [pending, setPending] = useState<PendingSpend[]>([]);
  const [ownerPubkey, setOwnerPubkey] = useState('');
  const [approving, setApproving] = useState<string | null>(null);
  const [rejecting, setRejecting] = useState<string | null>(null);
  const records = useUnfinishedBroadcasts((s) => s.records);
  const seq = useRef(0);
  // One approval or rejection at a time in this dialog, also between two clicks of one frame; the
  // lasting guard of each approval is its mark in the shell's record (approvalMarks.ts).
  const busy = useRef(false);
  const velmId = velm.velm_id;
  const offerOf = useSpendOffers(userId, velmId);

  // One outcome line at a time, a failure or what was done, kept beside the velm's spends: a
  // dialog closed and opened again still tells how its approval ended.
  const outcome = useOutcome(velmId);
  const error = outcome?.error?.sentence ?? null;
  const done = outcome?.done ?? null;
  const show = useCallback(
    (text: string, ms: number, ok = false) => showOutcome(velmId, ok ? { done: text, error: null } : { done: null, error: plainFailure(text) }, ms),
    [velmId],
  );

  const refresh = useCallback(async () => {
    if (!velm.wallet_address || !userId || !password) return;
    // Only the newest load for this velm is taken.
    const mine = ++seq.current;
    try {
      const reply = readWalletReply(await command('get_wallet_info', { userId, velmId, password }), velm.wallet_address);
      if (mine !== seq.current || !reply.success) return;
      // Read field by field: a spend that cannot be read is left out rather than failing the dialog.
      const { info } = reply;
      setOwnerPubkey(info.owner_pubkey ?? '');
      setPending(info.pending_transactions);
      await loadMarks(userId);
      if (!info.unreadable) await noteListed(userId, velmId, info.pending_transactions.map((p) => p.tx_id));
    } catch (e) {
      console.error('Failed to load pending spends:', errorText(e));
    }
  }, [velmId, velm.wallet_address, userId, password]);

  useEffect(() => {
    if (open) void refresh();
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: a new value drops the answers still on their way
      seq.current++;
    };
  }, [open, refresh]);

  const session = wallet.getSessionForVelm(ownerPubkey || velm.wallet_owner_pubkey || '');

  const approve = async (spend: PendingSpend) => {
    if (!userId || !password || !session?.address) return show(NO_OWNER_SESSION, 5000);
    if (busy.current || wentOut(userId, velmId, spend.tx_id)) return;
    busy.current = true;
    setApproving(spend.tx_id);
    showOutcome(velmId, { done: null, error: null }, 0);
    try {
      const out = await approveSpend(spend, { userId, velmId, password }, session, wallet.signTransactionWith, velm.name);
      setBalance(velmId, null);
      await refresh();
      if (out) show(approvedText(spend, out.txid), 10000, true);
    } catch (failure) {
      // Being approved already (another view or window) or sent: its row says where it stands.
      if (failure instanceof AlreadyApproving) return;
      if (!(failure instanceof PreparationRefused)) setBalance(velmId, null);
      show(approvalFailureText(failure), 12000);
    } finally {
      busy.current = false;
      setApproving(null);
    }
  };

  const reject = async (spend: PendingSpend) => {
    if (!userId || !password || busy.current) return;
    busy.current = true;
    setRejecting(spend.tx_id);
    const mark = markOf(userId, velmId, spend.tx_id);
    try {
      const reply = await command('reject_wallet_transaction', { userId, velmId, txId: spend.tx_id, password });
      // A refusal is shown and the list stays as it was.
      if (reply?.success === false) show(failureText(REJECT_FAILED, reply.error), 8000);
      else {
        await refresh();
        show(rejectedText(spend, mark), 10000, true);
      }
    } catch (failure) {
      show(failureAsText(rejectionFailure(failure)), 8000);
    } finally {
      busy.current = false;
      setRejecting(null);
    }
  };

  // The sent spend the velm still lists, dismissed from the list: its mark keeps that it was sent.
  const dismiss = async (spend: PendingSpend) => {
    try {
      await advanceMark({ userId, velmId }, spend.tx_id, 'hidden');
    } catch (failure) {
      show(`Dismiss failed: ${errorText(failure)}`, 8000);
    }
  };

  // A spend that went out is never offered again: shown as sent while the velm lists it (left out
  // when no mark says so, as for one that went out in this run whose mark could not be written).
  const shown = pending
    .map((spend) => ({ spend, offer: offerOf(spend.tx_id) }))
    .filter(({ spend, offer }) => offer.kind !== 'hidden' && !(offer.kind === 'offered' && wentOut(userId, velmId, spend.tx_id, records)));
  return { pending: shown, hasSession: !!session, approving, rejecting, error, done, approve, reject, dismiss };
}
