// Where the focus goes once an approval or a rejection of a pending spend has ended, its button
// having been disabled or removed: on the line that tells the outcome, and on the list itself while
// there is none (under way, or once the line has gone).
// Never on the next spend's "Approve", where a key pressed once more would approve another spend.
import { useFocusKept, usable } from '../common/focus';
import type { RefObject } from 'react';

const OUTCOME = '[data-spend-outcome]';

const outcome = (root: HTMLElement): HTMLElement | null => [...root.querySelectorAll<HTMLElement>(OUTCOME)].find(usable) ?? null;
const list = (root: HTMLElement) => root;

/** Keeps the focus in the pending spends' `root` (focusable itself, tabIndex -1), also once the outcome line goes. */
export function useSpendFocus(root: RefObject<HTMLElement | null>): void {
  useFocusKept(root, outcome, list);
}
