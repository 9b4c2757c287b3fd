/** XP as shown: one decimal place, none when the rounded value is whole. */
export function formatXP(x: number): string {
  const rounded = Math.round(x * 10) / 10;
  return Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1);
}
