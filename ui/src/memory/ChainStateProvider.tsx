// The one shared copy, per velm, of the velm's context preview (active context and short-term
// memory). Screens read it through useChainState; it stays current three ways: a load older than
// the freshness window (or forced) fetches anew, a timer refetches stale entries of the velms that
// screens have read, and a "chain-state-event" drops the velm's entry and fetches it again. It also
// starts and stops the backend's chain-state watchers for the chat view.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { useAuthStore } from '../shell/AuthStore';
import { ChainStateContext, type ChainStateApi, type ChainStateData, type ChainStateNews } from '../shell/chainState';
import { isUnreadablePayload } from '../shell/events';
import { useShellEvent } from '../shell/useShellEvent';

export const FRESH_MS = 55000;
export const REFRESH_MS = 60000;

interface ChainStateEntry {
  data: ChainStateData;
  hash: string;
  timestamp: number;
}

interface Fetched {
  data: ChainStateData;
  hash: string;
}

/** The cache of each velm's chain state. `value` replaces it (tests of other screens). */
export function ChainStateProvider({ children, value }: { children?: ReactNode; value?: ChainStateApi }) {
  if (value) return <ChainStateContext.Provider value={value}>{children}</ChainStateContext.Provider>;
  return <ChainStateCache>{children}</ChainStateCache>;
}

