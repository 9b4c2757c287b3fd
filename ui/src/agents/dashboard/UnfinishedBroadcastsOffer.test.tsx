import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ProvideFeatureApi } from '../../shell/featureApis';
import { installFakeBridge } from '../../shell/fakeBridge';
import { UNFINISHED_BROADCASTS_KEY, useUnfinishedBroadcasts } from '../../shell/unfinishedBroadcasts';
import { useVelmStore } from '../../shell/VelmStore';
import { velm } from '../../test/fixtures';
import { noWalletConnection, type WalletConnectionApi } from '../../wallet/connectionApi';
import { addressOf, publicKeyOf, TEST_SECRET_KEY } from '../../wallet/fakeWallet';
import { TransferVelmDialog } from '../transfer/TransferVelmDialog';
import { useTransfer } from '../transfer/useTransfer';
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
