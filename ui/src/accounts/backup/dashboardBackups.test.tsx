import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UNREADABLE_REPLY } from '../../common/plainError';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { markMintRunning } from '../../shell/mintActivity';
import { createFakeWallet } from '../../wallet/fakeWallet';
import '../../wallet/messageSigningApi';
import * as wc from '../../wallet/walletConnectService';
import { backupAccountToIpfs, defaultBackupPath, useBackupActivity } from './accountBackup';
import DashboardBackupTools from './DashboardBackupTools';
import VelmIpfsBackupDialog from './VelmIpfsBackupDialog';
import { periodMs } from './useAutoBackup';

const PREFS = {
  individual_auto_anchor: true,
  individual_anchor_threshold: 10,
  group_auto_anchor: true,
  group_anchor_threshold: 5,
  auto_sync_ipfs_on_anchor: true,
  auto_sync_ipfs_periodic: true,
  auto_sync_ipfs_interval: 5,
};

let bridge: FakeBridge;
let alerts: string[];

function install(config: FakeBridgeConfig = {}) {
  bridge = installFakeBridge({
    ...config,
    replies: {
      get_block_preferences: { result: PREFS },
      export_account_backup_ipfs: { result: { success: true, velm_count: 2, ipfs_cid: 'bafyAll' } },
      list_velms: { result: [] },
      ...(config.replies ?? {}),
    },
  });
}

beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((m) => void alerts.push(String(m)));
  useBackupActivity.setState({ syncing: false, backingUp: false, lastSync: null, ipfsDialogOpen: false });
  act(() => useAuthStore.getState().login('ada', '/data/ada', 'master pw'));
  wc.setSignClientFactory(async () => createFakeWallet());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  wc.setSignClientFactory(null);
  act(() => useAuthStore.getState().logout());
});

