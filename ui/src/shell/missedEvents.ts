// A page that was not running for a while (stuck in a dialog, say) may have been left without
// some of the events meant for it: the shell then tells it, once it runs again and in the place
// of those events, with the event "missed-events" ({count}). What those events would have changed
// is read again: the shared state here (the velm list, the wallets when next shown), and each view
// fed by events that is at work at that moment (a streamed reply, a conversation's tool cards, a
// progress bar) hears of it through onMissedEvents, says so in place and reads its own state again
// where it can.
import { useEffect, useRef } from 'react';
import { hasShell, listen } from './bridge';
import { isUnreadablePayload } from './events';
import { listenerSet } from './listeners';
import { useVelmStore } from './VelmStore';
import { useWalletStore } from './WalletStore';

export const MISSED_EVENTS_EVENT = 'missed-events';

/** How many updates a notice says were missed; null when its count did not read (not known). */
export type MissedCount = number | null;

type MissedListener = (count: MissedCount) => void;
const views = listenerSet<[MissedCount]>('A view could not take the missed-events notice:');

/**
 * A view fed by events hears of every notice while it is registered (from the call until the
 * returned stop): it was at work when the events were left out, so some of them may have been its.
 */
export function onMissedEvents(listener: MissedListener): () => void {
  return views.add(listener);
}

/** Two counts of missed updates added up (unknown stays unknown). */
export function addMissed(a: MissedCount | undefined, b: MissedCount): MissedCount {
  if (a === undefined) return b;
  return a === null || b === null ? null : a + b;
}

/** What a view says in the place of the updates it missed: of a reply unless it says of what. */
export function missedUpdatesText(count: MissedCount, of = 'this reply'): string {
  const missed = count === null ? 'updates were missed' : count === 1 ? '1 update was missed' : `${count} updates were missed`;
  return `some activity of ${of} could not be shown: ${missed}`;
}

/** Tells one notice to the shared state and to every view at work. */
function tell(count: MissedCount) {
  console.warn(`Events for this window were missed while it was not running (${count ?? 'an unknown number'}): reading its state again`);
  views.tell(count);
  useWalletStore.getState().invalidateAllCaches();
  if (useVelmStore.getState().loadedFor !== null) useVelmStore.getState().reload();
}

/** Reads the shared state again on each notice and tells the views at work. Returns the stop. */
export function watchMissedEvents(): () => void {
  if (!hasShell()) return () => {};
  let stop: (() => void) | null = null;
  let stopped = false;
  listen(MISSED_EVENTS_EVENT, (e) => {
    const p = e.payload;
    tell(isUnreadablePayload(p) || typeof p.count !== 'number' ? null : p.count);
  }).then(
    (unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    },
    (error: unknown) => console.warn('The missed-events notice cannot be listened to:', error),
  );
  return () => {
    stopped = true;
    stop?.();
  };
}

/**
 * Hears of every notice while `active` (a view at work: a reply streaming, a conversation running,
 * a download under way). The latest `onMissed` is called.
 */
export function useMissedEvents(active: boolean, onMissed: MissedListener): void {
  const latest = useRef(onMissed);
  latest.current = onMissed;
  useEffect(() => {
    if (!active) return;
    return onMissedEvents((count) => latest.current(count));
  }, [active]);
}
