// A page that was not running for a while (stuck in a dialog, say) may have been left without
// some of the events meant for it: the shell then tells it, once it runs again and in the place
// of those events, with the event "missed-events" ({count, events}: how many, and how many of each
// event name). What those events would have changed is read again: the shared state here (the
// velm list once per burst of notices, the wallets when next shown), and each view fed by events
// that is at work at that moment (a streamed reply, a conversation's tool cards, a progress bar)
// and listens to some of the events missed hears of those through onMissedEvents, says so in
// place and reads its own state again where it can. A view none of whose events were missed hears
// nothing.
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

/** A notice as read: its count, and of those how many of each event name when it says so. */
export interface MissedNotice {
  count: MissedCount;
  events: Readonly<Record<string, number>> | null;
}

const views = listenerSet<[MissedNotice]>('A view could not take the missed-events notice:');

/**
 * How many of a notice's events may have been a view's that listens to these events: those of its
 * names, and those the notice names no event for (they may have been anyone's). A notice that
 * names none, or whose count did not read, may have been all the view's.
 */
export function missedOf(notice: MissedNotice, events: readonly string[]): MissedCount {
  if (notice.count === null || notice.events === null) return notice.count;
  let named = 0;
  let own = 0;
  for (const [name, n] of Object.entries(notice.events)) {
    named += n;
    if (events.includes(name)) own += n;
  }
  return own + Math.max(0, notice.count - named);
}

/**
 * A view fed by these events hears, while it is registered (from the call until the returned
 * stop), of each notice that left some of them out, with how many of them: a notice of other
 * events only is not its.
 */
export function onMissedEvents(events: readonly string[], listener: MissedListener): () => void {
  return views.add((notice) => {
    const count = missedOf(notice, events);
    if (count !== 0) listener(count);
  });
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

/**
 * A page behind a flood is told in each of its deliveries: the shared state is read again once
 * the notices have stopped for this long (the state after all of them), and at least this often
 * while they go on, never once for each.
 */
export const MISSED_READ_QUIET_MS = 300;
export const MISSED_READ_AT_MOST_MS = 3000;

/** Reads the shared state again once per burst of notices (see MISSED_READ_QUIET_MS). */
function sharedStateReader() {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let first = 0;
  const read = () => {
    timer = null;
    if (useVelmStore.getState().loadedFor !== null) useVelmStore.getState().reload();
  };
  return {
    soon() {
      const now = Date.now();
      if (timer === null) first = now;
      else clearTimeout(timer);
      timer = setTimeout(read, Math.max(0, Math.min(MISSED_READ_QUIET_MS, first + MISSED_READ_AT_MOST_MS - now)));
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** Tells one notice to the views at work; the shared state is marked stale and read again soon. */
function tell(notice: MissedNotice, shared: ReturnType<typeof sharedStateReader>) {
  const { count } = notice;
  console.warn(`Events for this window were missed while it was not running (${count ?? 'an unknown number'}): reading its state again`);
  views.tell(notice);
  useWalletStore.getState().invalidateAllCaches();
  shared.soon();
}

/** Reads the shared state again after the notices and tells the views at work. Returns the stop. */
export function watchMissedEvents(): () => void {
  if (!hasShell()) return () => {};
  let stop: (() => void) | null = null;
  let stopped = false;
  const shared = sharedStateReader();
  listen(MISSED_EVENTS_EVENT, (e) => {
    if (stopped) return;
    const p = e.payload;
    if (isUnreadablePayload(p) || typeof p.count !== 'number') {
      tell({ count: null, events: null }, shared);
    } else {
      tell({ count: p.count, events: p.events ?? null }, shared);
    }
  }).then(
    (unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    },
    (error: unknown) => console.warn('The missed-events notice cannot be listened to:', error),
  );
  return () => {
    stopped = true;
    shared.stop();
    stop?.();
  };
}

/**
 * Hears of the notices that left out some of `events` while `active` (a view at work: a reply
 * streaming, a conversation running, a download under way). The latest `onMissed` is called.
 */
export function useMissedEvents(active: boolean, events: readonly string[], onMissed: MissedListener): void {
  const latest = useRef(onMissed);
  latest.current = onMissed;
  const names = events.join('\n');
  useEffect(() => {
    if (!active) return;
    return onMissedEvents(names.split('\n'), (count) => latest.current(count));
  }, [active, names]);
}
