import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlaybackClock } from '../../shell/audio';
import { useAudioAnalyzer } from './useAudioAnalyzer';

// The web view's audio context as the analyser's graph uses it: made suspended, started only in
// answer to the user the first time (`gesture`), resumed without one after it has run.
let contexts: FakeContext[] = [];
let gesture = false;
class FakeContext {
  state: AudioContextState = 'suspended';
  started = false;
  calls: string[] = [];
  destination = {};
  constructor() {
    contexts.push(this);
  }
  resume() {
    this.calls.push('resume');
    if (!this.started && !gesture) return new Promise<void>(() => undefined);
    this.started = true;
    this.state = 'running';
    return Promise.resolve();
  }
  suspend() {
    this.calls.push('suspend');
    this.state = 'suspended';
    return Promise.resolve();
  }
  close() {
    this.state = 'closed';
    return Promise.resolve();
  }
  createAnalyser() {
    return { connect: () => undefined, frequencyBinCount: 64, getByteFrequencyData: () => undefined };
  }
  createGain() {
    return { gain: { value: 1 }, connect: () => undefined };
  }
  createMediaElementSource() {
    return { connect: () => undefined };
  }
}

// The speech element the analyser follows.
function speech(): PlaybackClock & { src: string; paused: boolean } {
  const el = new EventTarget() as PlaybackClock & { src: string; paused: boolean };
  Object.assign(el, { src: 'data:audio/wav;base64,AAAA', paused: true, ended: false, currentTime: 0, duration: 2, readyState: 4 });
  return el;
}

beforeEach(() => {
  contexts = [];
  gesture = false;
  (globalThis as unknown as { AudioContext: unknown }).AudioContext = FakeContext;
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
});
afterEach(() => {
  delete (globalThis as unknown as { AudioContext?: unknown }).AudioContext;
});

const settle = () => act(async () => {});

describe('the speech analyser', () => {
  it('runs its audio context only while speech plays', async () => {
    const element = speech();
    const { unmount } = renderHook(() => useAudioAnalyzer(element));
    expect(contexts).toHaveLength(1);
    const ctx = contexts[0];
    // The first click starts the context, which has nothing to analyse yet: suspended again.
    gesture = true;
    window.dispatchEvent(new Event('pointerdown'));
    gesture = false;
    await settle();
    expect(ctx.state).toBe('suspended');
    expect(ctx.started).toBe(true);
    // Later clicks leave it be.
    window.dispatchEvent(new Event('keydown'));
    await settle();
    expect(ctx.calls).toEqual(['resume', 'suspend']);

    element.paused = false;
    act(() => void element.dispatchEvent(new Event('play')));
    await settle();
    expect(ctx.state).toBe('running');
    element.paused = true;
    act(() => void element.dispatchEvent(new Event('ended')));
    expect(ctx.state).toBe('suspended');
    unmount();
    expect(ctx.state).toBe('closed');
  });
});
