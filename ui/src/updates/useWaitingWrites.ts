// The writes an installation or a restart lets finish before it stops the backend. The shell tells
// them with an event as the wait starts and at each change (none once they finished); a page that
// missed events reads them from the shell instead, and follows them by asking until the event
// tells of the wait again or nothing runs any more.
import { useCallback, useEffect, useRef, useState } from 'react';
import { runningWrites } from '../common/runningWrites';
import { isUnreadablePayload } from '../shell/events';
import { usePoll } from '../shell/poll';
import { useShellEvent } from '../shell/useShellEvent';

/** The shell's event while an installation or a restart waits for running writes (their names). */
export const STOP_WAITING_EVENT = 'backend-stop-waiting';

/** How often the writes waited for are asked for while they are followed so. */
export const WAITING_POLL_MS = 500;

export interface WaitingWrites {
  /** Their command names; empty when nothing is waited for. */
  names: string[];
  /** Events were missed while a wait may have run: the names are read from the shell. */
  readAgain(): void;
  /** Nothing is waited for (the run ended). */
  clear(): void;
}

export function useWaitingWrites(): WaitingWrites {
  const [names, setNames] = useState<string[]>([]);
  const [following, setFollowing] = useState(false);
  // Counts the event's changes: a reading asked for before the latest one is stale.
  const told = useRef(0);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useShellEvent(STOP_WAITING_EVENT, (payload) => {
    told.current += 1;
    setFollowing(false);
    setNames(isUnreadablePayload(payload) ? [] : payload);
  });

  usePoll(
    async () => {
      const asked = told.current;
      const running = await runningWrites();
      if (!live.current || asked !== told.current) return;
      setNames(running);
      if (running.length === 0) setFollowing(false);
    },
    WAITING_POLL_MS,
    following,
  );

  const readAgain = useCallback(() => setFollowing(true), []);
  const clear = useCallback(() => {
    told.current += 1;
    setFollowing(false);
    setNames([]);
  }, []);
  return { names, readAgain, clear };
}
