import { useEffect, useRef } from 'react';
import { errorText, listen, type ShellEvent, type UnlistenFn } from './bridge';

/** Subscribes until the returned function is called, also when that happens before `listen` answers. */
export function subscribe(register: () => Promise<UnlistenFn>): () => void {
  let done = false;
  let unlisten: UnlistenFn | null = null;
  register()
    .then((fn) => {
      if (done) fn();
      else unlisten = fn;
    })
    .catch((error) => console.error('Failed to listen:', errorText(error)));
  return () => {
    done = true;
    unlisten?.();
  };
}

/**
 * Listens to a shell event for as long as the component lives (null: not now). The handler may
 * change on every render: the latest one is called, without subscribing again.
 */
export function useShellEvent<T = unknown>(event: string | null, handler: (payload: T, event: ShellEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!event) return;
    return subscribe(() => listen<T>(event, (e) => latest.current(e.payload, e)));
  }, [event]);
}
