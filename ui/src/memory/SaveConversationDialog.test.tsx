import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { velm } from '../test/fixtures';
import { exitCheck } from '../app/exitCheck';
import { invokeWithTimeout } from './exitSessions';
import { SaveConversationDialog } from './SaveConversationDialog';

const three = [velm('nova'), velm('orion'), velm('vega')];

function show(config: FakeBridgeConfig, sessionChecks?: Record<string, boolean>, velms = three) {
  const fake = installFakeBridge(config);
  const onComplete = vi.fn();
  const onCancel = vi.fn();
  render(
    <SaveConversationDialog userId="ada" password="pw" velms={velms} sessionChecks={sessionChecks} onComplete={onComplete} onCancel={onCancel} />,
  );
  return { fake, onComplete, onCancel };
}

/** Lets pending promise callbacks run, with the fake clock standing still. */
const flush = async () => {
  for (let i = 0; i < 5; i++) await act(async () => undefined);
};
const advance = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

describe('exit dialog', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('invokeWithTimeout fails with the command name and the limit in seconds', async () => {
    installFakeBridge({ replies: { anchor_session: { pending: true }, check_sessions: { result: { has_session: true } } } });
    const slow = invokeWithTimeout('anchor_session', { userId: 'ada', velmId: 'nova', password: 'pw' }, 15000);
    const settled = vi.fn();
    slow.catch((e: Error) => settled(e.message));
    await advance(14999);
    expect(settled).not.toHaveBeenCalled();
    await advance(1);
    expect(settled).toHaveBeenCalledWith('anchor_session timed out after 15s');
    await expect(invokeWithTimeout('check_sessions', { userId: 'ada', velmId: 'nova' }, 3000)).resolves.toEqual({ has_session: true });
  });

  it('anchors three open sessions one at a time, each after the anchoring interval', async () => {
    const starts: Array<[string, number]> = [];
    const t0 = Date.now();
    const { fake, onComplete } = show(
      {
        handlers: {
          anchor_session: async (args) => {
            starts.push([String(args.velmId), Date.now() - t0]);
            return { success: true };
          },
          check_sessions: () => ({ has_session: true }),
        },
      },
      { nova: true },
    );
    fireEvent.click(screen.getByRole('button', { name: 'Anchor' }));
    expect(screen.getByRole('button', { name: 'Saving...' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
    await flush();
    // The velms the exit check did not ask are asked first.
    expect(fake.callsOf('check_sessions').map((c) => c.args.velmId)).toEqual(['orion', 'vega']);
    expect(starts).toEqual([['nova', 0]]);
    const status = () => screen.getByRole('status').textContent;
    expect(status()).toBe('Anchoring Nova (1 of 3) - 2 left after it');
    await advance(2099);
    expect(starts).toHaveLength(1);
    await advance(1);
    expect(starts.map(([id]) => id)).toEqual(['nova', 'orion']);
    expect(status()).toBe('Anchoring Orion (2 of 3) - 1 left after it');
    await advance(2099);
    expect(status()).toBe('Anchoring Orion (2 of 3) - 1 left after it');
    await advance(1);
    expect(starts).toEqual([['nova', 0], ['orion', 2100], ['vega', 4200]]);
    expect(fake.callsOf('anchor_session')[2].args).toEqual({ userId: 'ada', velmId: 'vega', password: 'pw' });
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('skips velms without a session and waits out a refusal of the interval', async () => {
    const { fake, onComplete } = show(
      {
        replies: {
          check_sessions: { result: { has_session: false } },
          anchor_session: [{ error: 'Please wait 700 ms before retrying this action' }, { result: { success: true } }],
        },
      },
      { nova: true },
    );
    fireEvent.click(screen.getByRole('button', { name: 'Anchor' }));
    await flush();
    expect(fake.callsOf('anchor_session')).toHaveLength(1);
    await advance(699);
    expect(fake.callsOf('anchor_session')).toHaveLength(1);
    await advance(1);
    expect(fake.callsOf('anchor_session').map((c) => c.args.velmId)).toEqual(['nova', 'nova']);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('lists a hanging anchoring after 15 s; the user exits anyway or stays', async () => {
    const { fake, onComplete, onCancel } = show(
      { replies: { anchor_session: [{ pending: true }, { result: { success: true } }] } },
      { nova: true, orion: true, vega: false },
    );
    fireEvent.click(screen.getByRole('button', { name: 'Anchor' }));
    await advance(15000);
    expect(console.warn).toHaveBeenCalledWith('Failed to anchor Nova:', new Error('anchor_session timed out after 15s'));
    // The next velm still gets its turn.
    await advance(2100);
    expect(fake.callsOf('anchor_session').map((c) => c.args.velmId)).toEqual(['nova', 'orion']);
    await flush();
    expect(onComplete).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toContain('Nova: anchor_session timed out after 15s');
    fireEvent.click(screen.getByRole('button', { name: 'Stay' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Exit Anyway' }));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('discards every loaded velm at once, a hanging one settling after 15 s', async () => {
    const { fake, onComplete } = show({
      replies: { discard_session: [{ result: { success: true } }, { pending: true }, { error: 'locked' }] },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(screen.getByRole('button', { name: 'Discarding...' })).toHaveProperty('disabled', true);
    await flush();
    expect(fake.callsOf('discard_session').map((c) => c.args.velmId)).toEqual(['nova', 'orion', 'vega']);
    expect(onComplete).not.toHaveBeenCalled();
    await advance(15000);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith('Failed to discard Vega:', 'locked');
    expect(console.warn).toHaveBeenCalledWith('Failed to discard Orion:', new Error('discard_session timed out after 15s'));
  });

  it('with no loaded velms both choices complete without a call; Cancel sends nothing', async () => {
    const { fake, onComplete, onCancel } = show({}, {}, []);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Anchor' }));
    await flush();
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(fake.calls).toHaveLength(0);
  });

  it('the exit check: locked asks nothing; it stops at the first open session and hands on what it learned', async () => {
    const fake = installFakeBridge({ replies: { force_exit: { pending: true } } });
    const openDialog = vi.fn();
    const showRunning = vi.fn();
    await exitCheck({ isLocked: true, userId: 'ada', velms: three, openDialog, showRunning });
    expect(fake.callsOf('check_sessions')).toHaveLength(0);
    expect(fake.callsOf('force_exit')).toHaveLength(1);
    fake.setReply('check_sessions', [{ result: { has_session: false } }, { result: { has_session: true } }]);
    await exitCheck({ isLocked: false, userId: 'ada', velms: three, openDialog, showRunning });
    expect(openDialog).toHaveBeenCalledWith({ nova: false, orion: true });
    expect(fake.callsOf('check_sessions')).toHaveLength(2);
  });
});
