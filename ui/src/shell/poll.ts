// Asking the shell again and again at an interval, never with two calls of the same poll at once:
// a tick that comes while the previous call is still pending starts nothing.
import { useEffect, useRef } from 'react';
import { errorText } from './bridge';

export interface Poll {
  /** Starts ticking (and, unless told otherwise, runs the first tick at once). */
  start(): void;
  stop(): void;
  /** One tick: runs the task unless its previous run is still pending. */
  tick(): Promise<void>;
  readonly pending: boolean;
}

export interface PollOptions {
  /** Run the first tick when started (default true). */
  immediate?: boolean;
  /** Called with a failure of the task; by default it is logged. */
  onError?: (error: unknown) => void;
}

export function createPoll(task: () => Promise<unknown>, intervalMs: number, options: PollOptions = {}): Poll {
  let timer: ReturnType<typeof setInterval> | null = null;
  let pending = false;
  const onError = options.onError ?? ((error: unknown) => console.error('Poll failed:', errorText(error)));

  const poll: Poll = {
    get pending() {
      return pending;
    },
    async tick() {
      if (pending) return;
      pending = true;
      try {
        await task();
      } catch (error) {
        onError(error);
      } finally {
        pending = false;
      }
    },
    start() {
      if (timer !== null) return;
      timer = setInterval(() => void poll.tick(), intervalMs);
      if (options.immediate ?? true) void poll.tick();
    },
    stop() {
      if (timer !== null) clearInterval(timer);
      timer = null;
    },
  };
  return poll;
}

/** Polls while `enabled`; the latest `task` is the one called. Stops with the component. */
export function usePoll(task: () => Promise<unknown>, intervalMs: number, enabled = true, options: PollOptions = {}): void {
  const latest = useRef(task);
  latest.current = task;
  const immediate = options.immediate ?? true;
  const onError = useRef(options.onError);
  onError.current = options.onError;
  useEffect(() => {
    if (!enabled) return;
    const poll = createPoll(() => latest.current(), intervalMs, {
      immediate,
      onError: (error) => (onError.current ? onError.current(error) : console.error('Poll failed:', errorText(error))),
    });
    poll.start();
    return () => poll.stop();
  }, [enabled, intervalMs, immediate]);
}
