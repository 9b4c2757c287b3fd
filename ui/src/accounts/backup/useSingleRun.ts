// A dialog's long action (a restore, an import): a second start while one runs is ignored, also
// when it comes before the disabled button has been drawn.
import { useCallback, useRef } from 'react';

export function useSingleRun(): (action: () => Promise<void>) => Promise<void> {
  const running = useRef(false);
  return useCallback(async (action) => {
    if (running.current) return;
    running.current = true;
    try {
      await action();
    } finally {
      running.current = false;
    }
  }, []);
}
