import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QUIET_AFTER_MS, quiet, soundFor } from './quietAudio';

// A context that starts suspended, as the web view makes one, and records what it was asked to do.
function fakeContext({ resumable = true } = {}) {
  const calls: string[] = [];
  const ctx = {
    state: 'suspended' as AudioContextState,
    resume: vi.fn(() => {
      calls.push('resume');
      if (!resumable) return new Promise<void>(() => undefined); // refused: never settles
      ctx.state = 'running';
      return Promise.resolve();
    }),
    suspend: vi.fn(() => {
      calls.push('suspend');
      ctx.state = 'suspended';
      return Promise.resolve();
    }),
  };
  return { ctx, asContext: ctx as unknown as AudioContext, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('an audio context runs only while it sounds', () => {
  it('resumes for a sound and is suspended once the last of overlapping sounds has ended', () => {
    const { ctx, asContext, calls } = fakeContext();
    soundFor(asContext, 0.2);
    expect(ctx.state).toBe('running');
    vi.advanceTimersByTime(100);
    soundFor(asContext, 0.4); // ends 500 ms after the first began
    vi.advanceTimersByTime(200 + QUIET_AFTER_MS); // the first sound's end and margin
    expect(ctx.state).toBe('running');
    vi.advanceTimersByTime(300);
    expect(ctx.state).toBe('suspended');
    // A shorter sound asked for later does not cut the longer one short.
    soundFor(asContext, 1);
    soundFor(asContext, 0.1);
    vi.advanceTimersByTime(500);
    expect(ctx.state).toBe('running');
    vi.advanceTimersByTime(500 + QUIET_AFTER_MS);
    expect(calls).toEqual(['resume', 'suspend', 'resume', 'suspend']);
  });

  it('leaves a context the web view would not start alone', () => {
    const { asContext, calls } = fakeContext({ resumable: false });
    soundFor(asContext, 0.1);
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(['resume']);
  });

  it('is suspended at once when told, and no later timer wakes or suspends it again', () => {
    const { ctx, asContext, calls } = fakeContext();
    soundFor(asContext, 5);
    quiet(asContext);
    expect(ctx.state).toBe('suspended');
    vi.advanceTimersByTime(10_000);
    expect(calls).toEqual(['resume', 'suspend']);
  });
});
