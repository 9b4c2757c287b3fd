// Amounts as the owner types them, in BCH, turned into whole satoshis exactly: digits with at most
// eight decimals and an optional trailing "BCH", nothing else. No floating point is involved, so
// 0.29 is 29,000,000 satoshis and not one less.

export const SATS_PER_BCH = 100_000_000;
export const INVALID_AMOUNT = 'Invalid amount';

const AMOUNT = /^(\d*)(?:\.(\d{0,8}))?(?:\s*BCH)?$/i;

/**
 * The satoshis of an amount text, or null when it is no amount this form takes: not a plain
 * decimal, more than eight decimals, zero, or more than can be sent exactly.
 */
export function parseBchAmount(text: string): number | null {
  const match = AMOUNT.exec(text.trim());
  if (!match) return null;
  const [, whole, fraction = ''] = match;
  if (whole === '' && fraction === '') return null;
  const sats = BigInt(whole || '0') * BigInt(SATS_PER_BCH) + BigInt(fraction.padEnd(8, '0'));
  if (sats <= 0n || sats > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  return Number(sats);
}

/** Satoshis as BCH with exactly eight decimals, without a sign (the absolute value). */
export function formatBch(sats: number): string {
  const abs = BigInt(Math.abs(Math.trunc(sats)));
  const unit = BigInt(SATS_PER_BCH);
  return `${abs / unit}.${(abs % unit).toString().padStart(8, '0')}`;
}

/** Satoshis with the locale's digit grouping, without a sign. */
export function formatSats(sats: number): string {
  return Math.abs(sats).toLocaleString();
}
