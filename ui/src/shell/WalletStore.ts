import { create } from 'zustand';
import type { WalletTransaction as Entry } from './generated/commands';
import { listenerSet } from './listeners';
import type { Read } from './readers';
import { registerStore } from './storeRegistry';

/**
 * One entry of a velm wallet's history, as get_wallet_transactions lists it and its reader read it:
 * an amount, fee, depth or confirmation that did not read is an `Unread`.
 */
export type HistoryEntry = Read<Entry>;

/** An entry as get_wallet_transactions declares it (what a reply holds before it is read). */
export type { WalletTransaction } from './generated/commands';

/** What the interface caches of one velm's wallet. */
export interface CachedWallet {
  /** In satoshis; null while not loaded. */
  balance: number | null;
  /** The history entries read so far, in the order received. */
  transactions: HistoryEntry[];
  totalTxCount: number;
  hasMoreTx: boolean;
  /** When the balance or the history was last set (ms since 1970); 0 = never. */
  lastFetched: number;
  error: string | null;
}

export const DEFAULT_MAX_CACHE_AGE_MS = 300_000;

export interface WalletCacheState {
  wallets: Record<string, CachedWallet>;
  getWalletData(velmId: string): CachedWallet | null;
  setBalance(velmId: string, balance: number | null): void;
  setTransactions(velmId: string, entries: HistoryEntry[], total: number, hasMore: boolean, append?: boolean): void;
  setError(velmId: string, error: string | null): void;
  invalidateCache(velmId: string): void;
  invalidateAllCaches(): void;
  isCacheStale(velmId: string, maxAgeMs?: number): boolean;
  /**
   * Says that an act changed this velm's wallet (a send, an approval or a rejection, a sweep):
   * the history held of it goes, and so does its balance unless the act left it known
   * (`balanceKnown`: a sweep that set it to 0, a rejection that moved nothing). Then every screen
   * that shows that wallet's balance or history is told (onWalletChanged), and reads it again.
   */
  walletChanged(velmId: string, balanceKnown?: boolean): void;
}

type WalletListener = (velmId: string) => void;
const listeners = listenerSet<[string]>('A wallet listener failed:');

/**
 * Calls `listener` with the velm's id each time an act has changed that velm's wallet; returns
 * the function that stops it.
 */
export function onWalletChanged(listener: WalletListener): () => void {
  return listeners.add(listener);
}

const empty = (): CachedWallet => ({
  balance: null,
  transactions: [],
  totalTxCount: 0,
  hasMoreTx: false,
  lastFetched: 0,
  error: null,
});

/**
 * The velms' wallets as the screens last loaded them (dashboard, cards, the Wallets tab and its
 * history), for the page's lifetime only. Every change replaces the map and the changed entry.
 */
export const useWalletStore = create<WalletCacheState>()((set, get) => {
  const change = (velmId: string, patch: (entry: CachedWallet) => Partial<CachedWallet>) =>
    set((s) => {
      const entry = s.wallets[velmId] ?? empty();
      return { wallets: { ...s.wallets, [velmId]: { ...entry, ...patch(entry) } } };
    });
  return {
    wallets: {},
    getWalletData: (velmId) => get().wallets[velmId] ?? null,
    setBalance: (velmId, balance) => change(velmId, () => ({ balance, lastFetched: Date.now(), error: null })),
    setTransactions: (velmId, entries, total, hasMore, append = false) =>
      change(velmId, (entry) => ({
        transactions: append ? [...entry.transactions, ...entries] : [...entries],
        totalTxCount: total,
        hasMoreTx: hasMore,
        lastFetched: Date.now(),
        error: null,
      })),
    setError: (velmId, error) => change(velmId, () => ({ error })),
    invalidateCache: (velmId) =>
      set((s) => {
        if (!(velmId in s.wallets)) return s;
        const wallets = { ...s.wallets };
        delete wallets[velmId];
        return { wallets };
      }),
    invalidateAllCaches: () => set({ wallets: {} }),
    isCacheStale: (velmId, maxAgeMs = DEFAULT_MAX_CACHE_AGE_MS) => {
      const entry = get().wallets[velmId];
      if (!entry || entry.lastFetched === 0) return true;
      return Date.now() - entry.lastFetched > maxAgeMs;
    },
    walletChanged: (velmId, balanceKnown = false) => {
      if (!balanceKnown) get().invalidateCache(velmId);
      else if (velmId in get().wallets) change(velmId, () => ({ transactions: [], totalTxCount: 0, hasMoreTx: false }));
      listeners.tell(velmId);
    },
  };
});
registerStore(useWalletStore, () => ({ wallets: {} }));
