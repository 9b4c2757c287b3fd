import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ProvideFeatureApi } from '../../shell/featureApis';
import { installFakeBridge } from '../../shell/fakeBridge';
import { markFinalizing } from '../../shell/mintActivity';
import { backupAccountToFile } from '../../accounts/backup/accountBackup';
import { useAuthStore } from '../../shell/AuthStore';
import { broadcastKey, forgetBroadcast, recordBroadcast, type BroadcastRecord, UNFINISHED_BROADCASTS_FILE, UNFINISHED_BROADCASTS_KEY, useUnfinishedBroadcasts } from '../../wallet/unfinishedBroadcasts';
import { fakeDataFolder } from '../../test/dataFolder';
import { useVelmStore } from '../../shell/VelmStore';
import { velm } from '../../test/fixtures';
import { noWalletConnection, type WalletConnectionApi } from '../../wallet/connectionApi';
import { addressOf, publicKeyOf, TEST_SECRET_KEY } from '../../wallet/fakeWallet';
import { TransferVelmDialog } from '../transfer/TransferVelmDialog';
import { finalizeFailedText, giveUpWarningText, useTransfer } from '../transfer/useTransfer';
import { UnfinishedBroadcastsOffer } from './UnfinishedBroadcastsOffer';

const RECIPIENT = addressOf(TEST_SECRET_KEY);
const KEY = publicKeyOf(TEST_SECRET_KEY);
const TXID = 'ab'.repeat(32);
const nova = velm('nova');

const wallet: WalletConnectionApi = {
  ...noWalletConnection,
  connected: true,
  address: 'bitcoincash:qsenderwalletaddress0000000000000000',
  signTransaction: vi.fn(async () => ({ signedTransaction: '0200', signedTransactionHash: TXID })),
};

