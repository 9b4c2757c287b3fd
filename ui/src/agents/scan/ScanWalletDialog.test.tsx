import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProvideFeatureApi } from '../../shell/featureApis';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { useVelmStore } from '../../shell/VelmStore';
import { noWalletConnection, type WalletConnectionApi } from '../../wallet/connectionApi';
import { progressPercent, ScanWalletDialog } from './ScanWalletDialog';
import { useWalletScan } from './useWalletScan';
import { registerSlot } from '../../shell/slots';

const WALLET: WalletConnectionApi = { ...noWalletConnection, connected: true, address: 'bitcoincash:zqownerwallet' };

const entry = (id: string, name: string, extra: object = {}) => ({
  velm_id: id,
  velm_name: name,
  category_id: `cat-${id}`,
  ipfs_cid: `Qm${id}`,
  chain_length: 3,
  sync_timestamp: 1,
  already_imported: false,
  ...extra,
});
const FOUND = [entry('v1', 'Nova', { chain_length: 0 }), entry('v2', 'Orion', { already_imported: true, chain_length: 1 }), entry('v3', 'Lyra')];

let imported: Array<[string, boolean]>;
// The pause before a clean import closes the dialog: long enough to read its outcome line first.
const CLOSE_DELAY_MS = 1500;

function Host({ pinata, wallet }: { pinata: boolean | null; wallet: WalletConnectionApi }) {
  const state = useWalletScan({
    userId: 'ada',
    password: 'secret',
    pinataConfigured: pinata,
    closeDelayMs: CLOSE_DELAY_MS,
    onImported: (outcome, failed) => imported.push([outcome, failed]),
  });
  useEffect(() => state.setOpen(true), []); // eslint-disable-line react-hooks/exhaustive-deps -- opens once, on mount
  return (
    <ProvideFeatureApi name="wallet-connection" value={wallet}>
      {state.open && <ScanWalletDialog state={state} />}
      <button type="button" onClick={() => state.setOpen(true)}>
        reopen
      </button>
    </ProvideFeatureApi>
  );
}

