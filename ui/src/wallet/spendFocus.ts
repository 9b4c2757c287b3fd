// Where the focus goes once an approval or a rejection of a pending spend has ended, its button
// having been disabled or removed: on the line that tells the outcome, else on the list itself.
// Never on the next spend's "Approve", where a key pressed once more would approve another spend.
import { useFocusKept, usable } from '../common/focus';
import type { RefObject } from 'react';

const OUTCOME = '[data-spend-outcome]';

function outcomeOrList(root: HTMLElement): HTMLElement {
  return [...root.querySelectorAll(OUTCOME)].find(usable) ?? root;
}

/** Keeps the focus in the pending spends' `root` (focusable itself, tabIndex -1) across `key`. */
export function useSpendFocus(root: RefObject<HTMLElement | null>, key: unknown): void {
  useFocusKept(root, key, outcomeOrList);
}
