// The loose values of the system state's sections, read as numbers and texts.
export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
export const text = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
export const grouped = (n: number): string => n.toLocaleString();
