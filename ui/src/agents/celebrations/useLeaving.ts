// Keeps a record on screen for its leave animation after its queue let it go: a record that drops
// out of the list stays, marked leaving, at the place it had, for `leaveMs`, then goes. Without
// this the element would be taken out with the record, before any leave animation could play.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

/** How long a celebration's leave animation runs (the style sheet's leave keyframes match it). */
export const LEAVE_MS = 300;

export interface Presence<T> {
  item: T;
  leaving: boolean;
}

interface Leaving<T> {
  item: T;
  /** Where it stood among the shown records when it left. */
  index: number;
}

export function useLeaving<T extends { id: string }>(items: readonly T[], leaveMs = LEAVE_MS): Presence<T>[] {
  const [leaving, setLeaving] = useState<readonly Leaving<T>[]>([]);
  const previous = useRef(items);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useLayoutEffect(() => {
    const before = previous.current;
    previous.current = items;
    const kept = new Set(items.map((i) => i.id));
    const gone = before.flatMap((item, index) => (kept.has(item.id) ? [] : [{ item, index }]));
    if (gone.length === 0) return;
    setLeaving((list) => [...list.filter((l) => !kept.has(l.item.id)), ...gone]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setLeaving((list) => list.filter((l) => !gone.includes(l)));
    }, leaveMs);
    timers.current.add(timer);
  }, [items, leaveMs]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const shown: Presence<T>[] = items.map((item) => ({ item, leaving: false }));
  const ids = new Set(items.map((i) => i.id));
  for (const { item, index } of [...leaving].sort((a, b) => a.index - b.index)) {
    if (ids.has(item.id)) continue;
    shown.splice(Math.min(index, shown.length), 0, { item, leaving: true });
  }
  return shown;
}
