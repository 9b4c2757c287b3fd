import { isUnread, type Unread } from '../../../shell/readers';

// The loose values of the system state's sections, read as numbers and texts.

/** A number as a read record holds it: absent, a number, or an `Unread` (one that did not read). */
export type ReadNumber = number | Unread | null | undefined;

/** The one reading of a number for the panel and its sections: 0 when absent, an `Unread` kept as it is. */
export const num = (v: ReadNumber): number | Unread => (isUnread(v) ? v : typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A number that is known to have read (a map's entry, a list's element), 0 when absent. */
export const known = (v: number | null | undefined): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export const text = (v: string | number | Unread | null | undefined): string => (v === undefined || v === null ? '' : String(v));
export const grouped = (n: number): string => n.toLocaleString();

/** A count or amount for the screen: "unknown" when it did not read, else the number as `format` writes it (0 when absent). */
export function shownNum(v: ReadNumber, format: (n: number) => string = String): string {
  const n = num(v);
  return isUnread(n) ? 'unknown' : format(n);
}

/** The sum of counts, an `Unread` when any of them did not read. */
export function sumOf(values: readonly ReadNumber[]): number | Unread {
  let total = 0;
  for (const v of values) {
    const n = num(v);
    if (isUnread(n)) return n;
    total += n;
  }
  return total;
}
