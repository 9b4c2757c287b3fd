import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { useChainState, type ChainStateApi } from '../shell/chainState';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import { ChainStateProvider } from './ChainStateProvider';

// The provider's value as the latest render gave it.
const seen: { api: ChainStateApi | null } = { api: null };
function Probe() {
  seen.api = useChainState();
  return null;
}
const api = () => seen.api!;

function preview(hash: string | undefined, marker: string) {
  return { success: true, content_hash: hash, active_context: { genesis_identity: { name: marker } }, short_term_memory: { estimated_tokens: marker.length } };
}

/** A bridge whose get_context_preview answers are released by the test, one by one. */
function setup(user = 'ada', password: string | null = 'secret') {
  const pending: Array<(reply: unknown) => void> = [];
  const fake = installFakeBridge({
    handlers: { get_context_preview: () => new Promise((resolve) => pending.push(resolve)) },
    fallback: { result: { success: true } },
  });
  useAuthStore.setState({ userId: user, password, isAuthenticated: true });
  render(
    <ChainStateProvider>
      <Probe />
    </ChainStateProvider>,
  );
  const answer = async (reply: unknown) => {
    await act(async () => {
      pending.shift()!(reply);
      await Promise.resolve();
    });
  };
  return { fake, pending, answer };
}

const previews = (fake: FakeBridge) => fake.callsOf('get_context_preview');
const flush = () => act(async () => undefined);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('loadChainState', () => {
  it('fetches once within 55 s, again after, and keeps the data when the hash is the same', async () => {
    const { fake, answer } = setup();
    let load!: Promise<unknown>;
    act(() => void (load = api().loadChainState('nova')));
    expect(previews(fake)[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'secret' });
    expect(api().isLoading('nova')).toBe(true);
    await answer(preview('h1', 'first'));
    expect(await load).toMatchObject({ active_context: { genesis_identity: { name: 'first' } }, short_term_memory: { estimated_tokens: 5 } });
    expect(api().isLoading('nova')).toBe(false);
    const version = api().cacheVersion;
    const first = api().getChainState('nova');

    vi.advanceTimersByTime(54999);
    expect(await act(() => api().loadChainState('nova'))).toBe(first);
    expect(previews(fake)).toHaveLength(1);

    vi.advanceTimersByTime(1);
    let again!: Promise<unknown>;
    act(() => void (again = api().loadChainState('nova')));
    expect(previews(fake)).toHaveLength(2);
    await answer(preview('h1', 'same hash'));
    // The call answers with what it fetched; the cache keeps its object and no redraw is due.
    expect(await again).toMatchObject({ active_context: { genesis_identity: { name: 'same hash' } } });
    expect(api().getChainState('nova')).toBe(first);
    expect(api().cacheVersion).toBe(version);
  });

  it('replaces the entry on force even with the same hash, and on a new hash', async () => {
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview('h1', 'a'));
    const v1 = api().cacheVersion;
    act(() => void api().loadChainState('nova', true));
    await answer(preview('h1', 'forced'));
    expect(api().getChainState('nova')).toMatchObject({ active_context: { genesis_identity: { name: 'forced' } } });
    expect(api().cacheVersion).toBe(v1 + 1);
    expect(previews(fake)).toHaveLength(2);
  });

  it('de-duplicates a load under way: the cached data (or null) at once, nothing sent', async () => {
    const { fake, answer } = setup();
    let first!: Promise<unknown>;
    act(() => void (first = api().loadChainState('nova')));
    expect(await act(() => api().loadChainState('nova', true))).toBeNull();
    expect(previews(fake)).toHaveLength(1);
    await answer(preview('h', 'x'));
    await first;
    expect(api().isLoading('nova')).toBe(false);
  });

  it('keeps the entry on a failure or success false, and a missing hash counts as the empty text', async () => {
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview(undefined, 'no hash'));
    const data = api().getChainState('nova');
    const version = api().cacheVersion;
    vi.setSystemTime(Date.now() + 56000); // the clock only: no tick
    let load!: Promise<unknown>;
    act(() => void (load = api().loadChainState('nova')));
    await answer({ success: false, error: 'locked' });
    expect(await load).toBe(data);
    expect(console.error).toHaveBeenCalledWith('Failed to fetch chain state:', 'locked');
    // Empty hash again: unchanged.
    vi.setSystemTime(Date.now() + 56000); // the clock only: no tick
    act(() => void api().loadChainState('nova'));
    await answer(preview('', 'also no hash'));
    expect(api().getChainState('nova')).toBe(data);
    expect(api().cacheVersion).toBe(version);
    expect(previews(fake)).toHaveLength(3);
  });

  it('sends nothing without a password', async () => {
    const { fake } = setup('ada', null);
    expect(await act(() => api().loadChainState('nova'))).toBeNull();
    await act(() => api().startWatching('nova'));
    expect(fake.calls).toEqual([]);
    vi.advanceTimersByTime(120000);
    expect(fake.calls).toEqual([]);
  });
});

