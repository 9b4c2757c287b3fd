import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './fakeBridge';
import { createPoll } from './poll';
import { useCommand } from './useCommand';
import { useShellEvent } from './useShellEvent';

describe('useCommand', () => {
  it('drops a slow reply for velm A that arrives after velm B was selected', async () => {
    const answers = new Map<string, (value: unknown) => void>();
    const fake = installFakeBridge({
      handlers: { get_connections: (args) => new Promise((resolve) => answers.set(String(args.velmId), resolve)) },
    });
    const { result, rerender } = renderHook(({ velmId }) => useCommand('get_connections', { userId: 'ada', velmId }), {
      initialProps: { velmId: 'a' },
    });
    expect(result.current.loading).toBe(true);
    rerender({ velmId: 'b' });
    await waitFor(() => expect(answers.has('b')).toBe(true));
    await act(async () => answers.get('b')!({ success: true, connections: ['for b'] }));
    expect(result.current.result).toEqual({ success: true, connections: ['for b'] });
    // A's reply comes last and changes nothing.
    await act(async () => answers.get('a')!({ success: true, connections: ['for a'] }));
    expect(result.current.result).toEqual({ success: true, connections: ['for b'] });
    expect(result.current.loading).toBe(false);
    expect(fake.callsOf('get_connections').map((c) => c.args.velmId)).toEqual(['a', 'b']);
  });

  it('a reply for a velm that was deselected never lands', async () => {
    let answer: (value: unknown) => void = () => undefined;
    installFakeBridge({ handlers: { get_connections: () => new Promise((resolve) => (answer = resolve)) } });
    const { result, rerender } = renderHook(
      ({ velmId }: { velmId: string | null }) => useCommand('get_connections', velmId ? { userId: 'ada', velmId } : null),
      { initialProps: { velmId: 'a' as string | null } },
    );
    rerender({ velmId: null });
    await act(async () => answer({ success: true, connections: [] }));
    expect(result.current).toMatchObject({ result: undefined, error: null, loading: false });
  });

  it.each([
    ['a failed call shows its text', { get_connections: { error: 'Sidecar not ready' } }, 'Sidecar not ready', undefined],
    [
      'success false shows the reply’s error',
      { get_connections: { result: { success: false, error: 'Hub unreachable' } } },
      'Hub unreachable',
      { success: false, error: 'Hub unreachable' },
    ],
    [
      'success false without an error names the command',
      { get_connections: { result: { success: false } } },
      'get_connections failed',
      { success: false },
    ],
  ])('%s', async (_name, replies, error, reply) => {
    installFakeBridge({ replies });
    const { result } = renderHook(() => useCommand('get_connections', { userId: 'ada', velmId: 'a' }));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.error).toBe(error);
    expect(result.current.result).toEqual(reply);
  });

  it('run reports a call overtaken by a later one as stale', async () => {
    const answers: Array<(value: unknown) => void> = [];
    installFakeBridge({ handlers: { recall_last_context: () => new Promise((resolve) => answers.push(resolve)) } });
    const { result } = renderHook(() => useCommand('recall_last_context'));
    let first: Promise<unknown> = Promise.resolve();
    let second: Promise<unknown> = Promise.resolve();
    act(() => {
      first = result.current.run({ userId: 'ada', velmId: 'a', password: 'pw' });
      second = result.current.run({ userId: 'ada', velmId: 'b', password: 'pw' });
    });
    await waitFor(() => expect(answers).toHaveLength(2));
    await act(async () => {
      answers[0]({ success: true, content: 'old' });
      answers[1]({ success: true, content: 'new' });
    });
    expect(await first).toEqual({ status: 'stale' });
    expect(await second).toEqual({ status: 'ok', result: { success: true, content: 'new' } });
    expect(result.current.result).toEqual({ success: true, content: 'new' });
  });
});

describe('useShellEvent', () => {
  it('listens while the component lives, always with the latest handler', async () => {
    const fake = installFakeBridge();
    function Listener() {
      const [count, setCount] = useState(0);
      useShellEvent('tick', (payload) => setCount(count + (payload as number)));
      return <p>count {count}</p>;
    }
    const { unmount } = render(<Listener />);
    await waitFor(() => expect(fake.listenerCount('tick')).toBe(1));
    act(() => fake.fire('tick', 2));
    act(() => fake.fire('tick', 3));
    expect(screen.getByText('count 5')).toBeTruthy();
    expect(fake.listenerCount('tick')).toBe(1);
    unmount();
    expect(fake.listenerCount('tick')).toBe(0);
  });

  it('a component gone before the subscription answers leaves no listener and is not told it listens', async () => {
    const fake = installFakeBridge();
    const listening = vi.fn();
    function Listener() {
      useShellEvent('tick', () => undefined, listening);
      return null;
    }
    const { unmount } = render(<Listener />);
    unmount();
    await Promise.resolve();
    await Promise.resolve();
    expect(fake.listenerCount('tick')).toBe(0);
    expect(listening).not.toHaveBeenCalled();
  });

  it('tells the component once its listener is in place, again after a change of event', async () => {
    const fake = installFakeBridge();
    const counts: Array<[string, number]> = [];
    const { rerender } = renderHook(({ event }) => useShellEvent(event, () => undefined, () => counts.push([event, fake.listenerCount(event)])), {
      initialProps: { event: 'tick' },
    });
    await waitFor(() => expect(counts).toEqual([['tick', 1]]));
    rerender({ event: 'tock' });
    await waitFor(() => expect(counts).toEqual([['tick', 1], ['tock', 1]]));
    expect(fake.listenerCount('tick')).toBe(0);
  });
});

describe('createPoll', () => {
  afterEach(() => vi.useRealTimers());

  it('a tick while the call is pending starts nothing', async () => {
    vi.useFakeTimers();
    let finish: () => void = () => undefined;
    const task = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const poll = createPoll(task, 1000);
    poll.start();
    expect(task).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3500);
    expect(task).toHaveBeenCalledTimes(1);
    expect(poll.pending).toBe(true);
    await act(async () => finish());
    await vi.advanceTimersByTimeAsync(1000);
    expect(task).toHaveBeenCalledTimes(2);
    poll.stop();
  });

  it('a failing call is reported and the next tick runs again; stop ends the ticks', async () => {
    vi.useFakeTimers();
    const onError = vi.fn();
    const task = vi.fn().mockRejectedValueOnce('offline').mockResolvedValue(undefined);
    const poll = createPoll(task, 500, { immediate: false, onError });
    poll.start();
    await vi.advanceTimersByTimeAsync(500);
    expect(onError).toHaveBeenCalledWith('offline');
    await vi.advanceTimersByTimeAsync(500);
    expect(task).toHaveBeenCalledTimes(2);
    poll.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(task).toHaveBeenCalledTimes(2);
  });
});
