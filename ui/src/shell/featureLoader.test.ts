import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadFeatures, setFeatureLoader, useFeatures } from './featureLoader';

afterEach(() => setFeatureLoader(null));

describe('useFeatures', () => {
  it('loads nothing until a screen needs the features, then loads them once', async () => {
    const load = vi.fn(() => Promise.resolve());
    setFeatureLoader(load);
    const { result, rerender } = renderHook(({ needed }) => useFeatures(needed), { initialProps: { needed: false } });
    expect(result.current).toBe('loading');
    expect(load).not.toHaveBeenCalled();
    rerender({ needed: true });
    await waitFor(() => expect(result.current).toBe('ready'));
    await loadFeatures();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('reports a failed load, and a later load tries again', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('gone')).mockResolvedValueOnce(undefined);
    setFeatureLoader(load);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { result } = renderHook(() => useFeatures(true));
    await waitFor(() => expect(result.current).toBe('failed'));
    await act(() => loadFeatures());
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('counts everything as loaded without a loader', () => {
    const { result } = renderHook(() => useFeatures(true));
    expect(result.current).toBe('ready');
  });
});