describe('getChainState, updateCache, invalidateCache', () => {
  it('tracks only velms that have an entry; updateCache keeps a non-empty hash', async () => {
    const { fake, answer } = setup();
    expect(api().getChainState('vega')).toBeNull();
    act(() => void api().loadChainState('nova'));
    await answer(preview('h1', 'a'));
    act(() => api().updateCache('nova', { active_context: { genesis_identity: { name: 'local' } }, short_term_memory: {} }));
    act(() => api().updateCache('orion', { active_context: { genesis_identity: { name: 'fresh' } }, short_term_memory: {} }));
    // Past the window: the tick refetches nova (read by a load); vega was never tracked.
    act(() => vi.advanceTimersByTime(60000));
    expect(previews(fake).map((c) => c.args.velmId)).toEqual(['nova', 'nova']);
    await answer(preview('h1', 'from backend'));
    // The same hash as before the local write: the local data stays.
    expect(api().getChainState('nova')).toMatchObject({ active_context: { genesis_identity: { name: 'local' } } });
    const v = api().cacheVersion;
    act(() => api().invalidateCache('nova'));
    expect(api().getChainState('nova')).toBeNull();
    expect(api().cacheVersion).toBe(v + 1);
  });
});

describe('periodic refresh', () => {
  it('refetches only stale tracked velms, in the order they were tracked, without waiting for one another', async () => {
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview('n1', 'n'));
    act(() => vi.advanceTimersByTime(30000));
    act(() => void api().loadChainState('orion'));
    await answer(preview('o1', 'o'));
    // 60 s after mount: nova is 60 s old, orion 30 s.
    act(() => vi.advanceTimersByTime(30000));
    expect(previews(fake).map((c) => c.args.velmId)).toEqual(['nova', 'orion', 'nova']);
    const v = api().cacheVersion;
    await answer(preview('n2', 'changed'));
    expect(api().cacheVersion).toBe(v + 1);
    expect(api().getChainState('nova')).toMatchObject({ active_context: { genesis_identity: { name: 'changed' } } });
    // 120 s: both stale now.
    act(() => vi.advanceTimersByTime(60000));
    expect(previews(fake).slice(3).map((c) => c.args.velmId)).toEqual(['nova', 'orion']);
  });
  it('a tick starts no second fetch of a velm whose previous poll is still pending', async () => {
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview('n1', 'n'));
    act(() => vi.advanceTimersByTime(60000));
    expect(previews(fake)).toHaveLength(2);
    act(() => vi.advanceTimersByTime(60000));
    expect(previews(fake)).toHaveLength(2);
    await answer(preview('n1', 'n'));
    act(() => vi.advanceTimersByTime(60000));
    expect(previews(fake)).toHaveLength(3);
  });
});

