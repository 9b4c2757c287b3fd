import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeReply } from '../../shell/fakeBridge';
import { useOllamaStatus, type OllamaState } from './useOllamaStatus';

afterEach(() => vi.useRealTimers());

describe('the local model server state', () => {
  it.each<[string, FakeReply, OllamaState, string[]]>([
    ['running, its model names only', { result: { running: true, models: ['llama3.2:3b', 7, null, 'mistral:7b'] } }, 'running', ['llama3.2:3b', 'mistral:7b']],
    ['running without a model list', { result: { running: true, models: 'none' } }, 'running', []],
    ['anything but running: true', { result: { running: 'yes' } }, 'not-running', []],
    ['a failed check', { error: 'no server' }, 'error', []],
  ])('%s', async (_case, reply, state, models) => {
    installFakeBridge({ replies: { check_ollama_status: reply } });
    const { result } = renderHook(() => useOllamaStatus());
    expect(result.current.state).toBe('checking');
    await waitFor(() => expect(result.current.state).toBe(state));
    expect(result.current.models).toEqual(models);
  });

  it('a step closed while the re-check after a start waits checks nothing more', async () => {
    const fake = installFakeBridge({ replies: { check_ollama_status: { result: { running: false } }, start_ollama: { result: true } } });
    const { result, unmount } = renderHook(() => useOllamaStatus());
    await waitFor(() => expect(result.current.state).toBe('not-running'));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await act(() => result.current.start());
    expect(fake.callsOf('start_ollama')).toHaveLength(1);
    unmount();
    await vi.advanceTimersByTimeAsync(3000);
    expect(fake.callsOf('check_ollama_status')).toHaveLength(1);
  });

  it('a failed start shows the error', async () => {
    installFakeBridge({ replies: { check_ollama_status: { result: { running: false } }, start_ollama: { error: 'cannot start' } } });
    const { result } = renderHook(() => useOllamaStatus());
    await waitFor(() => expect(result.current.state).toBe('not-running'));
    await act(() => result.current.start());
    expect(result.current.state).toBe('error');
  });
});
