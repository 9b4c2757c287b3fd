import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { keepFocus } from '../common/focus';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { INSTALLING_NOTE, installLabel, SoftwareUpdatesSection, SoftwareUpdateState } from './SoftwareUpdates';
import type { HeavyUpdateInfo } from '../shell/generated/commands';
import { formatUpdateSize, INSECURE_OFFER, VERIFY_MISMATCH } from './updateCalls';
import { MISSED_EVENTS_EVENT, watchMissedEvents } from '../shell/missedEvents';

const offer = (extra: Partial<HeavyUpdateInfo> = {}): HeavyUpdateInfo => ({
  available: true,
  current_version: '1.0.0',
  new_version: '2.0.0',
  url: 'https://example.org/velms-2.0.0.tar.gz',
  sha256: 'ABCDEF',
  size: 1258291,
  notes: null,
  ...extra,
});

const deferred = <T,>() => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

/** The section in a heavy bundle (unless `heavy` is false), its checks answered by `config`. */
function setup(config: FakeBridgeConfig = {}, heavy = true) {
  const fake = installFakeBridge({
    ...config,
    replies: {
      is_heavy_bundle: { result: heavy },
      'plugin:app|version': { result: '0.9.5' },
      'plugin:updater|check': { result: null },
      get_backend_version: { result: '1.0.0' },
      ...(config.replies ?? {}),
    },
  });
  render(
    <SoftwareUpdateState>
      <SoftwareUpdatesSection />
    </SoftwareUpdateState>,
  );
  return fake;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const currentVersion = () => document.querySelector('[data-current-version]')?.textContent;

afterEach(() => vi.restoreAllMocks());

describe('update screen parts', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '2 KB'],
    [1048576, '1.0 MB'],
    [1258291, '1.2 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [3 * 1024 ** 4, '3072.0 GB'],
  ])('formats %d bytes as %s', (bytes, text) => expect(formatUpdateSize(bytes)).toBe(text));

  it.each([
    [false, true, 'verifying', 'Install Now'],
    [true, false, 'installing', 'Downloading...'],
    [true, true, 'idle', 'Downloading...'],
    [true, true, 'downloading', 'Downloading...'],
    [true, true, 'verifying', 'Verifying...'],
    [true, true, 'installing', 'Installing...'],
    [true, true, 'restarting', 'Restarting...'],
  ] as const)('labels the install button (downloading %s, heavy %s, %s) %s', (downloading, heavy, status, label) =>
    expect(installLabel(downloading, heavy, status)).toBe(label),
  );
});

