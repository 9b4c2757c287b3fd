import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { AUTOLOCK_STORAGE_KEY, loadAutoLockSettings, useAuthStore } from '../shell/AuthStore';
import { installFakeBridge } from '../shell/fakeBridge';
import { AutoLockTracker } from './AutoLockTracker';
import { LockScreen } from './LockScreen';
import { LoginScreen } from './LoginScreen';

function signIn(password = 'secret') {
  act(() => useAuthStore.getState().login('ada', '/data/ada', password));
}

describe('AutoLockTracker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    act(() => useAuthStore.getState().setAutoLockSettings(true, 5));
  });
  afterEach(() => vi.useRealTimers());

  it('locks after the timeout without activity', () => {
    signIn();
    render(<AutoLockTracker />);
    act(() => vi.advanceTimersByTime(299_999));
    expect(useAuthStore.getState().isLocked).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(useAuthStore.getState().isLocked).toBe(true);
  });

  it('a mouse move every half second keeps the session unlocked', () => {
    signIn();
    render(<AutoLockTracker />);
    for (let t = 0; t < 600_000; t += 500) {
      act(() => {
        window.dispatchEvent(new MouseEvent('mousemove'));
        vi.advanceTimersByTime(500);
      });
    }
    expect(useAuthStore.getState().isLocked).toBe(false);
  });

  it('counts activity once a second at most', () => {
    signIn();
    render(<AutoLockTracker />);
    act(() => vi.advanceTimersByTime(100_000));
    act(() => window.dispatchEvent(new KeyboardEvent('keydown'))); // handled: the timer starts at 100 s
    act(() => vi.advanceTimersByTime(1_000));
    act(() => window.dispatchEvent(new MouseEvent('click'))); // 1000 ms after: ignored
    act(() => vi.advanceTimersByTime(298_999));
    expect(useAuthStore.getState().isLocked).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(useAuthStore.getState().isLocked).toBe(true);
  });

  it('turning it off cancels the timer; a new timeout takes effect at once', () => {
    signIn();
    render(<AutoLockTracker />);
    act(() => vi.advanceTimersByTime(200_000));
    act(() => useAuthStore.getState().setAutoLockSettings(false, 5));
    act(() => vi.advanceTimersByTime(600_000));
    expect(useAuthStore.getState().isLocked).toBe(false);
    act(() => useAuthStore.getState().setAutoLockSettings(true, 1));
    act(() => vi.advanceTimersByTime(60_000));
    expect(useAuthStore.getState().isLocked).toBe(true);
    expect(JSON.parse(localStorage.getItem(AUTOLOCK_STORAGE_KEY)!)).toEqual({ autoLockEnabled: true, autoLockTimeout: 1 });
  });

  it('does nothing while signed out', () => {
    render(<AutoLockTracker />);
    act(() => vi.advanceTimersByTime(3_600_000));
    expect(useAuthStore.getState().isLocked).toBe(false);
  });
});

describe('auto-lock settings', () => {
  it.each<[string, string | null, { autoLockEnabled: boolean; autoLockTimeout: number }]>([
    ['nothing stored', null, { autoLockEnabled: false, autoLockTimeout: 15 }],
    ['only the switch', '{"autoLockEnabled":true}', { autoLockEnabled: true, autoLockTimeout: 15 }],
    ['a null timeout', '{"autoLockEnabled":true,"autoLockTimeout":null}', { autoLockEnabled: true, autoLockTimeout: 15 }],
    ['both', '{"autoLockEnabled":true,"autoLockTimeout":3}', { autoLockEnabled: true, autoLockTimeout: 3 }],
    ['unreadable', '{oops', { autoLockEnabled: false, autoLockTimeout: 15 }],
  ])('%s', (_name, stored, expected) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    if (stored !== null) localStorage.setItem(AUTOLOCK_STORAGE_KEY, stored);
    expect(loadAutoLockSettings()).toEqual(expected);
    expect(error.mock.calls.length > 0).toBe(stored === '{oops');
    if (stored === '{oops') expect(error.mock.calls[0][0]).toBe('Failed to load auto-lock settings:');
  });
});

describe('network tokens', () => {
  it('are valid only more than 60 seconds before they expire, and go with logout', () => {
    const now = Math.floor(Date.now() / 1000);
    const store = useAuthStore.getState();
    store.setNftToken('v1', 't1', now + 60);
    store.setNftToken('v2', 't2', now + 61);
    expect(useAuthStore.getState().isNftTokenValid('v1')).toBe(false);
    expect(useAuthStore.getState().isNftTokenValid('v2')).toBe(true);
    expect(useAuthStore.getState().getNftToken('v2')).toEqual({ velm_id: 'v2', token: 't2', expires_at: now + 61 });
    useAuthStore.getState().clearNftToken('v2');
    expect(useAuthStore.getState().getNftToken('v2')).toBeNull();
    useAuthStore.getState().setNftToken('v3', 't3', now + 999);
    useAuthStore.getState().logout();
    expect(useAuthStore.getState().nftTokens).toEqual({});
    expect(sessionStorage.getItem('velms-auth-storage') ?? '').not.toContain('t3');
  });
});

