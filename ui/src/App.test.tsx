// The application root with every feature registered, as the program runs it: the start flow, the
// sign-in, the set-up wizard and the exit check, through the screens the features put in its slots.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTH_STORAGE_KEY, useAuthStore } from './shell/AuthStore';
import type { SetupWizardProps } from './shell/slotProps';
import { registerFrameProvider, registerSlot } from './shell/slots';
import { useVelmStore } from './shell/VelmStore';
import { useTabStore } from './shell/TabStore';
import { featureApi } from './shell/featureApis';
import { useState, type ReactNode } from 'react';
import { installFakeBridge, type FakeBridge, type FakeBridgeConfig } from './shell/fakeBridge';
import { velm } from './test/fixtures';
import './features';
import { App } from './app/App';

const NOT_FIRST_RUN = { result: { is_first_run: false } };
const SIGNED_IN = { result: { success: true, user_id: 'ada', data_dir: '/data/ada' } };

function start(config: FakeBridgeConfig = {}): FakeBridge {
  const fake = installFakeBridge({
    ...config,
    replies: { check_first_run: NOT_FIRST_RUN, ...(config.replies ?? {}) },
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  render(<App />);
  return fake;
}

async function signIn(username = 'ada', password = 'secret') {
  fireEvent.change(await screen.findByLabelText('Username'), { target: { value: username } });
  fireEvent.change(screen.getByLabelText('Master Password'), { target: { value: password } });
  fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
}

/** Fires a shell event once the interface listens for it, as the shell would only reach a listener. */
async function fireHeard(fake: FakeBridge, event: string, payload?: unknown) {
  await waitFor(() => expect(fake.listenerCount(event)).toBeGreaterThan(0));
  act(() => fake.fire(event, payload));
}

/** Starts, signs in as ada and waits for the frame with the given velms. */
async function startSignedIn(config: FakeBridgeConfig = {}, velms = [velm('nova'), velm('orion')]) {
  const fake = start({
    ...config,
    replies: { authenticate: SIGNED_IN, list_velms: { result: velms }, ...(config.replies ?? {}) },
  });
  await signIn();
  await screen.findByText(`VELMS (${velms.length} loaded)`);
  return fake;
}

describe('start flow', () => {
  it('shows "Starting Velms..." until the first-run check answers', async () => {
    start({ replies: { check_first_run: { pending: true } } });
    expect(screen.getByText('Starting Velms...')).toBeTruthy();
  });

  it('a first run without legacy data shows the sign-in screen', async () => {
    start({ replies: { check_first_run: { result: { is_first_run: true } } } });
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
  });

  it('a failing check with APPIMAGE_NO_BACKEND shows only the backend-missing screen', async () => {
    start({ replies: { check_first_run: { error: 'APPIMAGE_NO_BACKEND: no backend found' } } });
    expect(await screen.findByText('Backend Not Included')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign In' })).toBeNull();
  });

  it('a check that found no backend of either form shows the backend-missing screen with the places looked at', async () => {
    start({
      replies: {
        check_first_run: {
          error:
            'NO_BACKEND_FOUND: no backend was found. Looked for:\n/opt/v/velms-backend/velms-backend\n/opt/v/velms-backend\n/tmp/w/gui_bridge.py\n' +
            '/tmp/gui_bridge.py (skipped: /tmp is writable by others)\n/gui_bridge.py',
        },
      },
    });
    expect(await screen.findByText('Backend Not Included')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign In' })).toBeNull();
    expect(screen.queryByText(/AppImage/)).toBeNull();
    const places = screen.getByText('Looked for:').closest('[data-field="backend-places"]') as HTMLElement;
    expect(within(places).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      '/opt/v/velms-backend/velms-backend',
      '/opt/v/velms-backend',
      '/tmp/w/gui_bridge.py',
      '/tmp/gui_bridge.py (skipped: /tmp is writable by others)',
      '/gui_bridge.py',
    ]);
    expect(screen.getByText('./scripts/run --demo')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Download Full Version' })).toBeTruthy();
  });

  it('any other failing check leads to the sign-in screen', async () => {
    start({ replies: { check_first_run: { error: 'Sidecar parse error: eof' } } });
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('Failed to check first run:', 'Sidecar parse error: eof');
  });

  it('the download button opens the releases page, and copies the address when that fails', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const fake = start({
      replies: { check_first_run: { error: 'APPIMAGE_NO_BACKEND' }, 'plugin:shell|open': { error: 'denied' } },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Download Full Version' }));
    await waitFor(() => expect(writeText).toHaveBeenCalledTimes(1));
    const opened = fake.callsOf('plugin:shell|open')[0].args.path;
    expect(typeof opened).toBe('string');
    expect(writeText).toHaveBeenCalledWith(opened);
    // The screen says so, with the address to copy.
    const where = await screen.findByRole('status');
    expect(where.textContent).toContain('No browser could be opened. Get the full version at this address:');
    expect(where.textContent).toContain('The address is copied.');
    expect((screen.getByRole('textbox', { name: 'Download address' }) as HTMLInputElement).value).toBe(opened);
  });

  it('an opened page still shows the address, in case no browser window appears; a failed copy says so', async () => {
    const writeText = vi.fn().mockRejectedValue(new Error('no clipboard'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const fake = start({ replies: { check_first_run: { error: 'APPIMAGE_NO_BACKEND' }, 'plugin:shell|open': { result: null } } });
    fireEvent.click(await screen.findByRole('button', { name: 'Download Full Version' }));
    const where = await screen.findByRole('status');
    expect(where.textContent).toContain('If no browser window opened, get the full version at this address:');
    expect(writeText).not.toHaveBeenCalled();
    expect((screen.getByRole('textbox', { name: 'Download address' }) as HTMLInputElement).value).toBe(fake.callsOf('plugin:shell|open')[0].args.path);
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    expect(await screen.findByText('It could not be copied: select it and copy it yourself.')).toBeTruthy();
  });

  it('legacy data with an empty user list is not offered for migration', async () => {
    start({
      replies: { check_first_run: { result: { is_first_run: true, legacy_data_dir: '/old', legacy_users: [] } } },
    });
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
  });

  it('migrates each legacy user in order, asks again and goes to the sign-in screen', async () => {
    const fake = start({
      replies: {
        check_first_run: [
          { result: { is_first_run: true, legacy_data_dir: '/old', legacy_users: ['ada', 'bob'] } },
          { result: { is_first_run: false } },
        ],
        migrate_user_data: { result: { success: true } },
      },
    });
    expect(await screen.findByText('Data Migration Required')).toBeTruthy();
    expect(screen.getByText('From: /old')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Migrate My Data' }));
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
    expect(fake.callsOf('migrate_user_data').map((c) => c.args)).toEqual([
      { oldDataDir: '/old', userId: 'ada' },
      { oldDataDir: '/old', userId: 'bob' },
    ]);
    expect(fake.callsOf('check_first_run')).toHaveLength(2);
  });

  it('a failed migration of the second of three users leaves the third and shows the failure', async () => {
    const fake = start({
      replies: {
        check_first_run: { result: { is_first_run: true, legacy_data_dir: '/old', legacy_users: ['a', 'b', 'c'] } },
        migrate_user_data: [{ result: { success: true } }, { error: 'disk full' }],
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Migrate My Data' }));
    expect(await screen.findByText('Data migration failed: disk full')).toBeTruthy();
    expect(fake.callsOf('migrate_user_data').map((c) => c.args.userId)).toEqual(['a', 'b']);
  });

  it('a reply with success false stops the migration and shows its error', async () => {
    const fake = start({
      replies: {
        check_first_run: { result: { is_first_run: true, legacy_data_dir: '/old', legacy_users: ['a', 'b'] } },
        migrate_user_data: { result: { success: false, error: 'no such account' } },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Migrate My Data' }));
    expect(await screen.findByText('Data migration failed: no such account')).toBeTruthy();
    expect(fake.callsOf('migrate_user_data').map((c) => c.args.userId)).toEqual(['a']);
    expect(fake.callsOf('check_first_run')).toHaveLength(1);
  });

  it('"Skip (start fresh)" drops the legacy data', async () => {
    const fake = start({
      replies: { check_first_run: { result: { is_first_run: true, legacy_data_dir: '/old', legacy_users: ['a'] } } },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Skip (start fresh)' }));
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
    expect(fake.callsOf('migrate_user_data')).toHaveLength(0);
  });
});

describe('sign-in', () => {
  it.each<[string, FakeBridgeConfig['replies'], string]>([
    ['a reply without data_dir shows its error', { authenticate: { result: { success: true, user_id: 'ada', error: 'No data folder' } } }, 'No data folder'],
    ['a reply without data_dir or error shows the generic text', { authenticate: { result: { success: true, user_id: 'ada' } } }, 'Authentication failed. Please try again.'],
    ['success false shows its error', { authenticate: { result: { success: false, error: 'ACCOUNT_LOCKED' } } }, 'ACCOUNT_LOCKED'],
    ['"Invalid password"', { authenticate: { error: 'Invalid password for user ada' } }, 'Invalid username or password. Please try again.'],
    ['"User not found"', { authenticate: { error: 'User not found: ada' } }, 'Invalid username or password. Please try again.'],
    ['"Python bridge"', { authenticate: { error: 'Failed to execute Python bridge: missing' } }, 'Backend connection error. Please ensure the Python backend is configured correctly.'],
    ['any other failure', { authenticate: { error: 'Request timeout' } }, 'Login failed. Please try again.'],
  ])('%s', async (_name, replies, text) => {
    const fake = start({ replies });
    await signIn('  ada  ', 'pw');
    expect(await screen.findByText(text)).toBeTruthy();
    expect(fake.callsOf('authenticate')[0].args).toEqual({ username: 'ada', password: 'pw' });
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(fake.callsOf('list_velms')).toHaveLength(0);
  });

  it('signs in, loads the velms with the master password and shows the frame', async () => {
    const fake = await startSignedIn();
    expect(fake.callsOf('list_velms')[0].args).toEqual({ userId: 'ada', password: 'secret' });
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, userId: 'ada', dataDir: '/data/ada' });
    expect(document.querySelector('.frame-user-id')?.textContent).toBe('ada');
    const roster = screen.getByRole('complementary', { name: 'Roster' });
    expect([...roster.querySelectorAll('.roster-name')].map((n) => n.textContent)).toEqual(['Nova', 'Orion']);
  });

  it.each([
    ['Win32', 1],
    ['Linux x86_64', 0],
  ])('after sign-in on %s the local speech server is asked to start %d times, a failure unseen', async (platform, starts) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    const fake = await startSignedIn({ replies: { start_wsl2_tts_server: { error: 'WSL2 not installed' } } });
    expect(fake.callsOf('start_wsl2_tts_server').map((c) => c.args)).toEqual(starts ? [{ userId: 'ada' }] : []);
    expect(screen.queryByText(/WSL2 not installed/)).toBeNull();
  });

  it('never writes the master password to session storage', async () => {
    await startSignedIn();
    const stored = sessionStorage.getItem(AUTH_STORAGE_KEY) ?? '';
    expect(JSON.parse(stored).state).toEqual({
      isAuthenticated: true,
      isLocked: false,
      userId: 'ada',
      dataDir: '/data/ada',
      autoLockEnabled: false,
      autoLockTimeout: 15,
    });
    expect(stored).not.toContain('secret');
  });

  it('a load failure shows the connection error, and Retry loads again', async () => {
    const fake = start({
      replies: {
        authenticate: SIGNED_IN,
        list_velms: [{ error: 'Sidecar not running' }, { result: [velm('nova')] }],
      },
    });
    await signIn();
    expect(await screen.findByText('Connection Error')).toBeTruthy();
    expect(screen.getByText('Failed to connect to the companion backend:')).toBeTruthy();
    expect(screen.getByText('Sidecar not running')).toBeTruthy();
    expect(fake.callsOf('list_velms')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('VELMS (1 loaded)')).toBeTruthy();
    // The root's two loads, and the settings tab's Trust Personality section's own velm list.
    await waitFor(() => expect(fake.callsOf('list_velms')).toHaveLength(3));
  });

  // A mint's "Done" reloads the list: the frame and the providers around it (the wallet's
  // connected sessions and an owner key recovered from a signed message) must stay mounted.
  it('a reload of the velm list keeps the frame and its providers mounted and shows its progress in place', async () => {
    let mounts = 0;
    function KeyHolder({ children }: { children?: ReactNode }) {
      const [key] = useState(() => {
        mounts += 1;
        return `recovered-key-${mounts}`;
      });
      return (
        <>
          <span data-testid="held-key">{key}</span>
          {children}
        </>
      );
    }
    const unregister = registerFrameProvider({ order: 99, component: KeyHolder });
    try {
      const fake = await startSignedIn({
        replies: {
          // The roster's load, the Trust Personality section's own list, the two reloads.
          list_velms: [
            { result: [velm('nova')] },
            { result: [velm('nova')] },
            { result: [velm('nova'), velm('orion')], delayMs: 200 },
            { error: 'Sidecar not running' },
          ],
        },
      }, [velm('nova')]);
      expect(screen.getByTestId('held-key').textContent).toBe('recovered-key-1');
      act(() => useVelmStore.getState().reload());
      expect(await screen.findByText('Reloading velms...')).toBeTruthy();
      expect(screen.queryByText('Loading Velms...')).toBeNull();
      expect(await screen.findByText('VELMS (2 loaded)')).toBeTruthy();
      // A failed reload is shown in place too.
      act(() => useVelmStore.getState().reload());
      expect((await screen.findByText(/Could not reload the velms/)).textContent).toContain('Sidecar not running');
      expect(screen.getByText('VELMS (2 loaded)')).toBeTruthy();
      expect(screen.getByTestId('held-key').textContent).toBe('recovered-key-1');
      expect(mounts).toBe(1);
      expect(fake.callsOf('list_velms')).toHaveLength(4);
    } finally {
      unregister();
    }
  });

  it('offers the account reset for a damaged account and calls it with the trimmed name', async () => {
    const fake = start({
      replies: {
        authenticate: { result: { success: false, error: 'ACCOUNT_CORRUPTED: bad key file' } },
        delete_user_account: [{ error: 'busy' }, { result: { success: true } }],
      },
    });
    await signIn(' ada ');
    fireEvent.click(await screen.findByRole('button', { name: 'Reset Account & Start Over' }));
    // A confirmation names the account first; Cancel sends nothing.
    expect(screen.getByText(/Delete every piece of data of the account "ada"\?/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(fake.callsOf('delete_user_account')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Reset Account & Start Over' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete "ada"' }));
    expect(await screen.findByText('Failed to reset account. Please try again.')).toBeTruthy();
    expect(fake.callsOf('delete_user_account')[0].args).toEqual({ userId: 'ada' });
  });

  it('resets the account whose sign-in failed, not the name typed since; a refusal in the reply is a failure', async () => {
    const fake = start({
      replies: {
        authenticate: { result: { success: false, error: 'ACCOUNT_CORRUPTED: bad key file' } },
        delete_user_account: [{ result: { success: false, error: 'in use' } }, { result: { success: true } }],
      },
    });
    await signIn('ada');
    await screen.findByRole('button', { name: 'Reset Account & Start Over' });
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'bob' } });
    fireEvent.click(screen.getByRole('button', { name: 'Reset Account & Start Over' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete "ada"' }));
    expect(await screen.findByText('Failed to reset account. Please try again.')).toBeTruthy();
    expect(fake.callsOf('delete_user_account').map((c) => c.args)).toEqual([{ userId: 'ada' }]);
    // Signed in again, reported corrupted again, reset: the notice goes away.
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Reset Account & Start Over' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete "bob"' }));
    await waitFor(() => expect(screen.queryByText('This account appears incomplete or corrupted.')).toBeNull());
    expect(fake.callsOf('delete_user_account').map((c) => c.args)).toEqual([{ userId: 'ada' }, { userId: 'bob' }]);
  });

  it('a session restored after a reload comes up locked, calls nothing, and unlocks through authenticate', async () => {
    sessionStorage.setItem(
      AUTH_STORAGE_KEY,
      JSON.stringify({ state: { isAuthenticated: true, isLocked: false, userId: 'ada', dataDir: '/d' }, version: 0 }),
    );
    await useAuthStore.persist.rehydrate();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, isLocked: true, userId: 'ada', password: null });
    const fake = start({
      replies: {
        authenticate: [{ result: { success: false, error: 'Invalid password' } }, SIGNED_IN],
        list_velms: { result: [velm('nova')] },
      },
    });
    expect(await screen.findByText('Welcome back, ada')).toBeTruthy();
    expect(document.querySelector('.frame')).toBeNull();
    expect(fake.callsOf('list_velms')).toHaveLength(0);

    const field = screen.getByPlaceholderText('Master password');
    fireEvent.change(field, { target: { value: 'wrong' } });
    fireEvent.click(screen.getByRole('button', { name: /Unlock/ }));
    expect(await screen.findByText('Incorrect password')).toBeTruthy();
    expect((field as HTMLInputElement).value).toBe('');
    expect(useAuthStore.getState().password).toBeNull();

    fireEvent.change(field, { target: { value: ' right' } });
    fireEvent.click(screen.getByRole('button', { name: /Unlock/ }));
    expect(await screen.findByText('VELMS (1 loaded)')).toBeTruthy();
    expect(fake.callsOf('authenticate').map((c) => c.args)).toEqual([
      { username: 'ada', password: 'wrong' },
      { username: 'ada', password: ' right' },
    ]);
    expect(useAuthStore.getState()).toMatchObject({ isLocked: false, password: ' right' });
    expect(fake.callsOf('list_velms')[0].args).toEqual({ userId: 'ada', password: ' right' });
  });

  // The close's question over the lock card of a reloaded page: above it, with the focus on the
  // choice that loses nothing, and answered by keys and by a press.
  it('a close on a full disk while the screen is locked asks above the lock card, answered by keys and by a press', async () => {
    sessionStorage.setItem(
      AUTH_STORAGE_KEY,
      JSON.stringify({ state: { isAuthenticated: true, isLocked: false, userId: 'ada', dataDir: '/d' }, version: 0 }),
    );
    await useAuthStore.persist.rehydrate();
    const full = { result: { folder: '/d', full: true, freeMiB: 0, neededMiB: 32 } };
    const fake = start({ replies: { check_disk_room: full, list_running_writes: { result: [] }, force_exit: { pending: true } } });
    expect(await screen.findByText('Welcome back, ada')).toBeTruthy();
    await waitFor(() => expect(fake.listenerCount('window:close-requested')).toBeGreaterThan(0));
    const ask = async () => {
      act(() => fake.fire('window:close-requested'));
      return screen.findByRole('dialog', { name: 'Disk Full' });
    };
    let dialog = await ask();
    const lock = screen.getByRole('dialog', { name: 'Session Locked' });
    expect(Number(dialog.style.zIndex)).toBeGreaterThan(Number(getComputedStyle(lock).zIndex || 200));
    const cancel = within(dialog).getByRole('button', { name: 'Cancel' });
    await waitFor(() => expect(document.activeElement).toBe(cancel));
    // Keys reach it: the lock card lets them through. Escape is Cancel.
    fireEvent.keyDown(cancel, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Disk Full' })).toBeNull());
    expect(fake.callsOf('force_exit')).toHaveLength(0);
    // A second close asks again; a press on "Quit anyway" ends the program.
    dialog = await ask();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Quit anyway' }));
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
  });

  it('"Sign out" on the restored lock screen returns to the sign-in screen', async () => {
    sessionStorage.setItem(
      AUTH_STORAGE_KEY,
      JSON.stringify({ state: { isAuthenticated: true, isLocked: false, userId: 'ada', dataDir: '/d' }, version: 0 }),
    );
    await useAuthStore.persist.rehydrate();
    start();
    fireEvent.click(await screen.findByRole('button', { name: 'Not ada? Sign out' }));
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('a stored entry holding a password does not bring it back', async () => {
    sessionStorage.setItem(
      AUTH_STORAGE_KEY,
      JSON.stringify({ state: { isAuthenticated: true, userId: 'ada', password: 'leaked' }, version: 0 }),
    );
    await useAuthStore.persist.rehydrate();
    expect(useAuthStore.getState().password).toBeNull();
  });

  it('asks the room of the disk at each sign-in and tells a full disk over the frame, which stays usable', async () => {
    const FOLDER = '/home/ada/.local/share/app.velms.desktop';
    const full = { result: { folder: FOLDER, full: true, freeMiB: 5, neededMiB: 32 } };
    const room = { result: { folder: FOLDER, full: false, freeMiB: 800, neededMiB: 32 } };
    const fake = await startSignedIn({ replies: { check_disk_room: [full, room, full] } });
    expect(fake.callsOf('check_disk_room')).toHaveLength(1);
    const notice = await screen.findByRole('alert', { name: 'The disk is full' });
    expect(notice.textContent).toContain('only 5 MB are free on the disk that holds its data, and it needs at least 32 MB');
    expect(notice.textContent).toContain(`Free at least 27 MB on the disk that holds ${FOLDER}`);
    expect(notice.textContent).toContain('what it stores now may be lost when it closes');
    // Nothing asks for a sign-in: once there is room the page writes again what it stored.
    expect(notice.textContent).toContain('once there is room, Velms writes what it stored again by itself.');
    expect(notice.textContent).not.toContain('sign in');
    // The frame is still there under it.
    expect(screen.getByRole('button', { name: 'Logout' })).toBeTruthy();

    // Room freed: the next sign-in takes the notice away.
    fireEvent.click(screen.getByRole('button', { name: 'Logout' }));
    await signIn();
    await waitFor(() => expect(fake.callsOf('check_disk_room')).toHaveLength(2));
    await waitFor(() => expect(screen.queryByRole('alert', { name: 'The disk is full' })).toBeNull());

    // Full again at the third: shown, and Dismiss puts it away.
    fireEvent.click(await screen.findByRole('button', { name: 'Logout' }));
    await signIn();
    await waitFor(() => expect(fake.callsOf('check_disk_room')).toHaveLength(3));
    fireEvent.click(within(await screen.findByRole('alert', { name: 'The disk is full' })).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert', { name: 'The disk is full' })).toBeNull();
  });

  it('a room check that fails shows nothing', async () => {
    const fake = await startSignedIn({ replies: { check_disk_room: { error: 'cannot check the free space at /x: Input/output error' } } });
    await waitFor(() => expect(fake.callsOf('check_disk_room')).toHaveLength(1));
    expect(screen.queryByRole('alert', { name: 'The disk is full' })).toBeNull();
  });

  it('every sign-in opens on the dashboard with nothing selected, also after Logout from another tab', async () => {
    await startSignedIn();
    const current = () => screen.getAllByRole('tab').find((t) => t.getAttribute('aria-selected') === 'true')?.dataset.tabId;
    expect(current()).toBe('velms');
    fireEvent.click(screen.getByRole('tab', { name: /Games/ }));
    useTabStore.getState().toggleSelection('nova', false, false);
    expect(current()).toBe('games');
    fireEvent.click(screen.getByRole('button', { name: 'Logout' }));
    await signIn();
    await screen.findByText('VELMS (2 loaded)');
    expect(current()).toBe('velms');
    expect(useTabStore.getState().selectionByTab.games).toEqual([]);
  });

  it('logout returns to the sign-in screen', async () => {
    await startSignedIn();
    fireEvent.click(screen.getByRole('button', { name: 'Logout' }));
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });
});

describe('setup wizard', () => {
  // A wizard of the test's own in the wizard's slot.
  function FakeWizard({ onComplete, onBack }: SetupWizardProps) {
    return (
      <div>
        <button onClick={onBack}>Wizard back</button>
        <button
          onClick={() =>
            onComplete({
              userId: 'neo',
              password: 'pw',
              dataDir: '/data/neo',
              apiKeys: { openai: ' sk-o ', anthropic: '   ', google: 'g', deepseek: '', venice: 'v', pinata: 'jwt' },
            })
          }
        >
          Wizard finish
        </button>
      </div>
    );
  }
  let unregister: () => void = () => undefined;
  beforeEach(() => {
    unregister = registerSlot('setup-wizard', FakeWizard);
  });
  afterEach(() => unregister());

  it('saves the non-blank keys in field order (pinata as pinata_jwt), goes on after a failure, and signs in', async () => {
    const fake = start({
      replies: {
        check_first_run: { result: { is_first_run: true } },
        save_api_key: [{ result: {} }, { error: 'rate limited' }, { result: {} }],
        list_velms: { result: [] },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Create New Account' }));
    fireEvent.click(screen.getByRole('button', { name: 'Wizard finish' }));
    expect(await screen.findByText('VELMS (0 loaded)')).toBeTruthy();
    expect(fake.callsOf('save_api_key').map((c) => c.args)).toEqual([
      { userId: 'neo', provider: 'openai', apiKey: 'sk-o', password: 'pw' },
      { userId: 'neo', provider: 'google', apiKey: 'g', password: 'pw' },
      { userId: 'neo', provider: 'venice', apiKey: 'v', password: 'pw' },
      { userId: 'neo', provider: 'pinata_jwt', apiKey: 'jwt', password: 'pw' },
    ]);
    expect(useAuthStore.getState()).toMatchObject({ userId: 'neo', dataDir: '/data/neo', password: 'pw' });
    expect(screen.getByText('No velms yet')).toBeTruthy();
  });

  it('the back action returns to the sign-in screen', async () => {
    start();
    fireEvent.click(await screen.findByRole('button', { name: 'Create New Account' }));
    fireEvent.click(screen.getByRole('button', { name: 'Wizard back' }));
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeTruthy();
  });
});

describe('velm model changes', () => {
  it('updates the model (and provider when given) of that velm only', async () => {
    const fake = await startSignedIn({}, [velm('nova'), velm('orion')]);
    await fireHeard(fake, 'velm-model-changed', { velmId: 'orion', newModel: 'claude-sonnet-4', newProvider: 'anthropic' });
    // The roster's labels (the dashboard's cards show the models too).
    const roster = within(screen.getByRole('complementary', { name: 'Roster' }));
    expect(await roster.findByText('Claude Sonnet 4')).toBeTruthy();
    expect(roster.getAllByText('GPT-4o Mini')).toHaveLength(1);
  });
});

describe('exit check', () => {
  const fireBoth = ['app-exit-requested', 'window:close-requested'] as const;

  // Before sign-in an account may be being created or restored: only the running writes are asked.
  it.each(fireBoth)('%s before sign-in asks no velm and waits for a running restore first', async (event) => {
    // The restore runs until the dialog is cancelled (the dialog follows the list meanwhile).
    let running = ['import_account_backup'];
    const fake = start({
      replies: { force_exit: { pending: true } },
      handlers: { list_running_writes: () => running },
    });
    await screen.findByRole('button', { name: 'Sign In' });
    await fireHeard(fake, event);
    const dialog = await screen.findByRole('dialog', { name: 'Still Working' });
    expect(within(dialog).getByText('Import account backup')).toBeTruthy();
    expect(fake.callsOf('force_exit')).toHaveLength(0);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Still Working' })).toBeNull());
    running = [];
    // Asked again once the restore has ended: the program ends.
    await fireHeard(fake, event);
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(fake.callsOf('force_exit')[0].args).toEqual({});
    expect(fake.callsOf('check_sessions')).toHaveLength(0);
  });

  it.each(fireBoth)('%s while records could not be written asks first; Cancel keeps the program, Quit anyway ends it', async (event) => {
    const fake = start({ replies: { force_exit: { pending: true }, list_running_writes: { result: [] } } });
    await screen.findByRole('button', { name: 'Sign In' });
    const api = featureApi('unfinished-broadcasts');
    expect(api).toBeTruthy();
    const mint = { kind: 'mint' as const, userId: 'ada', pendingId: 'pend-1', txid: 'tx-a', velmId: 'v-lyra', name: 'Lyra' };
    // Neither the file nor the page's storage took it (nor do they at the close's own try).
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    api!.useRecords.setState({
      records: [mint],
      fileProblem: 'Failed to write unfinished-broadcasts.json: Permission denied',
      fileFailed: 'write',
      notInFile: [api!.broadcastKey(mint)],
      inStorage: false,
    });
    try {
      await fireHeard(fake, event);
      const dialog = await screen.findByRole('dialog', { name: 'Records Not Kept' });
      expect(within(dialog).getByRole('alert').textContent).toMatch(/^One unfinished mint or transfer is not in the records file.*If Velms closes now, its record is lost/);
      fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
      await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Records Not Kept' })).toBeNull());
      expect(fake.callsOf('force_exit')).toHaveLength(0);
      await fireHeard(fake, event);
      fireEvent.click(within(await screen.findByRole('dialog', { name: 'Records Not Kept' })).getByRole('button', { name: 'Quit anyway' }));
      await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
      // Once the file took the records again, nothing is asked.
      api!.useRecords.setState({ records: [mint], fileProblem: null, fileFailed: null, notInFile: [], inStorage: true });
      await fireHeard(fake, event);
      await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(2));
      expect(screen.queryByRole('dialog', { name: 'Records Not Kept' })).toBeNull();
    } finally {
      api!.useRecords.setState({ records: [], fileProblem: null, fileFailed: null, notInFile: [], inStorage: true });
    }
  });

  it('after anchoring, a write still running is waited for before the program ends', async () => {
    const fake = await startSignedIn({
      replies: {
        check_sessions: { result: { has_session: true } },
        anchor_session: { result: { success: true } },
        list_running_writes: { result: ['anchor_session'] },
        force_exit: { pending: true },
      },
    });
    await fireHeard(fake, 'window:close-requested');
    fake.setReply('check_sessions', { result: { has_session: false } });
    fireEvent.click(await screen.findByRole('button', { name: 'Anchor' }));
    const dialog = await screen.findByRole('dialog', { name: 'Still Working' });
    expect(within(dialog).getByText('Anchor session')).toBeTruthy();
    expect(fake.callsOf('force_exit')).toHaveLength(0);
  });

  it('once the shell says the end has begun, the screens stop offering the writes it refuses', async () => {
    const fake = await startSignedIn({ replies: { get_wallet_balance: { result: { balance: 0 } } } });
    expect(screen.queryByText(/The program is closing/)).toBeNull();
    await fireHeard(fake, 'app-exit-begun');
    expect((await screen.findAllByText(/The program is closing: nothing new can be started/)).length).toBeGreaterThan(0);
    const sweep = screen.getByRole('button', { name: /Sweep All/ });
    expect(sweep).toHaveProperty('disabled', true);
    expect(sweep.getAttribute('title')).toBe('The program is closing');
  });

  it.each(fireBoth)('%s while locked ends at once without asking for sessions', async (event) => {
    const fake = await startSignedIn({ replies: { force_exit: { pending: true } } });
    act(() => useAuthStore.getState().lock());
    await fireHeard(fake, event);
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(fake.callsOf('check_sessions')).toHaveLength(0);
  });

  it.each(fireBoth)('%s with no open session asks every velm in order and ends', async (event) => {
    const fake = await startSignedIn({
      replies: { check_sessions: { result: { has_session: false } }, force_exit: { pending: true } },
    });
    await fireHeard(fake, event);
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(fake.callsOf('check_sessions').map((c) => c.args)).toEqual([
      { userId: 'ada', velmId: 'nova' },
      { userId: 'ada', velmId: 'orion' },
    ]);
  });

  it('with an open session stops asking, opens the dialog, and Cancel keeps the program running', async () => {
    const fake = await startSignedIn({}, [velm('nova'), velm('orion'), velm('vega')]);
    fake.setReply('check_sessions', [{ result: { has_session: false } }, { result: { has_session: true } }]);
    await fireHeard(fake, 'window:close-requested');
    expect(await screen.findByRole('dialog', { name: 'SaveConversationDialog' })).toBeTruthy();
    expect(fake.callsOf('check_sessions').map((c) => c.args.velmId)).toEqual(['nova', 'orion']);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'SaveConversationDialog' })).toBeNull());
    expect(fake.callsOf('force_exit')).toHaveLength(0);
  });

  it('the dialog completion closes it and ends, logging a failing force_exit', async () => {
    const fake = await startSignedIn({
      replies: { check_sessions: { result: { has_session: true } }, force_exit: { error: 'nope' } },
    });
    await fireHeard(fake, 'app-exit-requested');
    fake.setReply('anchor_session', { result: { success: true } });
    // Only the first velm's session is open.
    await screen.findByRole('button', { name: 'Anchor' });
    fake.setReply('check_sessions', { result: { has_session: false } });
    fireEvent.click(screen.getByRole('button', { name: 'Anchor' }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('force_exit failed:', 'nope'));
    expect(screen.queryByRole('dialog', { name: 'SaveConversationDialog' })).toBeNull();
    expect(screen.getByText('VELMS (2 loaded)')).toBeTruthy();
  });

  it('a failing check counts as no session for that velm', async () => {
    const fake = await startSignedIn({
      replies: {
        check_sessions: [{ error: 'timeout' }, { result: { has_session: false } }],
        force_exit: { pending: true },
      },
    });
    await fireHeard(fake, 'window:close-requested');
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(console.error).toHaveBeenCalledWith('Failed to check sessions for velm:', 'nova', 'timeout');
    expect(fake.callsOf('check_sessions')).toHaveLength(2);
  });

  it('listens once, and after logout a close asks no velm and ends', async () => {
    const fake = await startSignedIn({ replies: { check_sessions: { result: { has_session: false } }, force_exit: { pending: true } } });
    expect(fake.listenerCount('window:close-requested')).toBe(1);
    expect(fake.listenerCount('app-exit-requested')).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Logout' }));
    await screen.findByRole('button', { name: 'Sign In' });
    expect(fake.listenerCount('window:close-requested')).toBe(1);
    await fireHeard(fake, 'window:close-requested');
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(fake.callsOf('check_sessions')).toHaveLength(0);
  });
});
