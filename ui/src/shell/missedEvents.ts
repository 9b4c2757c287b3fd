// A page that was not running for a while (stuck in a dialog, say) may have been left without
// some of the events meant for it: the shell then tells it, once it runs again, with the event
// "missed-events". What those events would have changed is read again.
import { hasShell, listen } from './bridge';
import { useVelmStore } from './VelmStore';
import { useWalletStore } from './WalletStore';

export const MISSED_EVENTS_EVENT = 'missed-events';

/** Reads the shared state again on each notice: the velm list, and the wallets when next shown. Returns the stop. */
export function watchMissedEvents(): () => void {
  if (!hasShell()) return () => {};
  let stop: (() => void) | null = null;
  let stopped = false;
  listen(MISSED_EVENTS_EVENT, () => {
    console.warn('Events for this window were missed while it was not running: reading its state again');
    useWalletStore.getState().invalidateAllCaches();
    if (useVelmStore.getState().loadedFor !== null) useVelmStore.getState().reload();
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
