// Whether the program's end has begun. From then on the shell refuses every write it would have to
// wait for or could cut off (the writes never sent twice, backups), so the screens that start such
// writes read this one store and show that the program is closing instead of offering them.
import { create } from 'zustand';
import { registerStore } from './storeRegistry';

/** The shell's event that the program's end has begun (a confirmed close, force_exit, a signal). */
export const EXIT_BEGUN_EVENT = 'app-exit-begun';

/** What the shell answers a write asked for once the end has begun. */
export const CLOSING_REFUSAL = 'The program is closing: nothing was sent.';

/** What a screen shows in place of a write it no longer offers. */
export const CLOSING_NOTICE = 'The program is closing: nothing new can be started here. What is already running finishes first.';

interface ClosingState {
  closing: boolean;
  /** The end has begun; it cannot be undone. */
  markClosing(): void;
}

export const useClosingStore = create<ClosingState>((set) => ({
  closing: false,
  markClosing: () => set({ closing: true }),
}));
registerStore(useClosingStore, () => ({ closing: false }));

/** Whether the program is closing: a screen offers no new write while it is. */
export function useProgramClosing(): boolean {
  return useClosingStore((s) => s.closing);
}
