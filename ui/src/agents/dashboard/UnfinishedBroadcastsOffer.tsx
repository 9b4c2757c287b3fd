// The dashboard's offer to finish the mints and transfers of this user that the wallet broadcast
// in an earlier run but that were never finalized (kept by the wallet feature).
import { useEffect } from 'react';
import { useFeatureApi } from '../../shell/featureApis';
import type { BroadcastMintRecord, BroadcastTransferRecord } from '../broadcasts';
import { useFinalizing } from '../../shell/mintActivity';

export interface UnfinishedBroadcastsOfferProps {
  userId: string;
  onFinishMint: (record: BroadcastMintRecord) => void;
  onFinishTransfer: (record: BroadcastTransferRecord) => void;
}

export function UnfinishedBroadcastsOffer({ userId, onFinishMint, onFinishTransfer }: UnfinishedBroadcastsOfferProps) {
  const { useRecords, reload, broadcastsOf, broadcastKey } = useFeatureApi('unfinished-broadcasts');
  const all = useRecords((s) => s.records);
  const fileProblem = useRecords((s) => s.fileProblem);
  const unkept = useRecords((s) => s.unkept);
  // A record whose finalization runs now in this page reads as in progress, not as unfinished.
  const finalizing = useFinalizing((s) => s.keys);
  // What an earlier run of the program stored, read again at each sign-in.
  useEffect(() => {
    void reload();
  }, [userId, reload]);
  const records = userId ? broadcastsOf(userId, all) : [];
  if (records.length === 0) return null;
  return (
    <div className="dashboard-unfinished" role="region" aria-label="Unfinished transactions">
      {records.map((r) => {
        const running = finalizing.includes(broadcastKey(r));
        const mint = r.kind === 'mint';
        return (
          <div key={broadcastKey(r)} className="dashboard-banner glass-card" data-finalizing={running || undefined}>
            <span>{running ? '⚙️' : '⏳'}</span>
            <div>
              <strong>
                {running
                  ? `${mint ? 'Finalizing mint' : 'Finalizing transfer'}: ${r.name || r.velmId}`
                  : mint
                    ? `Unfinished mint${r.name ? `: ${r.name}` : ''}`
                    : `Unfinished transfer: ${r.name || r.velmId}`}
              </strong>
              <p>
                {running
                  ? `The ${mint ? 'mint' : 'transfer'} transaction was broadcast and is being finalized now. `
                  : mint
                    ? 'The mint transaction was broadcast and paid for, but the velm was never finalized. '
                    : 'The NFT was already sent, but the transfer was never finalized on this device. '}
                Transaction: <span className="font-mono">{r.txid}</span>
              </p>
            </div>
            {running ? (
              // The banner's icon is its one gear.
              <span className="dashboard-banner-status" role="status">
                Finalizing...
              </span>
            ) : (
              <button type="button" className="glass-button" onClick={() => (mint ? onFinishMint(r) : onFinishTransfer(r))}>
                {mint ? 'Finish Mint' : 'Finish Transfer'}
              </button>
            )}
          </div>
        );
      })}
      {fileProblem && (
        <p className="dashboard-unfinished-problem" role="alert">
          {fileProblem}. {lostNote(records.filter((r) => unkept.includes(broadcastKey(r))).map((r) => r.name))}
        </p>
      )}
    </div>
  );
}

/** What a record the file could not take comes to: named, and what to do. */
function lostNote(names: string[]): string {
  if (names.length === 0) return 'The records shown are in the records file.';
  const named = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  return `${named} ${names.length === 1 ? 'is' : 'are'} not kept in the records file: ${names.length === 1 ? 'it' : 'they'} will be lost when Velms closes. Free some disk space, then sign in again to keep ${names.length === 1 ? 'it' : 'them'} safely.`;
}
