import { useSyncExternalStore } from 'react';

// The grid's columns by the window's width, as dashboard.css lays them out: the board places the
// same number of cards in each of its rows.
const BREAKPOINTS: [query: string, columns: number][] = [
  ['(min-width: 1600px)', 4],
  ['(min-width: 1200px)', 3],
  ['(min-width: 768px)', 2],
];

/** The columns the grid has at the window's present width. */
export function gridColumnsFor(matches: (query: string) => boolean): number {
  return BREAKPOINTS.find(([query]) => matches(query))?.[1] ?? 1;
}

const current = () => gridColumnsFor((q) => window.matchMedia?.(q).matches ?? false);

function subscribe(changed: () => void): () => void {
  const lists = BREAKPOINTS.map(([query]) => window.matchMedia?.(query)).filter((l): l is MediaQueryList => !!l);
  for (const list of lists) list.addEventListener('change', changed);
  return () => lists.forEach((list) => list.removeEventListener('change', changed));
}

/** The grid's columns, followed as the window's width crosses a breakpoint. */
export function useGridColumns(): number {
  return useSyncExternalStore(subscribe, current, () => 1);
}