let created: unknown[];
const onCreated = (e: Event) => created.push((e as CustomEvent).detail);
beforeEach(() => {
  created = [];
  imported = [];
  window.addEventListener('velm-created', onCreated);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => window.removeEventListener('velm-created', onCreated));

function setup(config: FakeBridgeConfig, pinata: boolean | null = true, wallet = WALLET) {
  const fake = installFakeBridge(config);
  const reload = vi.fn();
  useVelmStore.setState({ reload });
  render(<Host pinata={pinata} wallet={wallet} />);
  return { fake, reload };
}

const outcomeLine = () => document.querySelector('.scan-outcome[role="status"]');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('scan wallet dialog', () => {
  it('opens with the focus on "Scan for Velms" when a wallet is connected, not on the panel\'s "Disconnect"', () => {
    const unregister = registerSlot('wallet-connect-panel', () => (
      <button type="button" title="Disconnect this wallet">
        Disconnect
      </button>
    ));
    setup({ replies: {} });
    expect(document.activeElement?.textContent).toBe('Scan for Velms');
    unregister();
  });

  it('lists what the wallet holds and imports only the velms not yet imported', async () => {
    const { fake, reload } = setup({
      replies: {
        scan_wallet: { result: { success: true, velms: FOUND, error: null } },
        import_from_wallet: [{ result: { success: true, velm_id: 'v1' } }, { result: { success: true, velm_id: 'v3' } }],
        export_account_backup_ipfs: { error: 'Pinata unreachable' },
      },
    });
    await act(async () => fireEvent.click(button('Scan for Velms')));
    expect(fake.callsOf('scan_wallet')[0].args).toEqual({ userId: 'ada', walletAddress: 'bitcoincash:zqownerwallet' });
    expect(screen.getByText('Found 3 Velm(s) in wallet')).toBeTruthy();
    expect(screen.getByText('(already imported)').closest('li')!.className).toContain('is-imported');
    expect(screen.getAllByText('1 block')).toHaveLength(2); // a chain length of 0 shows as 1
    expect(screen.getByText('3 blocks')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Scan for Velms' })).toBeNull();

    await act(async () => fireEvent.click(button('Import (2)')));
    // The outcome shows through the pause; then the dialog closes and hands it on.
    await waitFor(() => expect(outcomeLine()?.textContent).toBe('✅ Imported 2 of 2 Velm(s).'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(imported).toEqual([]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 10 * CLOSE_DELAY_MS });
    expect(imported).toEqual([['Imported 2 of 2 Velm(s).', false]]);
    expect(fake.callsOf('import_from_wallet').map((c) => c.args)).toEqual([
      { userId: 'ada', walletWif: '', categoryId: 'cat-v1', password: 'secret' },
      { userId: 'ada', walletWif: '', categoryId: 'cat-v3', password: 'secret' },
    ]);
    expect(created).toEqual([{ velm_id: 'v1' }, { velm_id: 'v3' }]);
    expect(fake.callsOf('export_account_backup_ipfs')[0].args).toEqual({
      userId: 'ada', exportPassword: 'secret', masterPassword: 'secret', walletSig: null,
    });
    expect(console.error).toHaveBeenCalledWith('IPFS sync after import failed (non-fatal):', 'Pinata unreachable');
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('lists the entries that failed and stays', async () => {
    const { fake } = setup(
      {
        replies: {
          scan_wallet: { result: { success: true, velms: FOUND } },
          import_from_wallet: [{ result: { success: false, error: 'Wrong password' } }, { result: { success: true, velm_id: 'v3' } }],
        },
      },
      false,
    );
    await act(async () => fireEvent.click(button('Scan for Velms')));
    await act(async () => fireEvent.click(button('Import (2)')));
    // The count, and the failure: the dialog stays after the pause with Nova left to try again.
    await waitFor(() => expect(outcomeLine()?.textContent).toBe('✅ Imported 1 of 2 Velm(s).'));
    expect(screen.getByRole('alert').textContent).toBe('1 failed:\nNova: Wrong password');
    await waitFor(() => expect(button('Close').disabled).toBe(false), { timeout: 10 * CLOSE_DELAY_MS });
    expect(screen.getByRole('alert').textContent).toBe('1 failed:\nNova: Wrong password');
    expect(imported).toEqual([]);
    expect(created).toEqual([{ velm_id: 'v3' }]);
    expect(fake.callsOf('export_account_backup_ipfs')).toEqual([]); // no pinning key
    // Lyra is imported now; only Nova is left to try again.
    expect(button('Import (1)').disabled).toBe(false);
    fireEvent.click(button('Close'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows each import failing and keeps the dialog', async () => {
    setup({
      replies: {
        scan_wallet: { result: { success: true, velms: [entry('v1', 'Nova'), entry('v3', 'Lyra')] } },
        import_from_wallet: [{ error: 'Sidecar not ready' }, { result: { success: false, error: 'gone' } }],
      },
    });
    await act(async () => fireEvent.click(button('Scan for Velms')));
    await act(async () => fireEvent.click(button('Import (2)')));
    expect((await screen.findByRole('alert')).textContent).toBe('Imported 0 of 2 Velm(s).\n2 failed:\nNova: Sidecar not ready\nLyra: gone');
  });

  it.each([
    ['an empty list', { result: { success: true, velms: [] } }, 'No Velms found for this wallet address.'],
    ['success false', { result: { success: false, velms: null, error: 'Electrum down' } }, 'Scan failed: Electrum down'],
    ['a failed call', { error: 'Wallet scan timed out after 120s. Please try again.' }, 'Scan failed: Wallet scan timed out after 120s. Please try again.'],
  ])('tells of %s', async (_name, reply, text) => {
    setup({ replies: { scan_wallet: reply } });
    await act(async () => fireEvent.click(button('Scan for Velms')));
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('shows the scan while it runs and offers no scan without a wallet', async () => {
    setup({ replies: { scan_wallet: { pending: true } } });
    await act(async () => fireEvent.click(button('Scan for Velms')));
    expect(screen.getByRole('status').textContent).toBe('Scanning wallet for Velms...');
  });

  it('drops the reply of a scan whose dialog was closed', async () => {
    let answer: (value: unknown) => void = () => undefined;
    setup({ handlers: { scan_wallet: () => new Promise((resolve) => (answer = resolve)) } });
    await act(async () => fireEvent.click(button('Scan for Velms')));
    fireEvent.click(button('Cancel'));
    await act(async () => answer({ success: true, velms: FOUND }));
    fireEvent.click(button('reopen'));
    expect(screen.queryByText('Found 3 Velm(s) in wallet')).toBeNull();
    expect(button('Scan for Velms').disabled).toBe(false);
  });

  it('offers no scan without a connected wallet', () => {
    setup({}, true, noWalletConnection);
    expect(screen.queryByRole('button', { name: 'Scan for Velms' })).toBeNull();
  });

  it.each([
    [{ current: 1, total: 4, name: 'a', step: 'downloading' as const }, 15],
    [{ current: 4, total: 4, name: 'a', step: 'downloading' as const }, 60],
    [{ current: 4, total: 4, name: 'All Velms', step: 'uploading' as const }, 80],
    [{ current: 4, total: 4, name: 'All Velms', step: 'done' as const }, 100],
  ])('the progress bar of %j is %i%', (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});
