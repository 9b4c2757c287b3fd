// The shown velm's pending spends as its pending box lists them, each with how it is offered by its
// approval mark (security/approvalMarks.ts), and the Dismiss of a sent spend the velm still lists.
import { useEffect } from 'react';
import { failureWith } from '../../common/failure';
import type { PendingSpend } from '../security/approval';
import { recordOffered, wentOut } from '../security/approval';
import { advanceMark, loadMarks, showOutcome, useSpendOffers } from '../security/approvalMarks';
import { useUnfinishedBroadcasts } from '../unfinishedBroadcasts';

export function usePendingList(userId: string | null, velmId: string, listed: PendingSpend[] | undefined) {
  const records = useUnfinishedBroadcasts((s) => s.records);
  const offerOf = useSpendOffers(userId, velmId);
  // The approval marks as the shell keeps them, read again with each load of the wallet: another
  // window, an earlier run or a view gone meanwhile may have begun or sent an approval.
  useEffect(() => {
    if (userId) void loadMarks(userId);
  }, [userId, velmId, listed]);
  // A spend that went out may still be listed until the backend retires it: never offered twice.
  // While its record is still to be written its reminder stands in its place; after that (recorded,
  // or the reminder dismissed) it shows as sent, by its mark. One that went out with no mark to
  // say so (its mark could not be written) is left out.
  const pending = (listed ?? []).filter((s) => {
    const offer = offerOf(s.tx_id);
    if (offer.kind === 'hidden' || recordOffered(userId ?? '', velmId, s.tx_id, records)) return false;
    return offer.kind !== 'offered' || !wentOut(userId ?? '', velmId, s.tx_id, records);
  });
  // Dismissed from the list only: its mark keeps that it was sent.
  const dismissSent = (spend: PendingSpend) => {
    if (!userId) return;
    advanceMark({ userId, velmId }, spend.tx_id, 'hidden').catch((e: unknown) =>
      showOutcome(velmId, { done: null, error: failureWith('Dismiss failed', e) }, 8000),
    );
  };
  return { pending, offerOf, dismissSent };
}
