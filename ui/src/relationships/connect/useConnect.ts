// The connect view's data for one velm: connections, pending introductions and online velms,
// fetched on entering the view and (the last two) every 30 s while it is shown; accept, reject
// and send. Every reply carries the velm it was asked for and a number: after a velm change or a
// leave the lists are empty and a late reply changes nothing, so an accept or reject never pairs
// one velm's relay id with another velm. The online velms belong to the user, not to the velm or
// the view: the last successful online-velms reply is the one source of the online state, kept
// until the user changes; a refused or failed poll changes nothing (a refusal shows its error).
// Until the network has answered once, no velm shows as online. The online velms are asked for
// while the tab is there in any view, since its header shows the network's state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Connection, PendingIntroduction, Velm } from '../../shell/generated/commands';

export const POLL_MS = 30_000;

export type ConnectSubView = 'connections' | 'pending' | 'discover';

export function isMinted(velm: Velm | null | undefined): boolean {
  const id = velm?.nft_category_id;
  return !!id && id !== 'pending_minting';
}

export interface ConnectState {
  connections: Connection[];
  pending: PendingIntroduction[];
  /** The commitments shown as online: none while the network is not reachable. */
  online: string[];
  /** Whether an online-velms call was answered for this user (null before the first answer). */
  reachable: boolean | null;
  busy: boolean;
  error: string | null;
  subView: ConnectSubView;
  setSubView(v: ConnectSubView): void;
  accept(relayId: string): Promise<void>;
  reject(relayId: string): Promise<void>;
  send(commitment: string, message: string): Promise<void>;
}

/** An untyped reply read as success and error. */
function asReply(r: unknown): { success: boolean; error?: string | null } {
  const o = (typeof r === 'object' && r !== null ? r : {}) as { success?: unknown; error?: unknown };
  return { success: o.success === true, error: typeof o.error === 'string' ? o.error : null };
}

type Fetch = 'connections' | 'pending' | 'online';

const NO_ONE: string[] = [];

export function useConnect(velm: Velm | null, userId: string | null, password: string | null, shown: boolean, pollMs = POLL_MS): ConnectState {
  const [connections, setConnections] = useState<Connection[]>([]);
  const [pending, setPending] = useState<PendingIntroduction[]>([]);
  const [online, setOnline] = useState<string[]>([]);
  const [reachable, setReachable] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [subView, setSubView] = useState<ConnectSubView>('connections');
  const generation = useRef(0);
  const inFlight = useRef(new Set<Fetch>());
  // The online state has its own round: it is shown by the tab's header in every view.
  const onlineGeneration = useRef(0);
  const onlineFlights = useRef(new Set<Fetch>());
  const velmId = velm?.velm_id ?? null;
  const minted = isMinted(velm);
  const active = shown && !!velmId && !!userId;

  const fetchOne = useCallback(
    async (what: Fetch, tick = false) => {
      if (!userId || (what !== 'online' && !velmId)) return;
      if (what === 'pending' && (!password || !minted)) return;
      // One poll call of each list at a time: a tick while the last call runs starts nothing.
      const flights = what === 'online' ? onlineFlights.current : inFlight.current;
      if (tick && flights.has(what)) return;
      const mine = what === 'online' ? onlineGeneration.current : generation.current;
      flights.add(what);
      try {
        if (what === 'connections') {
          const r = await command('get_connections', { userId, velmId: velmId ?? '' });
          if (mine !== generation.current) return;
          if (r.success && r.connections) setConnections(r.connections);
          else if (!r.success) setError(r.error || 'Failed to fetch connections');
        } else if (what === 'pending') {
          const r = await command('get_pending_introductions', { userId, velmId: velmId ?? '', password: password ?? '' });
          if (mine !== generation.current) return;
          if (r.success && r.pending) setPending(r.pending);
          else if (!r.success) setError(r.error || 'Failed to fetch pending introductions');
        } else {
          const r = await command('get_online_velms', { userId });
          if (mine !== onlineGeneration.current) return;
          if (r.success && Array.isArray(r.online)) {
            setReachable(true);
            setOnline(r.online.filter((c): c is string => typeof c === 'string'));
          } else if (!r.success) setError(r.error || 'Failed to fetch online velms');
        }
      } catch (e) {
        const label = what === 'connections' ? 'connections' : what === 'pending' ? 'pending introductions' : 'online velms';
        console.error(`Failed to fetch ${label}:`, e);
      } finally {
        flights.delete(what);
      }
    },
    [velmId, userId, password, minted],
  );

  // The network's state belongs to the user, not to the velm or the view: kept until the user
  // changes, and asked for (then every poll interval) whenever the tab is there, whatever its view.
  useEffect(() => {
    setReachable(null);
    setOnline([]);
    onlineGeneration.current++;
    onlineFlights.current = new Set();
    if (!userId) return;
    void fetchOne('online');
    const timer = setInterval(() => void fetchOne('online', true), pollMs);
    return () => {
      clearInterval(timer);
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: a new round drops the answers still on their way
      onlineGeneration.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one round per user (fetchOne changes with the velm too)
  }, [userId, pollMs]);

  useEffect(() => {
    generation.current++;
    inFlight.current = new Set();
    setConnections([]);
    setPending([]);
    setError(null);
    setBusy(false);
    if (!active) return;
    void fetchOne('connections');
    void fetchOne('pending');
    // Opening the view asks the network at once (unless a call is on its way).
    void fetchOne('online', true);
    const timer = setInterval(() => void fetchOne('pending', true), pollMs);
    return () => {
      clearInterval(timer);
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: a new generation drops the answers still on their way
      generation.current++;
    };
  }, [active, fetchOne, pollMs]);

  const act = useCallback(
    async (run: () => Promise<{ success: boolean; error?: string | null }>, fallback: string, after: (mine: number) => Promise<void> | void) => {
      if (!password || !velmId || !userId) return;
      const mine = generation.current;
      setBusy(true);
      setError(null);
      try {
        const r = await run();
        if (mine !== generation.current) return;
        if (r.success) await after(mine);
        else setError(r.error || fallback);
      } catch (e) {
        if (mine === generation.current) setError(errorText(e));
      } finally {
        if (mine === generation.current) setBusy(false);
      }
    },
    [password, velmId, userId],
  );

  const ids = { userId: userId ?? '', velmId: velmId ?? '', password: password ?? '' };
  return {
    connections,
    pending,
    online: reachable ? online : NO_ONE,
    reachable,
    busy,
    error,
    subView,
    setSubView,
    accept: (relayId) =>
      act(() => command('accept_introduction', { ...ids, relayId }), 'Failed to accept introduction', async () => {
        await fetchOne('connections');
        await fetchOne('pending');
      }),
    reject: (relayId) =>
      act(() => command('reject_introduction', { ...ids, relayId }).then(asReply), 'Failed to reject introduction', () => fetchOne('pending')),
    send: (toCommitment, message) =>
      act(() => command('send_introduction', { ...ids, toCommitment, message }), 'Failed to send introduction', () => setSubView('pending')),
  };
}
