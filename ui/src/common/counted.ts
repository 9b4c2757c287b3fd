// A count and its noun, the noun in the singular for exactly one ("1 velm", "2 velms", "0 velms").

/** "<n> <noun>", with `plural` (the noun and "s" unless given) for every count but 1. */
export function counted(n: number, noun: string, plural = `${noun}s`): string {
  return `${n} ${n === 1 ? noun : plural}`;
}

/** The noun alone, as it agrees with the count `n`. */
export function nounFor(n: number, noun: string, plural = `${noun}s`): string {
  return n === 1 ? noun : plural;
}
