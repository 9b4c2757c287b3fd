import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './fakeBridge';
import {
  addMissed,
  MISSED_EVENTS_EVENT,
  MISSED_READ_AT_MOST_MS,
  MISSED_READ_QUIET_MS,
  missedOf,
  missedUpdatesText,
  onMissedEvents,
  watchMissedEvents,
} from './missedEvents';
import { useAuthStore } from './AuthStore';
import { useVelmStore } from './VelmStore';
import { useWalletStore } from './WalletStore';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('watchMissedEvents', () => {
  it('reads the velm list again and marks the wallets stale after a notice, until stopped', async () => {
    const fake = installFakeBridge({ replies: { list_velms: { result: [] } } });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    useAuthStore.setState({ userId: 'u1', password: 'pw' });
    useVelmStore.setState({ loadedFor: 'u1' });
    useWalletStore.getState().setBalance('v1', 5);
    const stop = watchMissedEvents();
    await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));

    fake.fire(MISSED_EVENTS_EVENT, { count: 12 });
    await vi.waitFor(() => expect(fake.callsOf('list_velms')).toHaveLength(1));
    expect(useWalletStore.getState().isCacheStale('v1')).toBe(true);

    stop();
    expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(0);
    fake.fire(MISSED_EVENTS_EVENT, { count: 1 });
    expect(fake.callsOf('list_velms')).toHaveLength(1);
  });

  it('reads the velm list once per burst of notices, and at least every few seconds while one goes on', async () => {
    const fake = installFakeBridge({ replies: { list_velms: { result: [] } } });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    useAuthStore.setState({ userId: 'u1', password: 'pw' });
    useVelmStore.setState({ loadedFor: 'u1' });
    const heard: Array<number | null> = [];
    const stopView = onMissedEvents(['e'], (count) => heard.push(count));
    const stop = watchMissedEvents();
    await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    vi.useFakeTimers();

    // A burst: one notice in each delivery, a few milliseconds apart.
    for (let i = 0; i < 40; i++) {
      fake.fire(MISSED_EVENTS_EVENT, { count: 10 });
      vi.advanceTimersByTime(5);
    }
    expect(heard).toHaveLength(40);  // each view is told of each at once
    expect(fake.callsOf('list_velms')).toHaveLength(0);
    vi.advanceTimersByTime(MISSED_READ_QUIET_MS);
    expect(fake.callsOf('list_velms')).toHaveLength(1);

    // A burst that goes on: read again at the bound, and once more after it.
    const notices = Math.ceil((1.5 * MISSED_READ_AT_MOST_MS) / 50);
    for (let i = 0; i < notices; i++) {
      fake.fire(MISSED_EVENTS_EVENT, { count: 1 });
      vi.advanceTimersByTime(50);
    }
    expect(fake.callsOf('list_velms')).toHaveLength(2);
    vi.advanceTimersByTime(MISSED_READ_QUIET_MS);
    expect(fake.callsOf('list_velms')).toHaveLength(3);

    // Stopped with a read on its way: none comes.
    fake.fire(MISSED_EVENTS_EVENT, { count: 1 });
    stop();
    vi.advanceTimersByTime(MISSED_READ_AT_MOST_MS);
    expect(fake.callsOf('list_velms')).toHaveLength(3);
    stopView();
  });

  it('tells each view at work the count, or null when it does not read, while it is registered', async () => {
    const fake = installFakeBridge({ replies: { list_velms: { result: [] } } });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const heard: Array<number | null> = [];
    const stopView = onMissedEvents(['e'], (count) => heard.push(count));
    const failing = onMissedEvents(['e'], () => {
      throw new Error('a view that fails');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const stop = watchMissedEvents();
    await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    for (const payload of [{ count: 984 }, { count: '984' }, { count: -1 }, {}, null, 'many']) fake.fire(MISSED_EVENTS_EVENT, payload);
    // A failing view keeps none of the others from hearing it.
    expect(heard).toEqual([984, null, null, null, null, null]);
    stopView();
    failing();
    fake.fire(MISSED_EVENTS_EVENT, { count: 2 });
    expect(heard).toHaveLength(6);
    stop();
  });

  it('tells each view only of the events it listens to, and nothing when none of them were missed', async () => {
    const fake = installFakeBridge({ replies: { list_velms: { result: [] } } });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reply: Array<number | null> = [];
    const pull: Array<number | null> = [];
    const stopReply = onMissedEvents(['tts-text-token', 'tts-stream-end'], (count) => reply.push(count));
    const stopPull = onMissedEvents(['ollama-pull-progress'], (count) => pull.push(count));
    const stop = watchMissedEvents();
    await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    const notices: Array<[unknown, number | null | undefined, number | null | undefined]> = [
      // [the notice, what the reply hears, what the pull hears] (undefined: nothing)
      [{ count: 31362, events: { 'ollama-pull-progress': 31362 } }, undefined, 31362],
      [{ count: 5, events: { 'tts-text-token': 3, 'tts-stream-end': 1, 'ollama-pull-progress': 1 } }, 4, 1],
      [{ count: 2, events: { 'tool-call-event': 2 } }, undefined, undefined],
      // Events the notice names no event for may have been anyone's.
      [{ count: 4, events: { 'ollama-pull-progress': 3 } }, 1, 4],
      // A notice that names no event, or whose count does not read, may have been every view's.
      [{ count: 7 }, 7, 7],
      [{ count: 7, events: null }, 7, 7],
      [{ count: 'many', events: { 'ollama-pull-progress': 1 } }, null, null],
    ];
    for (const [notice, toReply, toPull] of notices) {
      reply.length = 0;
      pull.length = 0;
      fake.fire(MISSED_EVENTS_EVENT, notice);
      expect([reply, pull], JSON.stringify(notice)).toEqual([toReply === undefined ? [] : [toReply], toPull === undefined ? [] : [toPull]]);
    }
    stopReply();
    stopPull();
    stop();
  });
});

describe('missedOf', () => {
  it.each([
    [{ count: 3, events: { a: 2, b: 1 } }, ['a'], 2],
    [{ count: 3, events: { a: 2, b: 1 } }, ['a', 'b'], 3],
    [{ count: 3, events: { a: 2, b: 1 } }, ['c'], 0],
    [{ count: 5, events: { a: 2, b: 1 } }, ['c'], 2],
    [{ count: 3, events: null }, ['c'], 3],
    [{ count: null, events: { a: 1 } }, ['c'], null],
  ] as const)('%j to a view of %j: %s', (notice, events, count) => {
    expect(missedOf(notice, events)).toBe(count);
  });
});

describe('the missed-updates words', () => {
  it.each([
    [984, undefined, 'some activity of this reply could not be shown: 984 updates were missed'],
    [1, undefined, 'some activity of this reply could not be shown: 1 update was missed'],
    [null, undefined, 'some activity of this reply could not be shown: updates were missed'],
    [3, 'this download', 'some activity of this download could not be shown: 3 updates were missed'],
  ])('%s missed (of %s)', (count, of, words) => {
    expect(missedUpdatesText(count, of)).toBe(words);
  });
  it('adds counts up, unknown staying unknown', () => {
    expect(addMissed(undefined, 3)).toBe(3);
    expect(addMissed(3, 4)).toBe(7);
    expect(addMissed(3, null)).toBeNull();
    expect(addMissed(null, 4)).toBeNull();
  });
});
