import { isUnread } from '../../../shell/readers';

// The loose values of the system state's sections, read as numbers and texts.
export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
export const text = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
export const grouped = (n: number): string => n.toLocaleString();

/** A count or amount for the screen: "unknown" when it did not read, else the number as `format` writes it (0 when absent). */
export const shownNum = (v: unknown, format: (n: number) => string = String): string => (isUnread(v) ? 'unknown' : format(num(v)));
