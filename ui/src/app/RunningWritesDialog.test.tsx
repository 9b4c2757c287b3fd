import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { exitCheck } from './exitCheck';
import { RUNNING_POLL_MS, RunningWritesDialog } from './RunningWritesDialog';

const advance = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

// Two writes run, then one, then none; the exit itself is left pending.
const twoWritesThatEnd = () =>
  installFakeBridge({
    replies: {
      list_running_writes: [
        { result: ['change_master_password', 'import_account_backup'] },
        { result: ['change_master_password'] },
        { result: [] },
      ],
      force_exit: { pending: true },
    },
  });

describe('running writes at exit', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('the exit check hands the running writes to the dialog instead of ending, locked or not', async () => {
    for (const isLocked of [true, false]) {
      const fake = installFakeBridge({
        replies: {
          list_running_writes: { result: ['change_master_password'] },
          check_sessions: { result: { has_session: false } },
          force_exit: { pending: true },
        },
      });
      const showRunning = vi.fn();
      await exitCheck({ isLocked, userId: 'ada', velms: [], openDialog: vi.fn(), showRunning });
      expect(showRunning).toHaveBeenCalledWith(['change_master_password']);
      expect(fake.callsOf('force_exit')).toHaveLength(0);
    }
  });

  it('a shell that cannot list them does not keep the program from ending', async () => {
    const fake = installFakeBridge({ replies: { list_running_writes: { error: 'no' }, force_exit: { pending: true } } });
    const showRunning = vi.fn();
    await exitCheck({ isLocked: false, userId: '', velms: [], openDialog: vi.fn(), showRunning });
    expect(showRunning).not.toHaveBeenCalled();
    expect(fake.callsOf('force_exit')).toHaveLength(1);
  });

  it('Wait shows progress while they run, then ends the program once none is left', async () => {
    const fake = twoWritesThatEnd();
    render(<RunningWritesDialog names={['change_master_password', 'import_account_backup']} onCancel={vi.fn()} />);
    const dialog = screen.getByRole('dialog', { name: 'Still Working' });
    expect(within(dialog).getByText('Change master password')).toBeTruthy();
    expect(within(dialog).getByText('Import account backup')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Wait' }));
    await advance(0);
    expect(within(dialog).getByRole('status').textContent).toContain('Change master password, Import account backup');
    expect(within(dialog).getByRole('button', { name: 'Waiting...' })).toHaveProperty('disabled', true);
    await advance(RUNNING_POLL_MS);
    expect(within(dialog).getByRole('status').textContent).toBe('Waiting for Change master password...');
    expect(fake.callsOf('force_exit')).toHaveLength(0);
    await advance(RUNNING_POLL_MS);
    expect(fake.callsOf('force_exit').map((c) => c.args)).toEqual([{}]);
    // Nothing is asked once the exit went on.
    await advance(RUNNING_POLL_MS * 4);
    expect(fake.callsOf('list_running_writes')).toHaveLength(3);
  });

  // Nobody answers the question: the dialog follows the list, and once the last write has ended
  // the exit goes on by itself, as after Wait; the same from the warning.
  it.each(['ask', 'warn'] as const)('from the %s step, the exit goes on by itself once the last write has ended', async (where) => {
    const fake = twoWritesThatEnd();
    const onCancel = vi.fn();
    render(<RunningWritesDialog names={['change_master_password', 'import_account_backup']} onCancel={onCancel} />);
    const dialog = screen.getByRole('dialog', { name: 'Still Working' });
    if (where === 'warn') fireEvent.click(within(dialog).getByRole('button', { name: 'Quit anyway' }));
    await advance(0);
    expect(fake.callsOf('list_running_writes')).toHaveLength(0);  // the names given were just listed
    await advance(RUNNING_POLL_MS);
    await advance(RUNNING_POLL_MS);
    expect(within(dialog).queryByText('Import account backup')).toBeNull();
    expect(within(dialog).getByText('Change master password')).toBeTruthy();
    expect(fake.callsOf('force_exit')).toHaveLength(0);
    await advance(RUNNING_POLL_MS);
    // Not "Quit anyway": nothing was left to cut off.
    expect(fake.callsOf('force_exit').map((c) => c.args)).toEqual([{}]);
    await advance(RUNNING_POLL_MS * 4);
    expect(fake.callsOf('list_running_writes')).toHaveLength(3);
    expect(fake.callsOf('force_exit')).toHaveLength(1);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it('Quit anyway warns, naming what may be lost, and only then ends at once; Back and Cancel end nothing', async () => {
    const fake = installFakeBridge({ replies: { force_exit: { pending: true }, list_running_writes: { result: ['sweep_velm_wallet'] } } });
    const onCancel = vi.fn();
    render(<RunningWritesDialog names={['sweep_velm_wallet']} onCancel={onCancel} />);
    fireEvent.click(screen.getByRole('button', { name: 'Quit anyway' }));
    const warning = screen.getByRole('alert');
    expect(warning.textContent).toContain('may be lost or left half done');
    expect(within(warning).getByText('Sweep velm wallet')).toBeTruthy();
    expect(fake.callsOf('force_exit')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Quit anyway' }));
    fireEvent.click(screen.getByRole('button', { name: 'Quit anyway' }));
    await advance(0);
    expect(fake.callsOf('force_exit').map((c) => c.args)).toEqual([{ quitAnyway: true }]);
  });

  it('Escape takes the safe way: from the warning back to the question, from the question out without ending', async () => {
    const fake = installFakeBridge({ replies: { force_exit: { pending: true }, list_running_writes: { result: ['sweep_velm_wallet'] } } });
    const onCancel = vi.fn();
    render(<RunningWritesDialog names={['sweep_velm_wallet']} onCancel={onCancel} />);
    const dialog = screen.getByRole('dialog', { name: 'Still Working' });
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Quit anyway' }));
    // The pressed button is gone: the focus is on the warning's safe choice.
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Back' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onCancel).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    // While waiting too (Cancel stays offered then).
    fireEvent.click(screen.getByRole('button', { name: 'Wait' }));
    await advance(0);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('force_exit')).toHaveLength(0);
  });
});