describe('software updates in a heavy bundle', () => {
  const PROBLEM =
    'The last update could not be finished or undone: velms could not be put back: Read-only file system. Velms runs with its files as they are; make sure that the folder /opt/velms can be written to, then start Velms again to undo the update.';

  it('says when the last update could not be finished or undone', async () => {
    setup({ replies: { check_heavy_update: { result: offer({ available: false }) }, get_update_problem: { result: PROBLEM } } });
    expect((await screen.findByRole('alert')).textContent).toBe(PROBLEM);
    await screen.findByText("✓ You're running the latest version");
  });

  it('says nothing of the kind when the folder was left whole', async () => {
    setup({ replies: { check_heavy_update: { result: offer({ available: false }) }, get_update_problem: { result: '' } } });
    await screen.findByText("✓ You're running the latest version");
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says so when the shell puts the kept version back later in the run', async () => {
    const TOLD = 'The update to 2.0.0 failed to start twice in a row and was undone; 1.0.0 runs.';
    let problem = '';
    const fake = setup({
      replies: { check_heavy_update: { result: offer({ available: false }) } },
      handlers: { get_update_problem: async () => problem },
    });
    await screen.findByText("✓ You're running the latest version");
    expect(screen.queryByRole('alert')).toBeNull();
    problem = TOLD;
    await act(() => fake.emit('update-notice-changed', null));
    expect((await screen.findByRole('alert')).textContent).toBe(TOLD);
  });

  it('says so after an installation whose undo failed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let problem = '';
    setup({
      replies: { check_heavy_update: { result: offer() }, download_heavy_update: { result: '/u/p.tar.gz' }, verify_heavy_update: { result: true } },
      handlers: {
        get_update_problem: async () => problem,
        install_heavy_update: async () => {
          problem = PROBLEM;
          throw 'Failed to install new frontend: No space left on device. The installation could not be undone: velms could not be put back: Read-only file system';
        },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Install Now' }));
    await screen.findByText(/^Error: Failed to install new frontend: No space left on device/);
    expect((await screen.findByRole('alert')).textContent).toBe(PROBLEM);
  });

  it('shows the backend version and the latest-version line when nothing newer is offered', async () => {
    setup({ replies: { check_heavy_update: { result: offer({ available: false, new_version: '1.0.0' }) } } });
    await screen.findByText("✓ You're running the latest version");
    await waitFor(() => expect(currentVersion()).toBe('1.0.0'));
    expect(screen.queryByText('Update Available!')).toBeNull();
  });

  it('installs step by step with the progress bar and percentage, then relaunches', async () => {
    const download = deferred<string>();
    const verify = deferred<boolean>();
    const install = deferred<boolean>();
    const fake = setup({
      replies: { check_heavy_update: { result: offer() }, 'plugin:process|restart': { result: null } },
      handlers: {
        download_heavy_update: () => download.promise,
        verify_heavy_update: () => verify.promise,
        install_heavy_update: () => install.promise,
      },
    });
    await screen.findByText('Version 2.0.0 is ready to install (1.2 MB download)');
    fireEvent.click(button('Install Now'));
    await waitFor(() => expect(button('Downloading...').disabled).toBe(true));
    // Nothing else to start while the run goes on.
    expect(button('Later').disabled).toBe(true);
    expect(button('Check for Updates').disabled).toBe(true);
    expect(fake.callsOf('download_heavy_update')[0].args).toEqual({ url: 'https://example.org/velms-2.0.0.tar.gz' });
    act(() => fake.fire('heavy-update-progress', { downloaded: 512, total: 1024 }));
    expect(screen.getByText('50%')).toBeTruthy();
    expect((document.querySelector('.update-progress-fill') as HTMLElement).style.width).toBe('50%');
    await act(async () => download.resolve('/home/ada/.local/share/Velms/updates/velms-2.0.0.tar.gz'));
    await screen.findByRole('button', { name: 'Verifying...' });
    expect(fake.callsOf('verify_heavy_update')[0].args).toEqual({
      path: '/home/ada/.local/share/Velms/updates/velms-2.0.0.tar.gz',
      expectedSha256: 'ABCDEF',
    });
    await act(async () => verify.resolve(true));
    await screen.findByRole('button', { name: 'Installing...' });
    expect(screen.getByText(INSTALLING_NOTE)).toBeTruthy();
    expect(fake.callsOf('install_heavy_update')[0].args).toEqual({
      archivePath: '/home/ada/.local/share/Velms/updates/velms-2.0.0.tar.gz',
    });
    await act(async () => install.resolve(true));
    await screen.findByRole('button', { name: 'Restarting...' });
    await waitFor(() => expect(fake.callsOf('plugin:process|restart')).toHaveLength(1));
    expect(fake.listenerCount('heavy-update-progress')).toBe(0);
  });

  it('says under its bar when the page missed some steps of the installation; the next step moves the bar', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const download = deferred<string>();
    const fake = setup({
      replies: { check_heavy_update: { result: offer() } },
      handlers: { download_heavy_update: () => download.promise },
    });
    const stop = watchMissedEvents();
    await waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    await screen.findByText('Version 2.0.0 is ready to install (1.2 MB download)');
    fireEvent.click(button('Install Now'));
    await waitFor(() => expect(button('Downloading...').disabled).toBe(true));
    act(() => fake.fire('heavy-update-progress', { downloaded: 256, total: 1024 }));
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 30 }));
    expect(screen.getByText('some activity of this update could not be shown: 30 updates were missed')).toBeTruthy();
    act(() => fake.fire('heavy-update-progress', { downloaded: 768, total: 1024 }));
    expect(screen.getByText('75%')).toBeTruthy();
    stop();
  });

  it('says which writes the installation and the restart wait for, and stops saying it when they finished', async () => {
    const install = deferred<boolean>();
    const restart = deferred<null>();
    const fake = setup({
      replies: {
        check_heavy_update: { result: offer() },
        download_heavy_update: { result: '/tmp/u.tar.gz' },
        verify_heavy_update: { result: true },
      },
      handlers: { install_heavy_update: () => install.promise, 'plugin:process|restart': () => restart.promise },
    });
    await screen.findByText('Version 2.0.0 is ready to install (1.2 MB download)');
    fireEvent.click(button('Install Now'));
    await screen.findByRole('button', { name: 'Installing...' });
    await waitFor(() => expect(fake.listenerCount('backend-stop-waiting')).toBe(1));
    act(() => fake.fire('backend-stop-waiting', ['sweep_velm_wallet', 'change_master_password']));
    expect(screen.getByRole('status').textContent).toBe(
      'Waiting for Sweep velm wallet and Change master password to finish before installing the update. Nothing of the kind can be started meanwhile.',
    );
    act(() => fake.fire('backend-stop-waiting', []));
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => install.resolve(true));
    await screen.findByRole('button', { name: 'Restarting...' });
    act(() => fake.fire('backend-stop-waiting', ['sweep_velm_wallet']));
    expect(screen.getByRole('status').textContent).toBe(
      'Waiting for Sweep velm wallet to finish before restarting. Nothing of the kind can be started meanwhile.',
    );
    // A restart given up (the write still ran at the shell's bound) is said, and the note goes.
    await act(async () => restart.reject('The program was not restarted: sweep_velm_wallet still running after 20 s. Restart it once that has finished.'));
    expect(await screen.findByText(/The program was not restarted/)).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('reads the writes waited for again after missed events, and follows them until the shell tells of the wait again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const install = deferred<boolean>();
    let reading = deferred<string[]>();
    const fake = setup({
      replies: {
        check_heavy_update: { result: offer() },
        download_heavy_update: { result: '/tmp/u.tar.gz' },
        verify_heavy_update: { result: true },
      },
      handlers: { install_heavy_update: () => install.promise, list_running_writes: () => reading.promise },
    });
    const stop = watchMissedEvents();
    await waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    fireEvent.click(await screen.findByRole('button', { name: 'Install Now' }));
    await screen.findByRole('button', { name: 'Installing...' });
    act(() => fake.fire('backend-stop-waiting', ['sweep_velm_wallet', 'change_master_password']));
    const note = () => document.querySelector('[data-waiting-note]')?.textContent ?? null;
    const waitingFor = (what: string) => `Waiting for ${what} to finish before installing the update. Nothing of the kind can be started meanwhile.`;
    expect(note()).toBe(waitingFor('Sweep velm wallet and Change master password'));

    // The event that said the wallet's sweep finished was among those missed.
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 4 }));
    expect(document.querySelector('[data-field="missed-updates"]')!.textContent).toBe('some activity of this update could not be shown: 4 updates were missed');
    await waitFor(() => expect(fake.callsOf('list_running_writes')).toHaveLength(1));
    await act(async () => reading.resolve(['change_master_password']));
    expect(note()).toBe(waitingFor('Change master password'));

    // Asked again until the event comes back; a reading asked for before the event is stale.
    const stale = (reading = deferred<string[]>());
    await waitFor(() => expect(fake.callsOf('list_running_writes')).toHaveLength(2), { timeout: 10_000 });
    act(() => fake.fire('backend-stop-waiting', ['sweep_velm_wallet']));
    await act(async () => stale.resolve([]));
    expect(note()).toBe(waitingFor('Sweep velm wallet'));
    act(() => fake.fire('backend-stop-waiting', []));
    expect(note()).toBeNull();
    stop();
  });

  it.each([
    ['a digest mismatch', { verify_heavy_update: { result: false } }, `Error: ${VERIFY_MISMATCH}`],
    ['a failing download', { download_heavy_update: { error: 'Download server returned status: 404 Not Found' } }, 'Error: Failed to install update: Download server returned status: 404 Not Found'],
    ['a failing installation', { verify_heavy_update: { result: true }, install_heavy_update: { error: 'Failed to install new backend (rolled back): x' } }, 'Error: Failed to install new backend (rolled back): x'],
  ])('shows %s and makes the button usable again', async (_what, replies, shown) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = setup({ replies: { check_heavy_update: { result: offer() }, download_heavy_update: { result: '/u/p.tar.gz' }, ...replies } });
    fireEvent.click(await screen.findByRole('button', { name: 'Install Now' }));
    await screen.findByText(shown);
    expect(button('Install Now').disabled).toBe(false);
    expect(logged.mock.calls.some((c) => c[0] === 'Heavy update failed:')).toBe(true);
    expect(fake.callsOf('plugin:process|restart')).toHaveLength(0);
    expect(fake.listenerCount('heavy-update-progress')).toBe(0);
  });

  it('does nothing visible for an offer without a digest, and shows no bar without a length', async () => {
    const fake = setup({ replies: { check_heavy_update: { result: offer({ sha256: null }) } } });
    fireEvent.click(await screen.findByRole('button', { name: 'Install Now' }));
    await screen.findByRole('button', { name: 'Install Now' });
    expect(fake.callsOf('download_heavy_update')).toHaveLength(0);
    expect(screen.queryByText(/^Error:/)).toBeNull();

    const download = deferred<string>();
    fake.setReply('check_heavy_update', { result: offer() });
    fake.setHandler('download_heavy_update', () => download.promise);
    fireEvent.click(button('Install Now'));
    await screen.findByRole('button', { name: 'Downloading...' });
    act(() => fake.fire('heavy-update-progress', { downloaded: 102400, total: 0 }));
    expect(document.querySelector('.update-progress')).toBeNull();
    expect(screen.queryByText(/%$/)).toBeNull();
  });

  it('hides the panel on "Later" and brings it back on "Check for Updates"', async () => {
    setup({ replies: { check_heavy_update: { result: offer() } } });
    fireEvent.click(await screen.findByRole('button', { name: 'Later' }));
    expect(screen.queryByText('Update Available!')).toBeNull();
    fireEvent.click(button('Check for Updates'));
    await screen.findByText('Update Available!');
  });

  it('keeps the heavy status when the framework check, started first, answers last', async () => {
    const shellCheck = deferred<null>();
    setup({
      replies: { check_heavy_update: { result: offer() } },
      handlers: { 'plugin:updater|check': () => shellCheck.promise },
    });
    await screen.findByText('Version 2.0.0 is ready to install (1.2 MB download)');
    await act(async () => shellCheck.resolve(null));
    expect(currentVersion()).toBe('1.0.0');
    expect(screen.getByText('Update Available!')).toBeTruthy();
  });

  it('shows a failed check as a failure with its reason and "Retry", never as the latest version', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = setup({
      replies: {
        check_heavy_update: { error: 'All update endpoints failed. Last error: Could not resolve host' },
        get_backend_version: { result: '1.4.2' },
      },
    });
    await screen.findByText('Could not check for updates: All update endpoints failed. Last error: Could not resolve host');
    expect(currentVersion()).toBe('1.4.2');
    expect(screen.queryByText("✓ You're running the latest version")).toBeNull();
    expect(logged.mock.calls.some((c) => c[0] === 'Failed to check for heavy update:')).toBe(true);

    fake.setReply('check_heavy_update', { result: offer({ available: false, new_version: '1.4.2', current_version: '1.4.2' }) });
    fireEvent.click(button('Retry'));
    await screen.findByText("✓ You're running the latest version");
    expect(screen.queryByText(/Could not check for updates/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('keeps the focus through a check started by the keyboard: on "Retry" when it fails again, else on "Check for Updates"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // The web view lays the controls out (jsdom does not): each one counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
    const stop = keepFocus();
    try {
      const fake = setup({ replies: { check_heavy_update: { error: 'offline' }, get_backend_version: { result: '1.4.2' } } });
      await screen.findByText('Could not check for updates: offline');
      fake.setReply('check_heavy_update', { error: 'still offline' });
      button('Retry').focus();
      fireEvent.click(button('Retry'));
      await screen.findByText('Could not check for updates: still offline');
      await waitFor(() => expect(document.activeElement).toBe(button('Retry')));

      fake.setReply('check_heavy_update', { result: offer({ available: false, new_version: '1.4.2', current_version: '1.4.2' }) });
      fireEvent.click(button('Retry'));
      await screen.findByText("✓ You're running the latest version");
      await waitFor(() => expect(document.activeElement).toBe(button('Check for Updates')));
    } finally {
      stop();
    }
  });

  it.each([
    ['the check answers it', { check_heavy_update: { result: offer({ current_version: '0.0.0' }) } }, 'Update Available!'],
    ['the check fails', { check_heavy_update: { error: 'offline' }, get_backend_version: { result: '0.0.0' } }, 'Could not check for updates: offline'],
    ['nothing answers', { check_heavy_update: { error: 'offline' }, get_backend_version: { error: 'no' } }, 'Could not check for updates: offline'],
  ])('shows an unknown installed version as "Unknown" when %s', async (_what, replies, answered) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setup({ replies });
    // The heavy check has answered (the version also reads "Unknown" before it does).
    await screen.findByText(answered);
    expect(currentVersion()).toBe('Unknown');
    expect(screen.queryByText(/0\.0\.0/)).toBeNull();
  });

  it('refuses an offer over plain http with a text that says why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setup({
      replies: {
        check_heavy_update: { result: offer({ url: 'http://example.org/velms-2.0.0.tar.gz' }) },
        download_heavy_update: { error: 'Download refused: Update addresses must use https: http://example.org/velms-2.0.0.tar.gz' },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Install Now' }));
    await screen.findByText(`Error: ${INSECURE_OFFER}`);
    expect(button('Install Now').disabled).toBe(false);
  });
});

