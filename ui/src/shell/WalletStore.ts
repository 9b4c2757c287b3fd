import { create } from 'zustand';
import { registerStore } from './storeRegistry';

/** What the interface caches of one velm's wallet. */
export interface CachedWallet {
  /** In satoshis; null while not loaded. */
  balance: number | null;
}

export interface WalletCacheState {
  wallets: Record<string, CachedWallet>;
  setBalance(velmId: string, balance: number | null): void;
  getWalletData(velmId: string): CachedWallet | undefined;
}

/** The velms' wallet balances as the screens last loaded them (dashboard, cards, wallets tab). */
export const useWalletStore = create<WalletCacheState>()((set, get) => ({
  wallets: {},
  setBalance: (velmId, balance) =>
    set((s) => ({ wallets: { ...s.wallets, [velmId]: { ...s.wallets[velmId], balance } } })),
  getWalletData: (velmId) => get().wallets[velmId],
}));
registerStore(useWalletStore, () => ({ wallets: {} }));