describe('LockScreen', () => {
  function lockedWith(password: string | null) {
    if (password !== null) signIn(password);
    else act(() => useAuthStore.setState({ isAuthenticated: true, userId: 'ada', password: null }));
    act(() => useAuthStore.getState().lock());
    render(<LockScreen />);
  }
  const type = (text: string) => fireEvent.change(screen.getByPlaceholderText('Master password'), { target: { value: text } });
  const submit = () => fireEvent.click(screen.getByRole('button', { name: /Unlock/ }));

  it('a trailing space fails the unlock; the exact password unlocks', () => {
    lockedWith('secret');
    expect(screen.getByText('Welcome back, ada')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByPlaceholderText('Master password'));
    type('secret ');
    submit();
    expect(screen.getByText('Incorrect password')).toBeTruthy();
    expect((screen.getByPlaceholderText('Master password') as HTMLInputElement).value).toBe('');
    expect(useAuthStore.getState().isLocked).toBe(true);
    type('s');
    expect(screen.queryByText('Incorrect password')).toBeNull(); // typing clears the error
    type('secret');
    submit();
    expect(useAuthStore.getState().isLocked).toBe(false);
  });

  it('a blank entry asks for the password and checks nothing', () => {
    const fake = installFakeBridge();
    lockedWith(null);
    type('   ');
    submit();
    expect(screen.getByText('Please enter your password')).toBeTruthy();
    expect(fake.calls).toHaveLength(0);
  });

  it('without the password in memory a failed authenticate counts as a wrong password', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge({ replies: { authenticate: { error: 'Sidecar not ready' } } });
    lockedWith(null);
    type('secret');
    submit();
    expect(await screen.findByText('Incorrect password')).toBeTruthy();
    expect(useAuthStore.getState()).toMatchObject({ isLocked: true, password: null });
  });

  it('keys pressed on the lock screen never reach the page behind', () => {
    const behind = vi.fn();
    const outsideField = document.createElement('input');
    document.body.appendChild(outsideField);
    window.addEventListener('keydown', behind);
    document.addEventListener('keydown', behind);
    outsideField.addEventListener('keydown', behind);
    try {
      lockedWith('secret');
      fireEvent.keyDown(screen.getByPlaceholderText('Master password'), { key: 'Enter' });
      fireEvent.keyDown(document.body, { key: 'Escape' });
      fireEvent.keyDown(outsideField, { key: 'a' });
      expect(behind).not.toHaveBeenCalled();
      act(() => useAuthStore.getState().unlock('secret'));
      fireEvent.keyDown(outsideField, { key: 'a' });
      expect(behind).toHaveBeenCalledTimes(3); // the field, the document and the window again
    } finally {
      window.removeEventListener('keydown', behind);
      document.removeEventListener('keydown', behind);
      outsideField.remove();
    }
  });
});

describe('LoginScreen', () => {
  function renderLogin(error: string | null = null, corruptedUserId: string | null = null) {
    const onLogin = vi.fn().mockResolvedValue(undefined);
    const onResetAccount = vi.fn();
    render(
      <LoginScreen
        onLogin={onLogin}
        onCreateAccount={vi.fn()}
        onResetAccount={onResetAccount}
        error={error}
        corruptedUserId={corruptedUserId}
      />,
    );
    return { onLogin, onResetAccount };
  }
  const fill = (user: string, password: string) => {
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: user } });
    fireEvent.change(screen.getByLabelText('Master Password'), { target: { value: password } });
  };

  it('sends the trimmed user name and the password as typed; spaces alone cannot be sent', async () => {
    const { onLogin } = renderLogin();
    fill(' ada ', '   ');
    expect((screen.getByRole('button', { name: 'Sign In' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(screen.getByRole('button', { name: 'Sign In' }).closest('form')!);
    expect(onLogin).not.toHaveBeenCalled();
    fill(' ada ', '  pw');
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    await waitFor(() => expect(onLogin).toHaveBeenCalledWith('ada', '  pw'));
  });

  it('a damaged account offers the reset only for the account whose sign-in failed, after a confirmation', () => {
    const { onResetAccount } = renderLogin('ACCOUNT_CORRUPTED: missing key', 'ada');
    expect(screen.getByText('This account appears incomplete or corrupted.')).toBeTruthy();
    fill('  bob ', '');
    fireEvent.click(screen.getByRole('button', { name: 'Reset Account & Start Over' }));
    expect(screen.getByText(/Delete every piece of data of the account "ada"\?/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onResetAccount).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Reset Account & Start Over' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete "ada"' }));
    expect(onResetAccount).toHaveBeenCalledTimes(1);
    expect(onResetAccount).toHaveBeenCalledWith('ada');
  });

  it('a refused sign-in leaves the focus on the password with its text selected', async () => {
    function Host() {
      const [error, setError] = useState<string | null>(null);
      return (
        <LoginScreen
          onLogin={async () => {
            await Promise.resolve();
            setError('Incorrect password');
          }}
          onCreateAccount={vi.fn()}
          onResetAccount={vi.fn()}
          error={error}
        />
      );
    }
    render(<Host />);
    fill('ada', 'wrong');
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    await screen.findByText('Incorrect password');
    const password = screen.getByLabelText('Master Password') as HTMLInputElement;
    await waitFor(() => expect(document.activeElement).toBe(password));
    expect([password.selectionStart, password.selectionEnd]).toEqual([0, 5]);
  });

  it('no reset without the failed account, or for another error', () => {
    renderLogin('ACCOUNT_CORRUPTED: missing key', null);
    fill('ada', 'pw');
    expect(screen.queryByRole('button', { name: 'Reset Account & Start Over' })).toBeNull();
    cleanup();
    renderLogin('Invalid password', 'ada');
    expect(screen.queryByRole('button', { name: 'Reset Account & Start Over' })).toBeNull();
  });
});
