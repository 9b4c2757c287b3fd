import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { registerStore } from './storeRegistry';

export interface AuthState {
  isAuthenticated: boolean;
  isLocked: boolean;
  userId: string | null;
  dataDir: string | null;
  /** The master password. Held in memory only: it is never written to web storage. */
  password: string | null;
  login(userId: string, dataDir: string, password: string): void;
  logout(): void;
  lock(): void;
  unlock(password: string): void;
}

export const AUTH_STORAGE_KEY = 'velms-auth-storage';

const signedOut = () => ({ isAuthenticated: false, isLocked: false, userId: null, dataDir: null, password: null });

/**
 * The session, which every screen reads (the accounts screens change it); everything but the master password survives a reload of the page. */
export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      ...signedOut(),
      login: (userId, dataDir, password) =>
        set({ isAuthenticated: true, isLocked: false, userId, dataDir, password }),
      logout: () => set(signedOut()),
      lock: () => set({ isLocked: true }),
      unlock: (password) => set({ isLocked: false, password }),
    }),
    {
      name: AUTH_STORAGE_KEY,
      storage: createJSONStorage(() => sessionStorage),
      partialize: (state) => ({
        isAuthenticated: state.isAuthenticated,
        isLocked: state.isLocked,
        userId: state.userId,
        dataDir: state.dataDir,
      }),
      // A stored entry written by an older build might still hold a password: never take it.
      merge: (persisted, current) => {
        const stored = (persisted ?? {}) as Partial<AuthState>;
        return {
          ...current,
          isAuthenticated: stored.isAuthenticated === true,
          isLocked: stored.isLocked === true,
          userId: typeof stored.userId === 'string' ? stored.userId : null,
          dataDir: typeof stored.dataDir === 'string' ? stored.dataDir : null,
          password: null,
        };
      },
    },
  ),
);
registerStore(useAuthStore, signedOut);

/** Signed in with the master password at hand: only then may the frame call commands. */
export function hasUsableSession(state: Pick<AuthState, 'isAuthenticated' | 'userId' | 'password'>): boolean {
  return state.isAuthenticated && !!state.userId && state.password !== null;
}
