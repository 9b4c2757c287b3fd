import { Dialog } from '../common/Dialog';
import './exit.css';

export interface UnkeptRecordsDialogProps {
  /** How many unfinished mint or transfer records the records file could not take. */
  count: number;
  onQuit: () => void;
  /** The user keeps the program open (Escape too). */
  onCancel: () => void;
}

/**
 * Shown when the program is asked to end while records of paid mints or sent transfers live only
 * in the page (the records file could not be written): closing now loses them.
 */
export function UnkeptRecordsDialog({ count, onQuit, onCancel }: UnkeptRecordsDialogProps) {
  const what = count === 1 ? 'One unfinished mint or transfer is' : `${count} unfinished mints or transfers are`;
  return (
    <Dialog className="running-writes-overlay" label="Records Not Kept" onClose={onCancel}>
      <div className="glass-card modal-card running-writes-card">
        <h2 className="modal-heading">Records Not Kept</h2>
        <p className="modal-text" role="alert">
          {what} not in the records file, which could not be written. If Velms closes now, {count === 1 ? 'its record is' : 'their records are'}{' '}
          lost and the dashboard cannot offer to finish {count === 1 ? 'it' : 'them'}. Free some disk space, then sign in again to keep{' '}
          {count === 1 ? 'it' : 'them'}.
        </p>
        <div className="modal-actions">
          <button type="button" className="glass-button glass-button-danger" onClick={onQuit}>
            Quit anyway
          </button>
          <button type="button" className="glass-button glass-button-ghost" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </Dialog>
  );
}
