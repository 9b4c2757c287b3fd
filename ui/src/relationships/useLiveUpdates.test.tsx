import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useLiveUpdates } from './useLiveUpdates';

class FakeSocket {
  static made: FakeSocket[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  closed = false;
  constructor(public url: string) {
    FakeSocket.made.push(this);
  }
  close() {
    this.closed = true;
  }
}

beforeEach(() => {
  FakeSocket.made = [];
  vi.useFakeTimers();
  vi.stubGlobal('WebSocket', FakeSocket);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('live updates', () => {
  it('opens nothing without autoConnect', () => {
    const { result } = renderHook(() => useLiveUpdates({ autoConnect: false }));
    expect(FakeSocket.made).toHaveLength(0);
    expect(result.current.isConnected).toBe(false);
  });

  it('tries again every 3000 ms while nothing listens, until disconnected', () => {
    const { result } = renderHook(() => useLiveUpdates());
    expect(FakeSocket.made.map((s) => s.url)).toEqual(['ws://localhost:8765']);
    act(() => FakeSocket.made[0].onclose!());
    act(() => void vi.advanceTimersByTime(2999));
    expect(FakeSocket.made).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(1));
    expect(FakeSocket.made).toHaveLength(2);
    act(() => result.current.disconnect());
    expect(FakeSocket.made[1].closed).toBe(true);
    act(() => FakeSocket.made[1].onclose!());
    act(() => void vi.advanceTimersByTime(10000));
    expect(FakeSocket.made).toHaveLength(2);
    expect(result.current.isConnected).toBe(false);
  });

  it('hands parsed messages on and logs one that does not parse', () => {
    const onUpdate = vi.fn();
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { result } = renderHook(() => useLiveUpdates({ onUpdate }));
    const s = FakeSocket.made[0];
    act(() => s.onopen!());
    expect(result.current.isConnected).toBe(true);
    act(() => s.onmessage!({ data: '{"data":{"velm_id":"nova"}}' }));
    act(() => s.onmessage!({ data: 'not json' }));
    expect(onUpdate).toHaveBeenCalledTimes(1);
    expect(result.current.lastUpdate).toEqual({ data: { velm_id: 'nova' } });
    expect(err).toHaveBeenCalledWith('Failed to parse WebSocket message:', expect.any(SyntaxError));
  });
});
