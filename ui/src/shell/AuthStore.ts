import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { registerStore } from './storeRegistry';

/** A network token obtained by NFT authentication. */
export interface NftTokenEntry {
  velm_id: string;
  token: string;
  /** Seconds since 1970-01-01 UTC. */
  expires_at: number;
}

export interface AuthState {
  isAuthenticated: boolean;
  isLocked: boolean;
  userId: string | null;
  dataDir: string | null;
  /** The master password. Held in memory only: it is never written to web storage. */
  password: string | null;
  autoLockEnabled: boolean;
  /** Minutes without activity before the session locks. */
  autoLockTimeout: number;
  /** Credentials too: in memory only, like the password. */
  nftTokens: Record<string, NftTokenEntry>;
  login(userId: string, dataDir: string, password: string): void;
  logout(): void;
  lock(): void;
  /**
   * Unlocks when the typed text equals the master password exactly; false (and still locked)
   * otherwise, and always when the password is not in memory (after a reload: see unlockAs).
   */
  unlock(typed: string): boolean;
  /** Unlocks with a password the backend has just accepted for this user, keeping it in memory. */
  unlockAs(password: string): void;
  /** The master password the backend has just re-keyed the account to; nothing else changes. */
  setPassword(password: string): void;
  setAutoLockSettings(enabled: boolean, minutes: number): void;
  setNftToken(velmId: string, token: string, expiresAt: number): void;
  getNftToken(velmId: string): NftTokenEntry | null;
  clearNftToken(velmId: string): void;
  clearAllNftTokens(): void;
  isNftTokenValid(velmId: string): boolean;
}

export const AUTH_STORAGE_KEY = 'velms-auth-storage';
export const AUTOLOCK_STORAGE_KEY = 'velms-autolock-settings';
export const DEFAULT_AUTOLOCK_MINUTES = 15;

interface AutoLockSettings {
  autoLockEnabled: boolean;
  autoLockTimeout: number;
}

/** The auto-lock settings of this installation; defaults for what is missing or unreadable. */
export function loadAutoLockSettings(): AutoLockSettings {
  const defaults = { autoLockEnabled: false, autoLockTimeout: DEFAULT_AUTOLOCK_MINUTES };
  try {
    const text = localStorage.getItem(AUTOLOCK_STORAGE_KEY);
    if (text === null) return defaults;
    const stored = JSON.parse(text) as Partial<Record<keyof AutoLockSettings, unknown>> | null;
    return {
      autoLockEnabled: typeof stored?.autoLockEnabled === 'boolean' ? stored.autoLockEnabled : defaults.autoLockEnabled,
      autoLockTimeout: typeof stored?.autoLockTimeout === 'number' ? stored.autoLockTimeout : defaults.autoLockTimeout,
    };
  } catch (error) {
    console.error('Failed to load auto-lock settings:', error);
    return defaults;
  }
}

function saveAutoLockSettings(settings: AutoLockSettings): void {
  try {
    localStorage.setItem(AUTOLOCK_STORAGE_KEY, JSON.stringify(settings));
  } catch (error) {
    console.error('Failed to save auto-lock settings:', error);
  }
}

const signedOut = () => ({
  isAuthenticated: false,
  isLocked: false,
  userId: null,
  dataDir: null,
  password: null,
  nftTokens: {} as Record<string, NftTokenEntry>,
});

const initial = () => ({ ...signedOut(), ...loadAutoLockSettings() });

/**
 * The session, which every screen reads (the accounts screens change it). Everything but the
 * master password and the network tokens survives a reload of the page; a session restored that
 * way comes up locked, and only an unlock through `authenticate` brings the password back.
 */
export const useAuthStore = create<AuthState>()(
  persist(
    (set, get) => ({
      ...initial(),
      login: (userId, dataDir, password) => set({ isAuthenticated: true, isLocked: false, userId, dataDir, password }),
      logout: () => set(signedOut()),
      lock: () => set({ isLocked: true }),
      unlock: (typed) => {
        const { password } = get();
        if (password === null || typed !== password) return false;
        set({ isLocked: false });
        return true;
      },
      unlockAs: (password) => set({ isLocked: false, password }),
      setPassword: (password) => set({ password }),
      setAutoLockSettings: (enabled, minutes) => {
        saveAutoLockSettings({ autoLockEnabled: enabled, autoLockTimeout: minutes });
        set({ autoLockEnabled: enabled, autoLockTimeout: minutes });
      },
      setNftToken: (velmId, token, expiresAt) =>
        set({ nftTokens: { ...get().nftTokens, [velmId]: { velm_id: velmId, token, expires_at: expiresAt } } }),
      getNftToken: (velmId) => get().nftTokens[velmId] ?? null,
      clearNftToken: (velmId) => {
        const rest = { ...get().nftTokens };
        delete rest[velmId];
        set({ nftTokens: rest });
      },
      clearAllNftTokens: () => set({ nftTokens: {} }),
      isNftTokenValid: (velmId) => {
        const entry = get().nftTokens[velmId];
        return !!entry && entry.expires_at > Math.floor(Date.now() / 1000) + 60;
      },
    }),
    {
      name: AUTH_STORAGE_KEY,
      storage: createJSONStorage(() => sessionStorage),
      partialize: (state) => ({
        isAuthenticated: state.isAuthenticated,
        isLocked: state.isLocked,
        userId: state.userId,
        dataDir: state.dataDir,
        autoLockEnabled: state.autoLockEnabled,
        autoLockTimeout: state.autoLockTimeout,
      }),
      // The password is never in storage (an entry written by an older build might still hold
      // one: it is not taken), so a restored signed-in session is locked whatever it said.
      merge: (persisted, current) => {
        const stored = (persisted ?? {}) as Partial<AuthState>;
        const isAuthenticated = stored.isAuthenticated === true && typeof stored.userId === 'string';
        return {
          ...current,
          isAuthenticated,
          isLocked: isAuthenticated,
          userId: isAuthenticated ? (stored.userId as string) : null,
          dataDir: isAuthenticated && typeof stored.dataDir === 'string' ? stored.dataDir : null,
          password: null,
          nftTokens: {},
        };
      },
    },
  ),
);
registerStore(useAuthStore, initial);

/** Signed in with the master password at hand: only then may the frame call commands. */
export function hasUsableSession(state: Pick<AuthState, 'isAuthenticated' | 'userId' | 'password'>): boolean {
  return state.isAuthenticated && !!state.userId && state.password !== null;
}

/** A session restored after a reload: signed in, but the master password is not known. */
export function isRestoredSession(state: Pick<AuthState, 'isAuthenticated' | 'userId' | 'password'>): boolean {
  return state.isAuthenticated && !!state.userId && state.password === null;
}