describe('automatic IPFS backups', () => {
  it.each([
    [5, 300_000],
    [15, 900_000],
    [1, 300_000], // at least 5 minutes
    [0, null], // a periodic run without pause is no period at all
    [-15, null],
    [Number.NaN, null],
    [null, null],
  ])('an interval of %s minutes runs every %s ms', (minutes, ms) => expect(periodMs(minutes)).toBe(ms));

  it('anchor events and the interval start runs that never overlap, and only with a pinning key', async () => {
    vi.useFakeTimers();
    let release: (() => void) | null = null;
    let running = 0;
    let overlapped = false;
    install({
      handlers: {
        export_account_backup_ipfs: () =>
          new Promise((resolve) => {
            running += 1;
            if (running > 1) overlapped = true;
            release = () => {
              running -= 1;
              resolve({ success: true, velm_count: 1, ipfs_cid: 'Qm' });
            };
          }),
      },
    });
    const view = render(<DashboardBackupTools pinataConfigured={null} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    // Undecided pinning key: no timer, no listener.
    expect(bridge.listenerCount('anchor-complete')).toBe(0);
    await act(async () => vi.advanceTimersByTimeAsync(600_000));
    expect(bridge.callsOf('export_account_backup_ipfs')).toEqual([]);

    view.rerender(<DashboardBackupTools pinataConfigured={true} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(bridge.listenerCount('anchor-complete')).toBe(1);
    // The first periodic run comes one interval after the timer starts.
    await act(async () => vi.advanceTimersByTimeAsync(299_999));
    expect(bridge.callsOf('export_account_backup_ipfs')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(bridge.callsOf('export_account_backup_ipfs')).toHaveLength(1);
    // While it runs, anchor events and the next tick are skipped.
    act(() => bridge.fire('anchor-complete', { velm_id: 'v1' }));
    act(() => bridge.fire('anchor-complete', { velm_id: 'v2' }));
    await act(async () => vi.advanceTimersByTimeAsync(300_000));
    expect(bridge.callsOf('export_account_backup_ipfs')).toHaveLength(1);
    await act(async () => release!());
    expect(useBackupActivity.getState().syncing).toBe(false);
    // Once it ended, an anchor starts the next one.
    act(() => bridge.fire('anchor-complete', { velm_id: 'v1' }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf('export_account_backup_ipfs')).toHaveLength(2);
    await act(async () => release!());
    expect(overlapped).toBe(false);
    // Silent runs show nothing; the key gone stops both triggers.
    expect(alerts).toEqual([]);
    view.rerender(<DashboardBackupTools pinataConfigured={false} />);
    await act(async () => vi.advanceTimersByTimeAsync(900_000));
    expect(bridge.listenerCount('anchor-complete')).toBe(0);
    expect(bridge.callsOf('export_account_backup_ipfs')).toHaveLength(2);
  });

  it('an interval of 0 is ignored; anchoring still backs up', async () => {
    vi.useFakeTimers();
    install({ replies: { get_block_preferences: { result: { ...PREFS, auto_sync_ipfs_interval: 0 } } } });
    render(<DashboardBackupTools pinataConfigured={true} />);
    await act(async () => vi.advanceTimersByTimeAsync(3_600_000));
    expect(bridge.callsOf('export_account_backup_ipfs')).toEqual([]);
    act(() => bridge.fire('anchor-complete', {}));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf('export_account_backup_ipfs').map((c) => c.args)).toEqual([
      { userId: 'ada', exportPassword: 'master pw', masterPassword: 'master pw', walletSig: '' },
    ]);
  });

  it('preferences that fail to load keep both triggers off', async () => {
    vi.useFakeTimers();
    install({ replies: { get_block_preferences: { error: 'Failed to parse get-block-preferences response: missing field `individual_auto_anchor`' } } });
    render(<DashboardBackupTools pinataConfigured={true} />);
    await act(async () => vi.advanceTimersByTimeAsync(3_600_000));
    expect(bridge.listenerCount('anchor-complete')).toBe(0);
    expect(bridge.callsOf('export_account_backup_ipfs')).toEqual([]);
  });
});

describe('the dashboard backup dialogs', () => {
  it('"Backup Now" signs with the open wallet session and reports the upload; a failure leaves the last sync as it was', async () => {
    install({
      replies: {
        export_account_backup_ipfs: [{ result: { success: true, velm_count: 2, ipfs_cid: 'bafyAll' } }, { result: { success: false, error: 'Pinata down' } }],
      },
    });
    await wc.connect(() => {});
    render(<DashboardBackupTools pinataConfigured={true} />);
    fireEvent.click(screen.getByRole('button', { name: '☁ IPFS Backup' }));
    fireEvent.click(within(screen.getByRole('dialog', { name: '☁ IPFS Backup' })).getByRole('button', { name: 'Backup Now' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(alerts).toEqual(['All Velms backed up to IPFS!\n\n2 Velm(s) uploaded.\nCID: bafyAll\n\nYou can restore using your Pinata account or this CID.']);
    expect(bridge.callsOf('export_account_backup_ipfs')[0].args.walletSig).not.toBe('');
    const last = useBackupActivity.getState().lastSync;
    expect(screen.getByRole('button', { name: '☁ IPFS Backup' }).title).toMatch(/^Backup all Velms to IPFS · Last: /);
    await act(async () => backupAccountToIpfs(false));
    expect(alerts[1]).toBe('IPFS backup failed: Pinata down');
    expect(useBackupActivity.getState().lastSync).toBe(last);
  });

  it.each([
    ['an empty error', { result: { success: false, error: '' } }, 'IPFS backup failed: no reason given'],
    ['no error at all', { result: { success: false } }, 'IPFS backup failed: no reason given'],
    ['a failed call without a reason', { error: '' }, 'IPFS backup failed: no reason given'],
    ['a reply that could not be read', { error: 'Failed to parse export-account-backup-ipfs response: missing field `success`' }, `IPFS backup failed: ${UNREADABLE_REPLY}`],
  ] as const)('"Backup Now" answered with %s gives the fixed text and a plain reason, and keeps the dialog', async (_, reply, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    install({ replies: { export_account_backup_ipfs: reply } });
    render(<DashboardBackupTools pinataConfigured={true} />);
    fireEvent.click(screen.getByRole('button', { name: '☁ IPFS Backup' }));
    fireEvent.click(within(screen.getByRole('dialog', { name: '☁ IPFS Backup' })).getByRole('button', { name: 'Backup Now' }));
    await waitFor(() => expect(alerts).toEqual([text]));
    expect(screen.getByRole('dialog', { name: '☁ IPFS Backup' })).toBeTruthy();
    expect(useBackupActivity.getState().lastSync).toBeNull();
  });

  it.each([
    ['the program folder', { result: '/opt/velms' }, '/data/ada', '/opt/velms/backups/ada-backup.velm-backup'],
    ['the data folder', { error: 'Failed to get exe path: gone' }, '/data/ada', '/data/ada/backups/ada-backup.velm-backup'],
    ['the bare name', { error: 'No parent directory' }, null, 'ada-backup.velm-backup'],
  ] as const)('the file backup proposes %s', async (_, bundle, dataDir, expected) => {
    install({ replies: { get_bundle_dir: bundle } });
    expect(await defaultBackupPath('ada', dataDir)).toBe(expected);
  });

  it('a cancelled save dialog does nothing; a chosen file is cleaned up for, then written', async () => {
    install({
      replies: {
        get_bundle_dir: { result: '/opt/velms' },
        'plugin:dialog|save': [{ result: null }, { result: '/home/ada/ada.velm-backup' }, { result: '/home/ada/b.velm-backup' }],
        cleanup_incomplete_velms: { result: { success: true, deleted_count: 1 } },
        export_account_backup: { result: { success: true, file_path: '/home/ada/ada.velm-backup', velm_count: 3, error: null } },
      },
    });
    render(<DashboardBackupTools pinataConfigured={true} />);
    fireEvent.click(screen.getByRole('button', { name: 'Backup' }));
    const dialog = screen.getByRole('dialog', { name: 'Backup' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create Backup' }));
    await waitFor(() => expect(bridge.callsOf('plugin:dialog|save')).toHaveLength(1));
    expect(bridge.callsOf('plugin:dialog|save')[0].args).toEqual({
      options: { title: 'Save Account Backup', defaultPath: '/opt/velms/backups/ada-backup.velm-backup', filters: [{ name: 'Velm Backup', extensions: ['velm-backup'] }] },
    });
    await act(async () => {});
    expect(bridge.callsOf('cleanup_incomplete_velms')).toEqual([]);
    expect(bridge.callsOf('export_account_backup')).toEqual([]);
    expect(screen.getByRole('dialog', { name: 'Backup' })).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('button', { name: 'Create Backup' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Backup' })).toBeNull());
    expect(bridge.callsOf('cleanup_incomplete_velms')[0].args).toEqual({ userId: 'ada', masterPassword: 'master pw' });
    expect(bridge.callsOf('export_account_backup')[0].args).toEqual({
      userId: 'ada',
      exportPath: '/home/ada/ada.velm-backup',
      exportPassword: 'master pw',
      masterPassword: 'master pw',
      walletSig: null,
    });
    expect(alerts).toEqual(['Account backup saved!\n\n3 Velm(s) exported to:\n/home/ada/ada.velm-backup']);

    // While a velm is being minted, the clean-up (which could remove it) is left out.
    const mintEnded = markMintRunning();
    fireEvent.click(screen.getByRole('button', { name: 'Backup' }));
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Backup' })).getByRole('button', { name: 'Create Backup' }));
    await waitFor(() => expect(bridge.callsOf('export_account_backup')).toHaveLength(2));
    mintEnded();
    expect(bridge.callsOf('cleanup_incomplete_velms')).toHaveLength(1);
  });

  it('a file restore adds the velms and announces them once; one that imported nothing announces none', async () => {
    install({
      replies: {
        'plugin:dialog|open': { result: 'C:\\Backups\\ada-backup.velm-backup' },
        import_account_backup: [
          { result: { success: true, imported_count: 2, skipped_count: 1 } },
          { result: { success: true, imported_count: 0, skipped_count: 3 } },
        ],
      },
    });
    const created: unknown[] = [];
    const onCreated = (e: Event) => created.push((e as CustomEvent).detail);
    window.addEventListener('velm-created', onCreated);
    render(<DashboardBackupTools pinataConfigured={true} />);
    for (const expected of ['Restore complete!\n\n2 Velm(s) imported\n1 already existed (skipped)', 'Restore complete!\n\n0 Velm(s) imported\n3 already existed (skipped)']) {
      fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
      const d = screen.getByRole('dialog', { name: 'Restore from Backup' });
      fireEvent.click(within(d).getByRole('button', { name: 'Choose .velm-backup file...' }));
      await within(d).findByRole('button', { name: 'ada-backup.velm-backup' });
      fireEvent.change(within(d).getByPlaceholderText('Master password used to encrypt the backup'), { target: { value: 'old pw' } });
      expect(within(d).getByRole('button', { name: 'Restore' })).toHaveProperty('disabled', true);
      fireEvent.click(within(d).getByRole('button', { name: '🔗 Connect & Sign Wallet' }));
      await within(d).findByRole('button', { name: 'Clear Signature' });
      fireEvent.click(within(d).getByRole('button', { name: 'Restore' }));
      await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Restore from Backup' })).toBeNull());
      expect(alerts.at(-1)).toBe(expected);
    }
    window.removeEventListener('velm-created', onCreated);
    expect(created).toEqual([null]);
    // Only the restore that added velms loads the list again.
    expect(bridge.callsOf('list_velms').map((c) => c.args)).toEqual([{ userId: 'ada', password: 'master pw' }]);
    expect(bridge.callsOf('import_account_backup')[0].args).toMatchObject({ userId: 'ada', importPassword: 'old pw', masterPassword: 'master pw' });
  });

  it("a velm card's backup sends the empty signature without a wallet session and reports the content id", async () => {
    install({
      replies: {
        sync_velm_to_ipfs_backup: [{ result: { success: true, ipfs_cid: 'bafyNova' } }, { result: { success: false, error: 'quota' } }, { error: 'Sidecar not ready' }],
      },
    });
    const onClose = vi.fn();
    render(<VelmIpfsBackupDialog velmId="v-nova" velmName="Nova" onClose={onClose} />);
    expect(screen.getByText('velms/Nova_v-nova.enc')).toBeTruthy();
    for (const expected of ['Nova backed up to IPFS!\n\nCID: bafyNova', 'IPFS backup failed: quota', 'IPFS backup failed: Sidecar not ready']) {
      fireEvent.click(screen.getByRole('button', { name: 'Backup to IPFS' }));
      await waitFor(() => expect(alerts.at(-1)).toBe(expected));
      await screen.findByRole('button', { name: 'Backup to IPFS' });
    }
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf('sync_velm_to_ipfs_backup')[0].args).toEqual({
      userId: 'ada',
      velmId: 'v-nova',
      exportPassword: 'master pw',
      masterPassword: 'master pw',
      walletSig: '',
    });
  });

  it('an IPFS restore lists the pinning account, preselects its first backup and restores the one chosen', async () => {
    install({
      replies: {
        list_account_backups_pinata: [
          { result: { success: false, error: 'Invalid JWT' } },
          {
            result: {
              success: true,
              backups: [
                { cid: 'QmNew', name: 'velms-ada-2', date: '2026-01-02T03:04:05Z', size_bytes: 2048 },
                { cid: 'QmOld', name: 'velms-ada-1', date: '', size_bytes: 1024 },
              ],
            },
          },
        ],
        import_account_backup_ipfs: { result: { success: true, imported_count: 2, skipped_count: 1 } },
      },
    });
    render(<DashboardBackupTools pinataConfigured={true} />);
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    const d = screen.getByRole('dialog', { name: 'Restore from Backup' });
    fireEvent.click(within(d).getByRole('tab', { name: 'IPFS' }));
    fireEvent.change(within(d).getByLabelText('Pinata JWT'), { target: { value: ' eyJ.key ' } });
    fireEvent.click(within(d).getByRole('button', { name: 'List Backups' }));
    expect((await within(d).findByRole('alert')).textContent).toBe('Invalid JWT');
    fireEvent.click(within(d).getByRole('button', { name: 'List Backups' }));
    await within(d).findByText('velms-ada-1');
    expect(within(d).queryByRole('alert')).toBeNull();
    expect(bridge.callsOf('list_account_backups_pinata').map((c) => c.args.pinataJwt)).toEqual(['eyJ.key', 'eyJ.key']);
    fireEvent.click(within(d).getByText('velms-ada-1'));
    fireEvent.change(within(d).getByLabelText('Master Password'), { target: { value: 'backup pw' } });
    fireEvent.click(within(d).getByRole('button', { name: '🔗 Connect & Sign Wallet' }));
    const restore = within(d).getByRole('button', { name: 'Restore from IPFS' });
    await waitFor(() => expect((restore as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(restore);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Restore from Backup' })).toBeNull());
    expect(bridge.callsOf('import_account_backup_ipfs')[0].args).toMatchObject({ userId: 'ada', ipfsCid: 'QmOld', importPassword: 'backup pw' });
    expect(alerts).toEqual(['Restored from IPFS! 2 Velm(s) imported, 1 skipped.']);
    expect(bridge.callsOf('list_velms')).toHaveLength(1);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('a wallet-scan restore with the pinning key %s backs up to IPFS %i time(s) after the imports', async (configured, uploads) => {
    install({
      replies: {
        scan_wallet: {
          result: { success: true, velms: [{ velm_name: 'Nova', category_id: 'c1', chain_length: 1 }, { velm_name: 'Old', category_id: 'c2', already_imported: true, chain_length: 4 }] },
        },
        import_from_wallet: { result: { success: true, velm_id: 'v-nova' } },
      },
    });
    const created: unknown[] = [];
    const onCreated = (e: Event) => created.push((e as CustomEvent).detail);
    window.addEventListener('velm-created', onCreated);
    render(<DashboardBackupTools pinataConfigured={configured} />);
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    const d = screen.getByRole('dialog', { name: 'Restore from Backup' });
    fireEvent.click(within(d).getByRole('tab', { name: 'IPFS' }));
    fireEvent.click(within(d).getByRole('tab', { name: 'Scan Wallet' }));
    fireEvent.click(within(d).getByRole('button', { name: '🔗 Connect & Sign Wallet' }));
    fireEvent.click(await within(d).findByRole('button', { name: '🔍 Scan Wallet for Velms' }));
    await within(d).findByText('Found 2 Velm(s)');
    expect(within(d).getByText(/Old \(already imported\) · 4 blocks/)).toBeTruthy();
    expect(within(d).getByText(/Nova\s+· 1 block$/)).toBeTruthy();
    fireEvent.click(within(d).getByRole('button', { name: 'Import from Wallet' }));
    await within(d).findByText('All done');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Restore from Backup' })).toBeNull(), { timeout: 4000 });
    window.removeEventListener('velm-created', onCreated);
    expect(created).toEqual([{ velm_id: 'v-nova' }]);
    expect(bridge.callsOf('list_velms')).toHaveLength(1);
    expect(bridge.callsOf('import_from_wallet').map((c) => c.args)).toEqual([{ userId: 'ada', walletWif: '', categoryId: 'c1', password: 'master pw' }]);
    expect(bridge.callsOf('export_account_backup_ipfs').map((c) => c.args.walletSig)).toEqual(Array(uploads).fill(null));
  });
});
