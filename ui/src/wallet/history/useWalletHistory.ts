// One velm wallet's history as the panel holds it: pages of 20 read through get_wallet_transactions,
// kept in the wallet store, reloaded every 30 s while the panel is open and an entry is not yet
// deeply confirmed. A reply that is no longer the newest load's, or that is for another velm, is
// dropped; the reload timer starts nothing while its previous reload is still pending.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { isUnread, knownValue, unreadableOf, unreadableText } from '../../shell/readers';
import { onWalletChanged, useWalletStore, type HistoryEntry } from '../../shell/WalletStore';
import { isUnsettled } from './kinds';

export const PAGE_SIZE = 20;
export const SHOW_MORE_STEP = 5;
export const RELOAD_MS = 30_000;
export const HISTORY_FAILED = 'Failed to fetch transaction history';

export function useWalletHistory(velmId: string) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const cached = useWalletStore((s) => s.wallets[velmId] ?? null);
  const [entries, setEntries] = useState<HistoryEntry[]>(() => cached?.transactions ?? []);
  const [total, setTotal] = useState(() => cached?.totalTxCount ?? 0);
  const [hasMore, setHasMore] = useState(() => cached?.hasMoreTx ?? false);
  const [error, setError] = useState<string | null>(() => cached?.error ?? null);
  const [loading, setLoading] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [shown, setShown] = useState(SHOW_MORE_STEP);

  const seq = useRef(0);
  const held = useRef(entries);
  held.current = entries;
  const current = useRef({ velmId, userId, password });
  current.current = { velmId, userId, password };
  const loadedFor = useRef<string | null>(null);

  const loadPage = useCallback(async (offset: number, append: boolean) => {
    const { velmId: id, userId: user, password: pw } = current.current;
    if (!user || !pw || !id) return;
    const mine = ++seq.current;
    const fresh = () => mine === seq.current && current.current.velmId === id;
    if (offset === 0) setLoading(true);
    else setLoadingMore(true);
    setError(null);
    const store = useWalletStore.getState();
    try {
      const reply = await command('get_wallet_transactions', {
        userId: user,
        velmId: id,
        password: pw,
        limit: PAGE_SIZE,
        offset,
      });
      if (!fresh()) return;
      if (reply?.success) {
        const page = reply.transactions ?? [];
        const next = append ? [...held.current, ...page] : page;
        // A count that did not read is not taken for one: the entries at hand are what is known.
        const count = knownValue(reply.total_count) ?? next.length;
        if (unreadableOf(reply).length > 0) console.warn('Part of the wallet history could not be read:', unreadableOf(reply).map(unreadableText).join('; '));
        // Whether more is held did not read: a full page says there may be more.
        const more = reply.has_more === true || (isUnread(reply.has_more) && page.length >= PAGE_SIZE);
        held.current = next;
        setEntries(next);
        setTotal(count);
        setHasMore(more);
        store.setTransactions(id, next, count, more);
        if (count > 0 && page.length === 0) {
          console.warn('Transaction count mismatch: total_count =', count, 'but transactions array is empty');
        }
      } else {
        const text = reply?.error || HISTORY_FAILED;
        setError(text);
        store.setError(id, text);
      }
    } catch (failure) {
      console.error('Failed to fetch transactions:', errorText(failure));
      if (!fresh()) return;
      setError(HISTORY_FAILED);
      store.setError(id, HISTORY_FAILED);
    } finally {
      if (fresh()) {
        setLoading(false);
        setLoadingMore(false);
      }
    }
  }, []);

  // A new velm starts from what the store holds of it; without held entries its first page loads.
  const shownVelm = useRef(velmId);
  useEffect(() => {
    if (shownVelm.current !== velmId) {
      shownVelm.current = velmId;
      seq.current++;
      setLoading(false);
      setLoadingMore(false);
      setShown(SHOW_MORE_STEP);
      setEntries(cached?.transactions ?? []);
      setTotal(cached?.totalTxCount ?? 0);
      setHasMore(cached?.hasMoreTx ?? false);
      setError(cached?.error ?? null);
    }
    const storeEntries = cached?.transactions ?? [];
    if (storeEntries.length === 0) {
      if (loadedFor.current !== velmId) {
        loadedFor.current = velmId;
        void loadPage(0, false);
      }
    } else {
      // Served from the store: a panel on screen keeps these rows when the store drops them.
      loadedFor.current = velmId;
      setEntries(storeEntries);
      setTotal(cached?.totalTxCount ?? 0);
      setHasMore(cached?.hasMoreTx ?? false);
    }
  }, [velmId, cached, loadPage]);

  // An act that changed this wallet (a send, an approval or a rejection, a sweep) reads its first
  // page again; a reply of a load begun before is no longer the newest and is dropped.
  useEffect(
    () =>
      onWalletChanged((id) => {
        if (id === current.current.velmId) void loadPage(0, false);
      }),
    [loadPage],
  );

  const unsettled = useMemo(() => entries.some(isUnsettled), [entries]);
  const reloading = useRef(false);
  useEffect(() => {
    if (!expanded || !unsettled) return;
    const timer = setInterval(() => {
      if (reloading.current) return;
      reloading.current = true;
      void loadPage(0, false).finally(() => {
        reloading.current = false;
      });
    }, RELOAD_MS);
    return () => clearInterval(timer);
  }, [expanded, unsettled, velmId, loadPage]);

  useEffect(
    () => () => {
      seq.current++;
    },
    [],
  );

  const toggle = () => {
    setExpanded((open) => {
      if (open) setShown(SHOW_MORE_STEP);
      return !open;
    });
  };
  const rows = useMemo(() => [...entries].reverse().slice(0, shown), [entries, shown]);
  const remaining = Math.max(0, entries.length - shown);

  return {
    rows,
    total,
    hasMore,
    error,
    loading,
    loadingMore,
    expanded,
    unsettled,
    remaining,
    heldCount: entries.length,
    toggle,
    showMore: () => setShown((n) => Math.min(n + SHOW_MORE_STEP, Math.max(entries.length, SHOW_MORE_STEP))),
    showAll: () => setShown(Math.max(entries.length, SHOW_MORE_STEP)),
    refresh: () => loadPage(0, false),
    loadMore: () => loadPage(held.current.length, true),
  };
}
