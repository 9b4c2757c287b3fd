import { useCallback, useState } from 'react';

/** Which groups of the section views are open; the host keeps it while the Blocks tab is open. */
export interface GroupState {
  isOpen(key: string): boolean;
  toggle(key: string): void;
}

export function useGroupState(): GroupState {
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const toggle = useCallback(
    (key: string) =>
      setOpen((prev) => {
        const next = new Set(prev);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    [],
  );
  return { isOpen: (key) => open.has(key), toggle };
}
