import { useEffect } from 'react';
import { useAuthStore } from '../shell/AuthStore';

const ACTIVITY_EVENTS = ['mousedown', 'mousemove', 'keydown', 'scroll', 'touchstart', 'click', 'wheel'] as const;
/** Activity restarts the timer at most this often. */
export const ACTIVITY_INTERVAL_MS = 1000;

/**
 * Locks the session after `autoLockTimeout` minutes without activity, while signed in, unlocked
 * and enabled; a change of any of these (or of the timeout) starts it over.
 */
export function useAutoLockTracker(): void {
  const active = useAuthStore((s) => s.isAuthenticated && !s.isLocked && s.autoLockEnabled);
  const minutes = useAuthStore((s) => s.autoLockTimeout);

  useEffect(() => {
    if (!active) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastHandled: number | null = null;
    const start = () => {
      lastHandled = Date.now();
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => useAuthStore.getState().lock(), minutes * 60 * 1000);
    };
    const onActivity = () => {
      if (lastHandled !== null && Date.now() - lastHandled <= ACTIVITY_INTERVAL_MS) return;
      start();
    };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, { passive: true });
    start();
    // The activation itself counts as no activity yet: the first event after it is handled.
    lastHandled = null;
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [active, minutes]);
}

/** Runs the inactivity lock in every state of the main window. */
export function AutoLockTracker() {
  useAutoLockTracker();
  return null;
}
