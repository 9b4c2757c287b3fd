// The loose values of a block's content, read as texts and objects.
export type Obj = Record<string, unknown>;

export const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
export const str = (v: unknown): string => (v === undefined || v === null ? '' : typeof v === 'string' ? v : String(v));
/** The first present, non-empty value of the keys. */
export function first(c: Obj, ...keys: string[]): unknown {
  for (const k of keys) {
    const v = c[k];
    if (v !== undefined && v !== null && v !== '') return v;
  }
  return undefined;
}
export const json = (v: unknown) => JSON.stringify(v, null, 2);
export const upperFirst = (t: string) => (t ? t[0].toUpperCase() + t.slice(1) : t);
