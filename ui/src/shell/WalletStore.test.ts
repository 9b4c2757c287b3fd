// The wallet cache: entries created with their defaults, appended history, staleness by age.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { onWalletChanged, useWalletStore } from './WalletStore';

const entry = (txid: string) => ({ txid });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
  useWalletStore.setState({ wallets: {} });
});
afterEach(() => vi.useRealTimers());

describe('useWalletStore', () => {
  it('creates an entry with the defaults on setError and on setBalance', () => {
    const s = useWalletStore.getState();
    s.setError('a', 'boom');
    expect(s.getWalletData('a')).toEqual({ balance: null, transactions: [], totalTxCount: 0, hasMoreTx: false, lastFetched: 0, error: 'boom' });
    s.setBalance('a', 7);
    expect(useWalletStore.getState().getWalletData('a')).toMatchObject({ balance: 7, error: null, lastFetched: Date.now() });
    expect(s.getWalletData('nobody')).toBeNull();
  });

  it('replaces or appends the history and replaces the map on every change', () => {
    const s = useWalletStore.getState();
    s.setTransactions('a', [entry('1'), entry('2')], 30, true);
    const before = useWalletStore.getState().wallets;
    s.setTransactions('a', [entry('3')], 31, false, true);
    const after = useWalletStore.getState();
    expect(after.wallets).not.toBe(before);
    expect(after.wallets.a.transactions.map((t) => t.txid)).toEqual(['1', '2', '3']);
    expect(after.wallets.a).toMatchObject({ totalTxCount: 31, hasMoreTx: false });
    s.setTransactions('a', [entry('9')], 1, false);
    expect(useWalletStore.getState().wallets.a.transactions.map((t) => t.txid)).toEqual(['9']);
  });

  it('drops one entry or all of them', () => {
    const s = useWalletStore.getState();
    s.setBalance('a', 1);
    s.setBalance('b', 2);
    s.invalidateCache('a');
    expect(Object.keys(useWalletStore.getState().wallets)).toEqual(['b']);
    s.invalidateAllCaches();
    expect(useWalletStore.getState().wallets).toEqual({});
  });

  it.each([
    ['money moved', undefined, null],
    ['the balance left known', true, 7],
  ] as const)('a changed wallet (%s) loses its history, keeps its balance only when known, and is told', (_name, known, balance) => {
    const s = useWalletStore.getState();
    s.setBalance('a', 7);
    s.setTransactions('a', [entry('1')], 1, true);
    s.setBalance('b', 2);
    const told: string[] = [];
    const stop = onWalletChanged((id) => told.push(id));
    s.walletChanged('a', known);
    expect(useWalletStore.getState().wallets.a?.balance ?? null).toBe(balance);
    expect(useWalletStore.getState().wallets.a?.transactions ?? []).toEqual([]);
    expect(useWalletStore.getState().wallets.a?.totalTxCount ?? 0).toBe(0);
    expect(useWalletStore.getState().wallets.b.balance).toBe(2);
    stop();
    s.walletChanged('b', known);
    expect(told).toEqual(['a']);
  });

  it('is stale without an entry, when never fetched, and past its age', () => {
    const s = useWalletStore.getState();
    expect(s.isCacheStale('a')).toBe(true);
    s.setError('a', 'x');
    expect(s.isCacheStale('a')).toBe(true);
    s.setBalance('a', 1);
    vi.advanceTimersByTime(299_000);
    expect(s.isCacheStale('a')).toBe(false);
    vi.advanceTimersByTime(2_000);
    expect(s.isCacheStale('a')).toBe(true);
    expect(s.isCacheStale('a', 400_000)).toBe(false);
  });
});
