// Roving focus along a row or list of items (tabs, menu rows): the arrow keys of its direction move
// the focus to the next or previous item, wrapping at the ends, and Home and End to the first and
// last. Keys pressed elsewhere inside the container are left alone.
import type { KeyboardEvent, RefObject } from 'react';

/** A horizontal row moves by Left/Right, a vertical list by Up/Down. */
export type RovingDirection = 'horizontal' | 'vertical';

const STEP_KEYS: Record<RovingDirection, { next: string; previous: string }> = {
  horizontal: { next: 'ArrowRight', previous: 'ArrowLeft' },
  vertical: { next: 'ArrowDown', previous: 'ArrowUp' },
};

/** The item the key moves the focus to from item `index` of `count` (wrapping at the ends), or null. */
export function itemAfterKey(index: number, count: number, key: string, direction: RovingDirection): number | null {
  if (count === 0) return null;
  const step = STEP_KEYS[direction];
  switch (key) {
    case step.next:
      return (index + 1) % count;
    case step.previous:
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** The key handler for the container `container`, whose items are the elements matching `items`. */
export function useRovingKeys<T extends HTMLElement>(container: RefObject<HTMLElement | null>, items: string, direction: RovingDirection) {
  return (e: KeyboardEvent<T>) => {
    const all = [...(container.current?.querySelectorAll<HTMLElement>(items) ?? [])];
    const index = all.indexOf(e.target as HTMLElement);
    if (index < 0) return;
    const next = itemAfterKey(index, all.length, e.key, direction);
    if (next === null) return;
    e.preventDefault();
    all[next].focus();
  };
}
