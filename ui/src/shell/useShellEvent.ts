import { useEffect, useRef } from 'react';
import { errorText, listen, type ShellEvent, type UnlistenFn } from './bridge';
import type { EventPayload } from './events';

/**
 * Subscribes until the returned function is called, also when that happens before `listen` answers.
 * `listening` runs once the subscription stands (not when it was ended before).
 */
function subscribe(register: () => Promise<UnlistenFn>, listening?: () => void): () => void {
  let done = false;
  let unlisten: UnlistenFn | null = null;
  register()
    .then((fn) => {
      if (done) fn();
      else {
        unlisten = fn;
        listening?.();
      }
    })
    .catch((error) => console.error('Failed to listen:', errorText(error)));
  return () => {
    done = true;
    unlisten?.();
  };
}

/**
 * Listens to a shell event for as long as the component lives (null: not now). The handler may
 * change on every render: the latest one is called, without subscribing again. `onListening` (the
 * latest one too) runs each time the subscription is in place, e.g. to ask the sender for what was
 * sent before. The payload is read through its event's declaration first (shell/events.ts): a
 * payload that does not read reaches the handler as an `UnreadablePayload`.
 */
export function useShellEvent<E extends string>(
  event: E | null,
  handler: (payload: EventPayload<E>, event: ShellEvent<EventPayload<E>>) => void,
  onListening?: () => void,
): void {
  const latest = useRef({ handler, onListening });
  latest.current = { handler, onListening };
  useEffect(() => {
    if (!event) return;
    return subscribe(
      () => listen(event, (e) => latest.current.handler(e.payload, e)),
      () => latest.current.onListening?.(),
    );
  }, [event]);
}