/** The dashboard's wiring of the offer and the transfer dialog; `start` opens the dialog for Nova. */
function Dashboard({ start }: { start: boolean }) {
  const state = useTransfer({ userId: 'ada', password: 'secret', wallet });
  useEffect(() => {
    if (start) state.openFor(nova);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- opened once, when the test mounts
  return (
    <ProvideFeatureApi name="wallet-connection" value={wallet}>
      <UnfinishedBroadcastsOffer
        userId="ada"
        onFinishMint={() => undefined}
        onFinishTransfer={(r) => state.resumeSent(useVelmStore.getState().velms.find((v) => v.velm_id === r.velmId) ?? nova, r)}
      />
      {state.open && <TransferVelmDialog state={state} />}
    </ProvideFeatureApi>
  );
}

const stored = () => JSON.parse(localStorage.getItem(UNFINISHED_BROADCASTS_KEY) ?? '[]');

beforeEach(() => {
  vi.spyOn(window, 'alert').mockImplementation(() => undefined);
  useVelmStore.setState({ velms: [nova], loadedFor: 'ada' });
});

describe('a transfer sent but not finalized', () => {
  it('is kept over a restart and finished from the dashboard with the same ids', async () => {
    const fake = installFakeBridge({
      replies: {
        prepare_transfer_wc: { result: { success: true, wc_transaction: '{"transaction":"00"}', pending_transfer_id: 'pt-9' } },
        finalize_transfer_wc: [{ error: 'Sidecar process terminated' }, { result: { success: true, recipient_address: RECIPIENT } }],
      },
    });
    render(<Dashboard start />);
    fireEvent.change(screen.getByPlaceholderText('bitcoincash:qz...'), { target: { value: RECIPIENT } });
    fireEvent.change(screen.getByPlaceholderText('02 or 03 followed by 64 hex characters'), { target: { value: KEY } });
    fireEvent.click(screen.getByRole('checkbox'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Transfer Velm' })));
    expect(stored()).toEqual([{ kind: 'transfer', userId: 'ada', velmId: 'nova', name: 'Nova', pendingTransferId: 'pt-9', txid: TXID }]);

    // A restart: only the page's storage is left.
    cleanup();
    useUnfinishedBroadcasts.setState({ records: [] });
    render(<Dashboard start={false} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getByText('Unfinished transfer: Nova')).toBeTruthy();
    fireEvent.click(within(offer).getByRole('button', { name: 'Finish Transfer' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry Finalize' })));

    expect(fake.callsOf('prepare_transfer_wc')).toHaveLength(1);
    expect(fake.callsOf('finalize_transfer_wc').map((c) => c.args)).toEqual([
      { userId: 'ada', pendingTransferId: 'pt-9', transferTxid: TXID, masterPassword: 'secret' },
      { userId: 'ada', pendingTransferId: 'pt-9', transferTxid: TXID, masterPassword: 'secret' },
    ]);
    expect(localStorage.getItem(UNFINISHED_BROADCASTS_KEY)).toBeNull();
    expect(screen.queryByRole('region', { name: 'Unfinished transactions' })).toBeNull();
  });

  it('a transfer whose broadcast answer was lost is told as maybe sent after a restart, on the banner and in the dialog', async () => {
    installFakeBridge({});
    const record = { kind: 'transfer', userId: 'ada', velmId: 'nova', name: 'Nova', pendingTransferId: 'pt-9', txid: TXID, unsure: true };
    localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify([record]));
    render(<Dashboard start={false} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(offer.textContent).toContain('may have been sent');
    expect(offer.textContent).not.toContain('already sent');
    fireEvent.click(within(offer).getByRole('button', { name: 'Finish Transfer' }));
    const dialog = document.querySelector('.transfer-card')?.textContent ?? '';
    expect(dialog).toContain(`The NFT may have been sent (txid: ${TXID})`);
    expect(dialog).not.toContain('already sent');
    expect(screen.getByRole('button', { name: 'Finalize Once Seen' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Stop offering this transfer...' })).toBeTruthy();
  });

  it('offers only the signed-in user\u2019s records and skips what it cannot read', async () => {
    installFakeBridge({});
    localStorage.setItem(
      UNFINISHED_BROADCASTS_KEY,
      JSON.stringify([
        { kind: 'mint', userId: 'bob', pendingId: 'p-b', txid: 't-b', velmId: 'v', name: 'Bobs' },
        { kind: 'mint', userId: 'ada', pendingId: 'p-a', txid: 't-a', velmId: 'v-a', name: 'Lyra' },
        { kind: 'mint', userId: 'ada', txid: 'no pending id' },
        'junk',
      ]),
    );
    render(<Dashboard start={false} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getAllByRole('button').map((b) => b.textContent)).toEqual(['Finish Mint']);
    expect(within(offer).getByText('Unfinished mint: Lyra')).toBeTruthy();
  });
});

describe('a transfer whose finalization keeps failing', () => {
  it('can be given up behind a warning, after which the banner is gone and the backup cleans up again', async () => {
    const fake = installFakeBridge({
      replies: {
        finalize_transfer_wc: { result: { success: false, error: 'Pending transfer not found' } },
        'plugin:dialog|save': { result: '/home/ada/ada.velm-backup' },
        export_account_backup: { result: { success: true, file_path: '/home/ada/ada.velm-backup', velm_count: 1 } },
        cleanup_incomplete_velms: { result: { success: true, deleted_count: 0 } },
      },
    });
    const folder = fakeDataFolder(fake);
    const record = { kind: 'transfer', userId: 'ada', velmId: 'nova', name: 'Nova', pendingTransferId: 'pt-9', txid: TXID } as const;
    // A second record of the same pending id, broadcast anew: giving up one keeps the other.
    const other = { ...record, txid: 'cd'.repeat(32) };
    folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)] = JSON.stringify([record, other]);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    useAuthStore.setState({ userId: 'ada', password: 'secret', dataDir: '/data/ada' });

    render(<Dashboard start={false} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getAllByText('Unfinished transfer: Nova')).toHaveLength(2);
    // While a record is kept, the backup leaves the unfinished velms alone.
    await act(async () => void (await backupAccountToFile()));
    expect(fake.callsOf('cleanup_incomplete_velms')).toHaveLength(0);

    fireEvent.click(within(offer).getAllByRole('button', { name: 'Finish Transfer' })[0]);
    // Nothing failed yet: the way out is not offered before a finalization failed.
    expect(screen.queryByRole('button', { name: 'Stop offering this transfer...' })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry Finalize' })));
    expect(document.querySelector('[data-field="finalize-error"]')?.textContent).toBe(finalizeFailedText('Pending transfer not found', TXID));

    fireEvent.click(screen.getByRole('button', { name: 'Stop offering this transfer...' }));
    const warning = screen.getByRole('alertdialog', { name: 'Stop offering this transfer' });
    expect(warning.textContent).toContain(giveUpWarningText('Nova', TXID));
    expect(warning.textContent).toContain(`The NFT of Nova was already sent (txid: ${TXID})`);
    // "Keep Offering" changes nothing.
    fireEvent.click(screen.getByRole('button', { name: 'Keep Offering' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Stop offering this transfer...' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Stop Offering' })));

    expect(screen.queryByRole('dialog')).toBeNull();
    expect(JSON.parse(folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)])).toEqual([other]);
    expect(stored()).toEqual([other]);
    // The local copy stays.
    expect(useVelmStore.getState().velms.map((v) => v.velm_id)).toEqual(['nova']);
    expect(within(screen.getByRole('region', { name: 'Unfinished transactions' })).getAllByText('Unfinished transfer: Nova')).toHaveLength(1);
    await act(async () => void (await backupAccountToFile()));
    expect(fake.callsOf('cleanup_incomplete_velms')).toHaveLength(0);

    // The other one given up too: no record is left, the banner is gone, the clean-up runs again.
    fireEvent.click(screen.getByRole('button', { name: 'Finish Transfer' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry Finalize' })));
    fireEvent.click(screen.getByRole('button', { name: 'Stop offering this transfer...' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Stop Offering' })));
    expect(fake.callsOf('finalize_transfer_wc').map((c) => c.args.transferTxid)).toEqual([TXID, other.txid]);
    expect(screen.queryByRole('region', { name: 'Unfinished transactions' })).toBeNull();
    expect(JSON.parse(folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)])).toEqual([]);
    expect(stored()).toEqual([]);
    await act(async () => void (await backupAccountToFile()));
    expect(fake.callsOf('cleanup_incomplete_velms').map((c) => c.args)).toEqual([{ userId: 'ada', masterPassword: 'secret' }]);
  });
});

describe('two mints of one pending id', () => {
  it('are both offered, and finishing one keeps the other', async () => {
    const fake = installFakeBridge({});
    const folder = fakeDataFolder(fake);
    const first = { kind: 'mint', userId: 'ada', pendingId: 'pend-1', txid: 'aa'.repeat(32), velmId: 'v-lyra', name: 'Lyra' } as const;
    const second = { ...first, txid: 'bb'.repeat(32) };
    folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)] = JSON.stringify([first, second]);
    render(<Dashboard start={false} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    await waitFor(() => expect(within(offer).getAllByText('Unfinished mint: Lyra')).toHaveLength(2));
    expect(offer.textContent).toContain(first.txid);
    expect(offer.textContent).toContain(second.txid);
    await act(async () => forgetBroadcast(first));
    expect(within(offer).getAllByText('Unfinished mint: Lyra')).toHaveLength(1);
    expect(offer.textContent).toContain(second.txid);
    expect(JSON.parse(folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)])).toEqual([second]);

    // A file that cannot be written (a full disk) is said beside the records.
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    folder.failWrites = true;
    folder.freeMiB = 3;
    await act(async () => forgetBroadcast(second));
    await act(async () => recordBroadcast(first));
    expect(screen.getByRole('alert').textContent).toMatch(/^Failed to write unfinished-broadcasts.json: .*No space left on device\. .* (is|are) not kept in the records file: (it|they) will be lost when Velms closes\./);
  });
});

const finalizingMint: BroadcastRecord = { kind: 'mint', userId: 'ada', pendingId: 'p1', txid: 'tx-m', velmId: 'v-lyra', name: 'Lyra' };
const finalizingTransfer: BroadcastRecord = { kind: 'transfer', userId: 'ada', velmId: 'v-nova', name: 'Nova', pendingTransferId: 'pt1', txid: 'tx-t' };

describe('the offer while a finalization runs', () => {
  it.each([
    [finalizingMint, 'Unfinished mint: Lyra', 'Finish Mint', 'Finalizing mint: Lyra'],
    [finalizingTransfer, 'Unfinished transfer: Nova', 'Finish Transfer', 'Finalizing transfer: Nova'],
  ])('offers %j until its finalization runs, which reads as in progress', async (record, unfinished, action, running) => {
    installFakeBridge({ replies: { 'plugin:path|resolve_directory': { result: '/data' } }, fallback: { error: 'No such file or directory' } });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    useUnfinishedBroadcasts.setState({ records: [record], fileProblem: null });
    render(<UnfinishedBroadcastsOffer userId="ada" onFinishMint={() => undefined} onFinishTransfer={() => undefined} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getByText(unfinished)).toBeTruthy();
    expect(within(offer).getByRole('button', { name: action })).toBeTruthy();
    let ended = () => undefined as void;
    act(() => {
      ended = markFinalizing(broadcastKey(record));
    });
    expect(within(offer).getByText(running)).toBeTruthy();
    expect(within(offer).queryByRole('button', { name: action })).toBeNull();
    expect(within(offer).getByRole('status').textContent).toContain('Finalizing...');
    act(() => ended());
    expect(within(offer).getByRole('button', { name: action })).toBeTruthy();
  });
});

describe('a records file of 60,000 entries', () => {
  it('offers the first fifty and counts the rest, and names five of those it cannot keep', async () => {
    const fake = installFakeBridge({});
    const folder = fakeDataFolder(fake);
    const many = Array.from({ length: 60_000 }, (_, i) => ({ kind: 'mint', userId: 'ada', pendingId: `p-${i}`, txid: `tx-${i}`, velmId: `v-${i}`, name: `Velm ${i}` }));
    folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)] = JSON.stringify(many);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<UnfinishedBroadcastsOffer userId="ada" onFinishMint={() => undefined} onFinishTransfer={() => undefined} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    await waitFor(() => expect(offer.textContent).toContain('…and 59950 more unfinished mints and transfers, offered here as the ones above are finished.'));
    expect(within(offer).getAllByRole('button', { name: 'Finish Mint' })).toHaveLength(50);
    expect(within(offer).getByText('Unfinished mint: Velm 0')).toBeTruthy();

    // Neither the file nor the page can take a new one: five names, and a count of the rest.
    folder.failWrites = true;
    folder.freeMiB = 1;
    await act(async () => recordBroadcast({ kind: 'mint', userId: 'ada', pendingId: 'p-new', txid: 'tx-new', velmId: 'v-new', name: 'Newest' }));
    expect(within(offer).getByRole('alert').textContent).toMatch(/\. Newest is not kept in the records file: it will be lost when Velms closes\./);
    act(() => useUnfinishedBroadcasts.setState({ notInFile: many.slice(0, 7).map((r) => broadcastKey(r as BroadcastRecord)) }));
    expect(within(offer).getByRole('alert').textContent).toContain('Velm 0, Velm 1, Velm 2, Velm 3, Velm 4 and 2 more are not kept in the records file');
  });
});
