// The dashboard's offer to finish the mints and transfers of this user that the wallet broadcast
// in an earlier run but that were never finalized (kept by the wallet feature).
import { useEffect } from 'react';
import { useFeatureApi } from '../../shell/featureApis';
import type { BroadcastMintRecord, BroadcastRecord, BroadcastTransferRecord } from '../broadcasts';
import { useFinalizing } from '../../shell/mintActivity';
import { useDiskRoomStore } from '../../shell/DiskRoomStore';

export interface UnfinishedBroadcastsOfferProps {
  userId: string;
  onFinishMint: (record: BroadcastMintRecord) => void;
  onFinishTransfer: (record: BroadcastTransferRecord) => void;
}

/** The most records offered at once; the rest wait below a count, so a huge list stays quick to draw. */
const MAX_OFFERED = 50;
/** The most names a note lists; the rest are counted. */
const MAX_NAMED = 5;

export function UnfinishedBroadcastsOffer({ userId, onFinishMint, onFinishTransfer }: UnfinishedBroadcastsOfferProps) {
  const { useRecords, reload, broadcastsOf, broadcastKey, notInFileKept } = useFeatureApi('unfinished-broadcasts');
  const all = useRecords((s) => s.records);
  const fileProblem = useRecords((s) => s.fileProblem);
  const fileFailed = useRecords((s) => s.fileFailed);
  const notInFile = useRecords((s) => s.notInFile);
  const inStorage = useRecords((s) => s.inStorage);
  const diskFull = useDiskRoomStore((s) => s.full !== null);
  // A record whose finalization runs now in this page reads as in progress, not as unfinished.
  const finalizing = useFinalizing((s) => s.keys);
  // What an earlier run of the program stored, read again at each sign-in.
  useEffect(() => {
    void reload();
  }, [userId, reload]);
  const records = userId ? broadcastsOf(userId, all) : [];
  if (records.length === 0) return null;
  const runningKeys = new Set(finalizing);
  const more = records.length - MAX_OFFERED;
  return (
    <div className="dashboard-unfinished" role="region" aria-label="Unfinished transactions">
      {records.slice(0, MAX_OFFERED).map((r) => {
        const running = runningKeys.has(broadcastKey(r));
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
                {r.unsure
                  ? `The ${mint ? 'mint' : 'transfer'} transaction may have been sent (the broadcast's answer was lost)${running ? ' and is being finalized now' : ', and it was never finalized'}; look at a block explorer for it. `
                  : running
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
      {more > 0 && (
        <p className="dashboard-unfinished-more">
          …and {more} more unfinished {more === 1 ? 'mint or transfer' : 'mints and transfers'}, offered here as the ones above are finished.
        </p>
      )}
      {fileProblem && (
        <p className="dashboard-unfinished-problem" role="alert">
          {fileProblem}. {keptNote(namesNotInFile(records, new Set(notInFile), broadcastKey), notInFileKept({ inStorage }, diskFull), fileFailed, diskFull)}
        </p>
      )}
    </div>
  );
}

function namesNotInFile(records: BroadcastRecord[], notInFile: Set<string>, keyOf: (r: BroadcastRecord) => string): string[] {
  return records.filter((r) => notInFile.has(keyOf(r))).map((r) => r.name || r.velmId);
}

/**
 * Where the records the file does not hold are, and what comes of them: kept in the page's
 * storage until the file can be read or written again, or kept nowhere (lost at the close).
 */
function keptNote(names: string[], where: 'storage' | 'nowhere', failed: 'read' | 'write' | null, diskFull: boolean): string {
  if (names.length === 0) return 'The records shown are in the records file.';
  const one = names.length === 1;
  const named =
    names.length > MAX_NAMED
      ? `${names.slice(0, MAX_NAMED).join(', ')} and ${names.length - MAX_NAMED} more`
      : one
        ? names[0]
        : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  const [is, it] = one ? ['is', 'it'] : ['are', 'they'];
  if (where === 'storage') {
    return `${named} ${is} kept in the page's storage for now, not in the records file: ${it} ${is} written into the file once the file can be ${failed === 'read' ? 'read' : 'written'}.`;
  }
  if (!diskFull) return `${named} ${is} kept neither in the records file nor in the page's storage: ${it} will be lost when Velms closes.`;
  return `${named} ${is} not kept in the records file: ${it} will be lost when Velms closes. Free some disk space before it closes: ${it} ${is} written into the file as it closes.`;
}