describe('chain-state events', () => {
  it('a tracked velm is dropped and fetched again; an untracked one only dropped; no velm id only recorded', async () => {
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview('h1', 'a'));
    await flush();
    const v = api().cacheVersion;
    act(() => fake.fire('chain-state-event', { event_type: 'block_added', velm_id: 'nova', payload: {} }));
    expect(api().getChainState('nova')).toBeNull();
    expect(api().cacheVersion).toBe(v + 1);
    expect(previews(fake)).toHaveLength(2);
    // Stored without comparing hashes.
    await answer(preview('h1', 'after event'));
    expect(api().cacheVersion).toBe(v + 2);
    expect(api().getChainState('nova')).toMatchObject({ active_context: { genesis_identity: { name: 'after event' } } });

    act(() => fake.fire('chain-state-event', { event_type: 'xp_gained', velm_id: 'vega', payload: {} }));
    expect(api().cacheVersion).toBe(v + 3);
    expect(previews(fake)).toHaveLength(2);

    act(() => fake.fire('chain-state-event', { event_type: 'ping' }));
    expect(api().lastEvent).toEqual({ event_type: 'ping', velm_id: null });
    expect(api().cacheVersion).toBe(v + 3);
    expect(console.log).toHaveBeenCalledWith('[ChainState] Received event:', 'ping', 'for velm:', null);
  });

  it.each([
    ['null', null],
    ['a text', 'block_added'],
    ['a number', 5],
    ['a list', [{ event_type: 'block_added', velm_id: 'nova' }]],
    ['a velm id that is a number', { event_type: 'block_added', velm_id: 5 }],
    ['a velm id that is an object', { event_type: 'block_added', velm_id: { id: 'nova' } }],
  ])('an event that names no velm (%s) drops and fetches nothing', async (_, payload) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview('h1', 'a'));
    await flush();
    const v = api().cacheVersion;
    act(() => fake.fire('chain-state-event', payload));
    expect(api().getChainState('nova')).toMatchObject({ active_context: { genesis_identity: { name: 'a' } } });
    expect(api().cacheVersion).toBe(v);
    expect(previews(fake)).toHaveLength(1);
  });

  it('a failed refetch after an event leaves the velm without an entry', async () => {
    const { fake, answer } = setup();
    act(() => void api().loadChainState('nova'));
    await answer(preview('h1', 'a'));
    await flush();
    act(() => fake.fire('chain-state-event', { event_type: 'x', velm_id: 'nova' }));
    await answer({ success: false, error: 'busy' });
    expect(api().getChainState('nova')).toBeNull();
  });
});

describe('watchers', () => {
  it('starts once, again after a failed start; stops only what it started', async () => {
    const { fake } = setup();
    fake.setReply('start_event_watcher_cmd', [{ error: 'backend busy' }, { result: { success: true } }]);
    await act(() => api().startWatching('nova'));
    expect(console.error).toHaveBeenCalledWith('[ChainState] Failed to start event watcher for nova:', 'backend busy');
    await act(() => api().startWatching('nova'));
    await act(() => api().startWatching('nova'));
    expect(fake.callsOf('start_event_watcher_cmd')).toHaveLength(2);
    expect(fake.callsOf('start_event_watcher_cmd')[1].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'secret' });

    await act(() => api().stopWatching('vega'));
    expect(fake.callsOf('stop_event_watcher_cmd')).toHaveLength(0);
    fake.setReply('stop_event_watcher_cmd', [{ error: 'gone' }, { result: { success: true } }]);
    await act(() => api().stopWatching('nova'));
    await act(() => api().stopWatching('nova'));
    await act(() => api().stopWatching('nova'));
    // The failed stop left it watched; the second one stopped it, the third sends nothing.
    expect(fake.callsOf('stop_event_watcher_cmd').map((c) => c.args)).toEqual([
      { userId: 'ada', velmId: 'nova' },
      { userId: 'ada', velmId: 'nova' },
    ]);
  });

  it('a change of user stops every watcher with the previous id, empties the cache and raises the version', async () => {
    const { fake, answer } = setup();
    await act(() => api().startWatching('nova'));
    await act(() => api().startWatching('orion'));
    act(() => void api().loadChainState('nova'));
    await answer(preview('h1', 'ada data'));
    const v = api().cacheVersion;
    // A load of the previous user still under way stores nothing once it answers.
    act(() => void api().loadChainState('orion'));
    act(() => useAuthStore.setState({ userId: 'bob', password: 'pw2' }));
    await flush();
    await flush();
    expect(fake.callsOf('stop_event_watcher_cmd').map((c) => c.args)).toEqual([
      { userId: 'ada', velmId: 'nova' },
      { userId: 'ada', velmId: 'orion' },
    ]);
    expect(api().getChainState('nova')).toBeNull();
    expect(api().cacheVersion).toBeGreaterThan(v);
    await answer(preview('o', 'ada orion'));
    expect(api().getChainState('orion')).toBeNull();
    // The first read under the new user fetches anew, with the new user's id.
    act(() => void api().loadChainState('nova'));
    expect(previews(fake).at(-1)!.args).toEqual({ userId: 'bob', velmId: 'nova', password: 'pw2' });
    // Watchers start anew for the new user.
    await act(() => api().startWatching('nova'));
    expect(fake.callsOf('start_event_watcher_cmd').at(-1)!.args.userId).toBe('bob');
  });
});