describe('software updates through the signed self-update', () => {
  it('downloads with a bar but no percentage, installs and relaunches', async () => {
    const install = deferred<null>();
    const fake = setup(
      {
        replies: {
          'plugin:updater|check': { result: { rid: 4, version: '1.0.0', currentVersion: '0.9.5' } },
          'plugin:process|restart': { result: null },
        },
        handlers: { 'plugin:updater|download_and_install': () => install.promise },
      },
      false,
    );
    await screen.findByText('Version 1.0.0 is ready to install');
    expect(currentVersion()).toBe('0.9.5');
    fireEvent.click(button('Install Now'));
    await waitFor(() => expect(fake.callsOf('plugin:updater|download_and_install')).toHaveLength(1));
    expect(fake.callsOf('plugin:updater|download_and_install')[0].args).toEqual({ rid: 4 });
    act(() => {
      fake.fire('updater-download-progress', { rid: 4, event: 'Started', data: { contentLength: 400 } });
      fake.fire('updater-download-progress', { rid: 4, event: 'Progress', data: { chunkLength: 100 } });
      fake.fire('updater-download-progress', { rid: 9, event: 'Progress', data: { chunkLength: 300 } });
    });
    expect((document.querySelector('.update-progress-fill') as HTMLElement).style.width).toBe('25%');
    expect(screen.queryByText('25%')).toBeNull();
    expect(button('Downloading...').disabled).toBe(true);
    await act(async () => install.resolve(null));
    await waitFor(() => expect(fake.callsOf('plugin:process|restart')).toHaveLength(1));
    expect(fake.callsOf('check_heavy_update')).toHaveLength(0);
  });

  it('reads the writes the restart waits for after missed events, and not while it downloads', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const install = deferred<null>();
    const running = [['sweep_velm_wallet'], []];
    const fake = setup(
      {
        replies: {
          'plugin:updater|check': { result: { rid: 4, version: '1.0.0', currentVersion: '0.9.5' } },
          'plugin:process|restart': { pending: true },
        },
        handlers: { 'plugin:updater|download_and_install': () => install.promise, list_running_writes: () => running.shift() ?? [] },
      },
      false,
    );
    const stop = watchMissedEvents();
    await waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    fireEvent.click(await screen.findByRole('button', { name: 'Install Now' }));
    await waitFor(() => expect(fake.callsOf('plugin:updater|download_and_install')).toHaveLength(1));
    // No restart waits yet: the writes running now are not what it waits for.
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 2 }));
    expect(screen.getByText('some activity of this update could not be shown: 2 updates were missed')).toBeTruthy();
    expect(fake.callsOf('list_running_writes')).toHaveLength(0);

    await act(async () => install.resolve(null));
    await waitFor(() => expect(fake.callsOf('plugin:process|restart')).toHaveLength(1));
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 1 }));
    expect(screen.getByText('some activity of this update could not be shown: 3 updates were missed')).toBeTruthy();
    await waitFor(() =>
      expect(document.querySelector('[data-waiting-note]')?.textContent).toBe(
        'Waiting for Sweep velm wallet to finish before restarting. Nothing of the kind can be started meanwhile.',
      ),
    );
    // It finished: the next reading finds nothing running.
    await waitFor(() => expect(document.querySelector('[data-waiting-note]')).toBeNull(), { timeout: 10_000 });
    stop();
  });

  it.each([
    ['the framework cannot say', { error: 'version unavailable' }, { result: null }, "✓ You're running the latest version"],
    ['the framework answers an empty version', { result: '' }, { result: null }, "✓ You're running the latest version"],
    ['it cannot say and the check fails', { error: 'version unavailable' }, { error: 'offline' }, 'Could not check for updates: offline'],
    ['it cannot say and an update names none', { error: 'version unavailable' }, { result: { rid: 4, version: '1.0.0' } }, 'Version 1.0.0 is ready to install'],
  ] as const)('shows the program version as "Unknown" when %s', async (_what, version, check, answered) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setup({ replies: { 'plugin:app|version': version, 'plugin:updater|check': check } }, false);
    await screen.findByText(answered);
    expect(currentVersion()).toBe('Unknown');
    expect(screen.queryByText(/\d+\.\d+\.\d+/, { selector: '[data-current-version]' })).toBeNull();
  });
});
