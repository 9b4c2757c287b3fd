import { create } from 'zustand';
import { useAuthStore } from './AuthStore';
import { errorText } from './bridge';
import { command } from './commands';
import { registerStore } from './storeRegistry';
import { useTabStore } from './TabStore';
import type { Velm } from './generated/commands';

export interface VelmListState {
  /** The signed-in user's velms as `list_velms` returned them, in that order. */
  velms: Velm[];
  /** `list_velms` is running. */
  loading: boolean;
  /** Failure text of the last `list_velms`. */
  loadError: string | null;
  /** The user whose list was last loaded (or failed to load); null before the first load. */
  loadedFor: string | null;
  /** Loads the list for the signed-in user with the session's master password. */
  load(): Promise<void>;
  /** Loads the list again (after a velm was created, deleted or reset). */
  reload(): void;
  /** Changes one velm's record in place; the others are untouched. */
  update(velmId: string, change: Partial<Velm> | ((velm: Velm) => Velm)): void;
  /** Takes a velm out of the list. */
  remove(velmId: string): void;
  /** Forgets which user the list belongs to, so the next sign-in loads again. */
  forget(): void;
}

const initial = (): Pick<VelmListState, 'velms' | 'loading' | 'loadError' | 'loadedFor'> => ({
  velms: [],
  loading: false,
  loadError: null,
  loadedFor: null,
});

// Each load takes a number; a reply for an older load (another user, or a load superseded by a
// reload) is dropped.
let loadSeq = 0;

/** The one loaded velm list, which every screen reads. */
export const useVelmStore = create<VelmListState>()((set, get) => ({
  ...initial(),
  load: async () => {
    const { userId, password } = useAuthStore.getState();
    if (!userId || password === null) return;
    const seq = ++loadSeq;
    set({ loading: true, loadError: null });
    try {
      const list = await command('list_velms', { userId, password });
      if (seq !== loadSeq) return;
      set({ velms: Array.isArray(list) ? list : [] });
    } catch (error) {
      if (seq !== loadSeq) return;
      console.error('Failed to load velms:', error);
      set({ loadError: errorText(error) });
    } finally {
      if (seq === loadSeq) set({ loading: false, loadedFor: userId });
    }
  },
  reload: () => void get().load(),
  update: (velmId, change) =>
    set((s) => ({
      velms: s.velms.map((v) => {
        if (v.velm_id !== velmId) return v;
        return typeof change === 'function' ? change(v) : { ...v, ...change };
      }),
    })),
  remove: (velmId) => set((s) => ({ velms: s.velms.filter((v) => v.velm_id !== velmId) })),
  forget: () => {
    loadSeq++;
    set({ loading: false, loadedFor: null });
  },
}));
registerStore(useVelmStore, initial);

// A selection names listed velms only: a velm the list no longer holds (transferred, deleted)
// leaves every tab's selection, so no screen counts or shows it.
useVelmStore.subscribe((s, before) => {
  if (s.velms !== before.velms) useTabStore.getState().keepListed(new Set(s.velms.map((v) => v.velm_id)));
});

/** The loaded velm with this id, or null. */
export function useVelm(velmId: string | null | undefined): Velm | null {
  return useVelmStore((s) => (velmId ? (s.velms.find((v) => v.velm_id === velmId) ?? null) : null));
}
