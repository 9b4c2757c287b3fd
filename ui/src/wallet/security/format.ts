/** Satoshis as BCH with exactly eight decimals. */
export const formatSats = (sats: number): string => (sats / 100_000_000).toFixed(8);

/** Two addresses are one when they agree without blanks, the "bitcoincash:" prefix and case. */
export function sameAddress(a: string | null | undefined, b: string | null | undefined): boolean {
  const bare = (x: string) => x.trim().toLowerCase().replace(/^bitcoincash:/, '');
  return !!a && !!b && bare(a) === bare(b);
}
