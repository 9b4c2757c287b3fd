import { Dialog } from '../common/Dialog';
import type { NotKept } from './exitCheck';
import { DiskRoomText, FreeRoomAdvice } from './StartScreens';
import './exit.css';

/** A storage key as the dialog names it: a long one cut short. */
function shownKey(key: string): string {
  return key.length > 60 ? `${key.slice(0, 60)}…` : key;
}

export interface UnkeptRecordsDialogProps {
  /** What closing now would lose. */
  what: NotKept;
  onQuit: () => void;
  /** The user keeps the program open (Escape too). */
  onCancel: () => void;
}

/**
 * Shown when the program is asked to end while something would not outlast it: records of paid
 * mints or sent transfers kept nowhere that lasts ("Records Not Kept"), or a full disk, on which
 * the page's storage may not have kept what it was given since ("Disk Full"); once a check finds
 * room again, the page writes those values again (storageRewrite.ts).
 */
export function UnkeptRecordsDialog({ what, onQuit, onCancel }: UnkeptRecordsDialogProps) {
  const { records, disk } = what;
  const spends = what.spends ?? 0;
  const lost = what.lostValues ?? [];
  const unnamed = what.lostUnnamed ?? 0;
  const many = lost.length + unnamed > 1;
  const title = records > 0 || spends > 0 ? 'Records Not Kept' : 'Disk Full';
  const one = records === 1;
  return (
    <Dialog className="running-writes-overlay" label={title} onClose={onCancel} overLock>
      <div className="glass-card modal-card running-writes-card">
        <h2 className="modal-heading">{title}</h2>
        <div className="modal-text" role="alert">
          {records > 0 && (
            <p>
              {one ? 'One unfinished mint or transfer is' : `${records} unfinished mints or transfers are`} not in the records file
              {disk ? `, and the disk is too full for the page to keep ${one ? 'it' : 'them'}` : `, and the page could not keep ${one ? 'it' : 'them'} either`}. If
              Velms closes now, {one ? 'its record is' : 'their records are'} lost and the dashboard cannot offer to finish {one ? 'it' : 'them'}.
            </p>
          )}
          {spends > 0 && (
            <p>
              {spends === 1 ? 'One spend' : `${spends} spends`} on the network, not yet entered in the wallet&apos;s history, {spends === 1 ? 'is' : 'are'} not
              in the records file{disk ? `, and the disk is too full for the page to keep ${spends === 1 ? 'it' : 'them'}` : `, and the page could not keep ${spends === 1 ? 'it' : 'them'} either`}. If Velms closes
              now, the wallet no longer offers to record {spends === 1 ? 'it' : 'them'}.
            </p>
          )}
          {disk && (
            <p>
              The disk is full: <DiskRoomText notice={disk} /> What Velms stored in the page since the disk filled (settings, the velm order and
              other values) may not have been written: if it closes now, those values may be lost. <FreeRoomAdvice notice={disk} /> before closing:
              once there is room, Velms writes those values again as it closes{records > 0 ? `, and ${one ? 'the record' : 'the records'} into the records file` : ''}.
            </p>
          )}
          {disk && (lost.length > 0 || unnamed > 0) && (
            <p data-field="lost-values">
              Velms could not keep {many ? 'these values' : 'this value'} to write {many ? 'them' : 'it'} again, and {many ? 'they are' : 'it is'} lost if
              it closes before there is room
              {lost.length > 0 ? (
                <>
                  : <span className="font-mono">{lost.map(shownKey).join(', ')}</span>
                  {unnamed > 0 ? `, and ${unnamed} more` : ''}.
                </>
              ) : (
                `: ${unnamed} ${unnamed === 1 ? 'value' : 'values'}.`
              )}
            </p>
          )}
        </div>
        <div className="modal-actions">
          <button type="button" className="glass-button glass-button-danger" onClick={onQuit}>
            Quit anyway
          </button>
          {/* Cancel loses nothing: it has the focus first. */}
          <button type="button" className="glass-button glass-button-ghost" onClick={onCancel} data-autofocus>
            Cancel
          </button>
        </div>
      </div>
    </Dialog>
  );
}
