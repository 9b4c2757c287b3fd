/** Satoshis as BCH with exactly eight decimals. */
export const formatSats = (sats: number): string => (sats / 100_000_000).toFixed(8);
