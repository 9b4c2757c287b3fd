// The shown velm's pending spends as its pending box lists them, each with how it is offered by its
// approval mark (security/approvalMarks.ts), and the Dismiss of a sent spend the velm still lists.
import { useEffect } from 'react';
import { useWalletStore } from '../../shell/WalletStore';
import { failureWith } from '../../common/failure';
import type { PendingSpend } from '../security/approval';
import { recordOffered, wentOut } from '../security/approval';
import { advanceMark, loadMarks, noteListed, provenSent, showOutcome, useApprovalMarks, useSpendOffers } from '../security/approvalMarks';
import { useUnfinishedBroadcasts } from '../unfinishedBroadcasts';

/** `complete`: the load read the whole list (no spend of it left out), so what it lacks is no longer listed. */
export function usePendingList(userId: string | null, velmId: string, listed: PendingSpend[] | undefined, complete = false) {
  const records = useUnfinishedBroadcasts((s) => s.records);
  const offerOf = useSpendOffers(userId, velmId);
  // The approval marks as the shell keeps them, read again with each load of the wallet: another
  // window, an earlier run or a view gone meanwhile may have begun or sent an approval.
  useEffect(() => {
    if (!userId) return;
    void loadMarks(userId).then(() => {
      if (listed && complete) void noteListed(userId, velmId, listed.map((s) => s.tx_id));
    });
  }, [userId, velmId, listed, complete]);
  // A spend that may have been sent whose transaction the wallet's history lists went out: its mark says sent.
  const history = useWalletStore((s) => s.wallets[velmId]?.transactions);
  const marks = useApprovalMarks((s) => s.marks);
  useEffect(() => {
    if (userId && history) void provenSent(userId, velmId, history.map((t) => t.txid));
  }, [userId, velmId, history, marks]);
  // A spend that went out may still be listed until the backend retires it: never offered twice.
  // While its record is still to be written its reminder stands in its place; after that (recorded,
  // or the reminder dismissed) it shows as sent, by its mark. One that went out with no mark to
  // say so (its mark could not be written) is left out.
  const pending = (listed ?? []).filter((s) => {
    const offer = offerOf(s.tx_id);
    if (offer.kind === 'hidden' || recordOffered(userId ?? '', velmId, s.tx_id, records)) return false;
    return offer.kind !== 'offered' || !wentOut(userId ?? '', velmId, s.tx_id, records);
  });
  // Dismissed from the list only: its mark keeps that it was sent, or may have been.
  const dismissSent = (spend: PendingSpend) => {
    if (!userId) return;
    advanceMark({ userId, velmId }, spend.tx_id, 'hidden').catch((e: unknown) =>
      showOutcome(velmId, { done: null, error: failureWith('Dismiss failed', e) }, 8000),
    );
  };
  return { pending, offerOf, dismissSent };
}
