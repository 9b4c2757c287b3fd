// The pinning account's backups as one radio choice each: name, date and size.
import type { PinataBackup } from '../../shell/generated/commands';
import { sizeKb } from './restoreFlows';

function shownDate(date: string, local: boolean): string {
  if (!local) return date;
  if (!date) return 'Unknown date';
  const d = new Date(date);
  return Number.isNaN(d.getTime()) ? date : d.toLocaleString();
}

export function BackupList({
  backups,
  selected,
  onSelect,
  localDate,
  separator,
  label,
}: {
  backups: PinataBackup[];
  selected: string;
  onSelect: (cid: string) => void;
  /** The date as a local date-time (the sign-in screen) or as the reply gives it. */
  localDate: boolean;
  separator: string;
  label?: string;
}) {
  return (
    <fieldset className="backup-list">
      {label && <legend>{label}</legend>}
      {backups.map((b) => (
        <label key={b.cid} className={`backup-list-entry${selected === b.cid ? ' is-selected' : ''}`}>
          <input type="radio" name="ipfs-backup" checked={selected === b.cid} onChange={() => onSelect(b.cid)} />
          <span>
            <strong>{b.name}</strong>
            <span className="text-tertiary">
              {' '}
              {shownDate(b.date, localDate)} {separator} {sizeKb(b.size_bytes)} KB
            </span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}
