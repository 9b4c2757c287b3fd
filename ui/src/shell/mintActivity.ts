// Whether a velm's mint is under way in this page: a backup's clean-up of unfinished velms waits
// for none, since it could remove the velm being created. The broadcast mints whose finalization
// is running now are known by their record's key, so no screen offers to finish them meanwhile.
import { create } from 'zustand';

let running = 0;

/** Marks a mint as started; the returned function marks it ended (once). */
export function markMintRunning(): () => void {
  running += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    running -= 1;
  };
}

export function mintInProgress(): boolean {
  return running > 0;
}

/** The keys (broadcastKey) of the broadcast records whose finalization is running. */
export const useFinalizing = create<{ keys: readonly string[] }>(() => ({ keys: [] }));

/** Marks the record's finalization as running; the returned function marks it ended (once). */
export function markFinalizing(key: string): () => void {
  useFinalizing.setState((s) => ({ keys: [...s.keys, key] }));
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    useFinalizing.setState((s) => {
      const at = s.keys.indexOf(key);
      return at < 0 ? s : { keys: [...s.keys.slice(0, at), ...s.keys.slice(at + 1)] };
    });
  };
}