function ChainStateCache({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);

  const [cacheVersion, setCacheVersion] = useState(0);
  const [loadingVelms, setLoadingVelms] = useState<ReadonlySet<string>>(new Set());
  const [lastEvent, setLastEvent] = useState<ChainStateNews | null>(null);

  // Outside the view state: changing them redraws nothing by itself.
  const cacheState = useRef({
    cache: new Map<string, ChainStateEntry>(),
    loading: new Set<string>(),
    tracked: new Set<string>(), // in the order first tracked
    watched: new Set<string>(),
    polling: new Set<string>(), // velms whose timer fetch is under way
    userId: userId as string | null,
    password: password as string | null,
    // Raised at every change of user: a fetch begun for the previous user stores nothing.
    epoch: 0,
  }).current;
  cacheState.userId = userId;
  cacheState.password = password;

  const bump = useCallback(() => setCacheVersion((v) => v + 1), []);
  const setLoading = useCallback(
    (velmId: string, on: boolean) => {
      if (on) cacheState.loading.add(velmId);
      else cacheState.loading.delete(velmId);
      setLoadingVelms(new Set(cacheState.loading));
    },
    [cacheState],
  );

  // A fetched preview replaces the entry, and redraws, unless it has the entry's own hash: then the
  // entry's time alone is renewed (forced, it is replaced all the same).
  const store = useCallback(
    (velmId: string, fetched: Fetched, at: number, force = false) => {
      const current = cacheState.cache.get(velmId);
      if (!current || current.hash !== fetched.hash || force) {
        cacheState.cache.set(velmId, { data: fetched.data, hash: fetched.hash, timestamp: at });
        bump();
      } else {
        current.timestamp = at;
      }
    },
    [cacheState, bump],
  );

  const fetchChainState = useCallback(
    async (velmId: string): Promise<Fetched | null> => {
      const user = cacheState.userId;
      const pass = cacheState.password;
      if (!user || !pass) return null;
      try {
        // Kept as read: a count that did not read stays an Unread, so that the screens show it as unknown.
        const reply = await command('get_context_preview', { userId: user, velmId, password: pass });
        if (reply?.success === true) {
          return {
            data: { active_context: reply.active_context, short_term_memory: reply.short_term_memory },
            hash: typeof reply.content_hash === 'string' ? reply.content_hash : '',
          };
        }
        console.error('Failed to fetch chain state:', reply?.error);
        return null;
      } catch (error) {
        console.error('Error fetching chain state:', errorText(error));
        return null;
      }
    },
    [cacheState],
  );

  const getChainState = useCallback(
    (velmId: string): ChainStateData | null => {
      const entry = cacheState.cache.get(velmId);
      if (!entry) return null;
      cacheState.tracked.add(velmId);
      return entry.data;
    },
    [cacheState],
  );

  const loadChainState = useCallback(
    async (velmId: string, force = false): Promise<ChainStateData | null> => {
      cacheState.tracked.add(velmId);
      const entry = cacheState.cache.get(velmId);
      const now = Date.now();
      if (entry && !force && now - entry.timestamp < FRESH_MS) return entry.data;
      if (cacheState.loading.has(velmId)) return entry?.data ?? null;
      const epoch = cacheState.epoch;
      setLoading(velmId, true);
      try {
        const fetched = await fetchChainState(velmId);
        if (epoch !== cacheState.epoch) return null;
        if (!fetched) return cacheState.cache.get(velmId)?.data ?? null;
        store(velmId, fetched, now, force);
        return fetched.data;
      } finally {
        setLoading(velmId, false);
      }
    },
    [cacheState, fetchChainState, setLoading, store],
  );

  const invalidateCache = useCallback(
    (velmId: string) => {
      cacheState.cache.delete(velmId);
      bump();
    },
    [cacheState, bump],
  );

  const updateCache = useCallback(
    (velmId: string, data: ChainStateData) => {
      const previous = cacheState.cache.get(velmId);
      cacheState.cache.set(velmId, { data, hash: previous?.hash || 'local-update', timestamp: Date.now() });
      bump();
    },
    [cacheState, bump],
  );

  const isLoading = useCallback((velmId: string) => loadingVelms.has(velmId), [loadingVelms]);

  const startWatching = useCallback(
    async (velmId: string) => {
      const user = cacheState.userId;
      const pass = cacheState.password;
      if (!user || !pass || cacheState.watched.has(velmId)) return;
      try {
        await command('start_event_watcher_cmd', { userId: user, velmId, password: pass });
        if (cacheState.userId !== user) {
          // The user changed meanwhile: this watcher belongs to the previous user; stop it too.
          await command('stop_event_watcher_cmd', { userId: user, velmId }).catch(() => undefined);
          return;
        }
        cacheState.watched.add(velmId);
        console.log(`[ChainState] Started watching events for velm ${velmId}`);
      } catch (error) {
        console.error(`[ChainState] Failed to start event watcher for ${velmId}:`, errorText(error));
      }
    },
    [cacheState],
  );

  const stopWatching = useCallback(
    async (velmId: string) => {
      const user = cacheState.userId;
      if (!user || !cacheState.watched.has(velmId)) return;
      try {
        await command('stop_event_watcher_cmd', { userId: user, velmId });
        cacheState.watched.delete(velmId);
        console.log(`[ChainState] Stopped watching events for velm ${velmId}`);
      } catch (error) {
        console.error(`[ChainState] Failed to stop event watcher for ${velmId}:`, errorText(error));
      }
    },
    [cacheState],
  );

  // A change of user (and the provider going away): the previous user's watchers are stopped one
  // after the other, the cache and the tracked velms emptied at once.
  useEffect(() => {
    const user = userId;
    return () => {
      cacheState.epoch++;
      const watched = [...cacheState.watched];
      cacheState.watched = new Set();
      cacheState.tracked.clear();
      cacheState.cache.clear();
      if (user) {
        void (async () => {
          for (const velmId of watched) {
            await command('stop_event_watcher_cmd', { userId: user, velmId }).catch(() => undefined);
          }
        })();
      }
      // The screens drop the previous user's previews.
      setCacheVersion((v) => v + 1);
    };
  }, [userId, cacheState]);

  // The periodic refresh of the tracked velms whose entries are stale.
  useEffect(() => {
    if (!userId || !password) return;
    const timer = setInterval(() => {
      for (const velmId of [...cacheState.tracked]) {
        const entry = cacheState.cache.get(velmId);
        if (entry && Date.now() - entry.timestamp < FRESH_MS) continue;
        // One poll at a time: a velm whose previous poll fetch is still pending is left out.
        if (cacheState.polling.has(velmId)) continue;
        cacheState.polling.add(velmId);
        const epoch = cacheState.epoch;
        void fetchChainState(velmId).then((fetched) => {
          cacheState.polling.delete(velmId);
          if (!fetched || epoch !== cacheState.epoch) return;
          store(velmId, fetched, Date.now());
        });
      }
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [userId, password, cacheState, fetchChainState, store]);

  // Chain-state events: the velm's entry goes, and a tracked velm is fetched anew.
  useShellEvent(
    'chain-state-event',
    (payload) => {
      // An event that does not read names no velm: nothing is dropped or fetched for it.
      if (isUnreadablePayload(payload)) {
        console.warn('[ChainState] An event could not be read:', payload.reason);
        return;
      }
      const event = payload;
      console.log('[ChainState] Received event:', event.event_type, 'for velm:', event.velm_id);
      setLastEvent(event);
      const velmId = event.velm_id;
      if (!velmId) return;
      cacheState.cache.delete(velmId);
      bump();
      if (!cacheState.tracked.has(velmId)) return;
      const epoch = cacheState.epoch;
      void fetchChainState(velmId).then((fetched) => {
        if (!fetched || epoch !== cacheState.epoch) return;
        store(velmId, fetched, Date.now(), true);
      });
    },
    () => console.log('[ChainState] Event listener set up'),
  );

  const api = useMemo<ChainStateApi>(
    () => ({
      getChainState,
      loadChainState,
      invalidateCache,
      updateCache,
      isLoading,
      startWatching,
      stopWatching,
      cacheVersion,
      lastEvent,
    }),
    [getChainState, loadChainState, invalidateCache, updateCache, isLoading, startWatching, stopWatching, cacheVersion, lastEvent],
  );
  return <ChainStateContext.Provider value={api}>{children}</ChainStateContext.Provider>;
}
