import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProvideFeatureApi } from '../../shell/featureApis';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { useVelmStore } from '../../shell/VelmStore';
import { velm } from '../../test/fixtures';
import { noWalletConnection, type WalletConnectionApi } from '../../wallet/connectionApi';
import { addressOf, publicKeyOf, TEST_SECRET_KEY } from '../../wallet/fakeWallet';
import { KEY_ADDRESS_REFUSAL, KEY_FORMAT_REFUSAL } from './recipientKey';
import { TransferVelmDialog } from './TransferVelmDialog';
import { finalizeFailedText, finalizeLostText, finalizeUnsureQuestion, giveUpWarningText, nftSentText, NOT_FOUND_TEXT, useTransfer } from './useTransfer';

const RECIPIENT = addressOf(TEST_SECRET_KEY);
const KEY = publicKeyOf(TEST_SECRET_KEY);
const TXID = 'ee'.repeat(32);
const nova = velm('nova', { nft_category_id: 'cat-1' });

/** The owner's wallet: connected, signing as the scripted wallet does, or refusing. */
function scriptedWallet(signing: 'approve' | 'reject' = 'approve'): WalletConnectionApi {
  return {
    ...noWalletConnection,
    connected: true,
    address: 'bitcoincash:qsenderwalletaddress0000000000000000',
    signTransaction: vi.fn(async () => {
      if (signing === 'reject') throw new Error('User rejected the request.');
      return { signedTransaction: '0200', signedTransactionHash: TXID };
    }),
  };
}

function Host({ wallet, onTransferred }: { wallet: WalletConnectionApi; onTransferred: (id: string) => void }) {
  const state = useTransfer({ userId: 'ada', password: 'secret', wallet, onTransferred });
  useEffect(() => state.openFor(nova), []); // eslint-disable-line react-hooks/exhaustive-deps -- opens once, on mount
  return (
    <ProvideFeatureApi name="wallet-connection" value={wallet}>
      {state.open && <TransferVelmDialog state={state} />}
    </ProvideFeatureApi>
  );
}

let alerts: string[];
let deleted: unknown[];
const onDeleted = (e: Event) => deleted.push((e as CustomEvent).detail);

beforeEach(() => {
  alerts = [];
  deleted = [];
  vi.spyOn(window, 'alert').mockImplementation((text?: string) => void alerts.push(String(text)));
  window.addEventListener('velm-deleted', onDeleted);
  useVelmStore.setState({ velms: [nova, velm('orion')], loadedFor: 'ada' });
});
afterEach(() => window.removeEventListener('velm-deleted', onDeleted));

function setup(config: FakeBridgeConfig, wallet = scriptedWallet()) {
  const fake = installFakeBridge(config);
  const onTransferred = vi.fn();
  render(<Host wallet={wallet} onTransferred={onTransferred} />);
  return { fake, wallet, onTransferred };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

function fill(address: string, key: string, confirm = true) {
  fireEvent.change(screen.getByPlaceholderText('bitcoincash:qz...'), { target: { value: address } });
  fireEvent.change(screen.getByPlaceholderText('02 or 03 followed by 64 hex characters'), { target: { value: key } });
  if (confirm) fireEvent.click(screen.getByRole('checkbox'));
}

describe('transfer dialog', () => {
  it.each([
    ['a key of another owner for the P2PKH address', publicKeyOf('22'.repeat(32)), KEY_ADDRESS_REFUSAL],
    ['an uncompressed key', '04' + KEY.slice(2), KEY_FORMAT_REFUSAL],
    ['a key one digit short', KEY.slice(0, 65), KEY_FORMAT_REFUSAL],
  ])('refuses %s before anything is prepared or signed', async (_name, key, refusal) => {
    const { fake, wallet } = setup({ fallback: { result: { success: true } } });
    fill(RECIPIENT, key);
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(alerts).toEqual([refusal]);
    expect(fake.calls).toEqual([]);
    expect(wallet.signTransaction).not.toHaveBeenCalled();
  });

  it.each([
    ['null', null],
    ['a text', 'done'],
    ['success as a text', { success: 'true' }],
  ])('a finalization answered %s says its answer could not be read, never that the backend stopped', async (_name, answer) => {
    setup({
      replies: {
        prepare_transfer_wc: { result: { success: true, wc_transaction: '{"transaction":"00"}', pending_transfer_id: 'pt-1' } },
        finalize_transfer_wc: { result: answer },
      },
    });
    fill(RECIPIENT, KEY);
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toMatch(/^The transfer's finalization may have been carried out: its answer could not be read\. Look at the dashboard/);
    expect(alerts[0]).not.toContain('stopped before it answered');
    expect(deleted).toEqual([]);
    expect(button('Retry Finalize')).toBeTruthy();
  });

  it('a finalization whose answer was lost says it may have been carried out and where to look', async () => {
    setup({
      replies: {
        prepare_transfer_wc: { result: { success: true, wc_transaction: '{"transaction":"00"}', pending_transfer_id: 'pt-1' } },
        finalize_transfer_wc: { error: 'Sidecar process terminated' },
      },
    });
    fill(RECIPIENT, KEY);
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(alerts).toEqual([finalizeLostText('Sidecar process terminated', TXID)]);
    expect(alerts[0]).toBe(
      "The transfer's finalization may have been carried out: the companion backend stopped before it answered. Look at the dashboard (a finalized velm is gone from it) and the wallet's history before trying again." +
        `\n\nThe NFT was already sent (txid: ${TXID}).\n\nDetails: Sidecar process terminated`,
    );
    // Nothing is taken as done: the velm stays and the retry is offered.
    expect(deleted).toEqual([]);
    expect(button('Retry Finalize')).toBeTruthy();
  });

  it('a transfer whose broadcast may have gone out says so in every line, and finalizes only once the user saw it', async () => {
    const lost = new Error('Transaction signed but broadcast failed');
    const unsure = { txid: TXID, sentence: `The transaction may have been sent: a server was handed it and gave no answer (No answer). It may be on the network; before sending again, look at the wallet's history or a block explorer for txid ${TXID}.` };
    const wallet = { ...scriptedWallet(), signTransaction: vi.fn(async () => Promise.reject(lost)), broadcastUnsure: (e: unknown) => (e === lost ? unsure : null) };
    const { fake } = setup(
      {
        replies: {
          prepare_transfer_wc: { result: { success: true, wc_transaction: '{"transaction":"00"}', pending_transfer_id: 'pt-1' } },
          finalize_transfer_wc: [{ result: { success: false, error: 'not seen' } }, { result: { success: true, recipient_address: RECIPIENT } }],
        },
      },
      wallet,
    );
    fill(RECIPIENT, KEY);
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(alerts).toEqual([`${unsure.sentence} The transfer is kept: finalize it once the transaction is seen, or give it up.`]);
    expect(fake.callsOf('finalize_transfer_wc')).toHaveLength(0);
    // Nothing in the dialog tells the NFT as sent, nor offers a retry as if it were.
    const dialogText = () => document.querySelector('.transfer-card')?.textContent ?? '';
    expect(dialogText()).toContain(`The NFT may have been sent (txid: ${TXID})`);
    expect(dialogText()).not.toMatch(/already sent|Only the finalization is left/);
    expect(screen.queryByRole('button', { name: 'Retry Finalize' })).toBeNull();
    // Giving it up is offered at once, in the same words.
    await act(async () => fireEvent.click(button('Stop offering this transfer...')));
    expect(document.querySelector('.transfer-give-up-text')?.textContent).toBe(giveUpWarningText('Nova', TXID, true));
    expect(giveUpWarningText('Nova', TXID, true)).not.toContain('was already sent');
    await act(async () => fireEvent.click(button('Keep Offering')));
    // The finalization removes the velm here: asked first, and a "no" sends nothing.
    const asked: string[] = [];
    const confirm = vi.spyOn(window, 'confirm').mockImplementation((q?: string) => (asked.push(String(q)), false));
    await act(async () => fireEvent.click(button('Finalize Once Seen')));
    expect(asked).toEqual([finalizeUnsureQuestion('Nova', TXID)]);
    expect(fake.callsOf('finalize_transfer_wc')).toHaveLength(0);
    confirm.mockImplementation(() => true);
    await act(async () => fireEvent.click(button('Finalize Once Seen')));
    // A refused finalization still says "may have been sent", in the alert and in the dialog.
    expect(alerts.at(-1)).toBe(`Transfer finalize failed: not seen\n\n${nftSentText(TXID, true)} Your local data may still exist.`);
    expect(document.querySelector('[data-field="finalize-error"]')?.textContent).toBe(alerts.at(-1));
    expect(dialogText()).not.toMatch(/already sent/);
    expect(deleted).toEqual([]);
    await act(async () => fireEvent.click(button('Finalize Once Seen')));
    expect(fake.callsOf('finalize_transfer_wc').map((c) => c.args)).toEqual(
      Array(2).fill({ userId: 'ada', pendingTransferId: 'pt-1', transferTxid: TXID, masterPassword: 'secret' }),
    );
    expect(deleted).toEqual([{ velm_id: 'nova' }]);
    expect(fake.callsOf('prepare_transfer_wc')).toHaveLength(1);
    expect(wallet.signTransaction).toHaveBeenCalledTimes(1);
    confirm.mockRestore();
  });

  it('a refused finalization without a reason says so in plain words', async () => {
    setup({
      replies: {
        prepare_transfer_wc: { result: { success: true, wc_transaction: '{"transaction":"00"}', pending_transfer_id: 'pt-1' } },
        finalize_transfer_wc: { result: { success: false, error: '' } },
      },
    });
    fill(RECIPIENT, KEY);
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(alerts).toEqual([
      `Transfer finalize failed: no reason given\n\nThe NFT was already sent (txid: ${TXID}). Your local data may still exist.`,
    ]);
  });

  it('offers only a retry of the finalization once the NFT went out, then removes the velm once', async () => {
    const { fake, wallet, onTransferred } = setup({
      replies: {
        prepare_transfer_wc: { result: { success: true, wc_transaction: '{"transaction":"00"}', pending_transfer_id: 'pt-1' } },
        finalize_transfer_wc: [
          { result: { success: false, error: 'IPFS busy' } },
          { error: 'Sidecar command finalize-transfer-wc timed out after 60s' },
          { result: { success: true, recipient_address: RECIPIENT } },
        ],
      },
    });
    fill(RECIPIENT, KEY);
    expect(screen.getByText(`Connected: ${wallet.address!.slice(0, 28)}...`)).toBeTruthy();
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(fake.callsOf('prepare_transfer_wc')[0].args).toEqual({
      userId: 'ada',
      velmId: 'nova',
      recipientAddress: RECIPIENT,
      recipientPublicKey: KEY,
      senderAddress: wallet.address,
      masterPassword: 'secret',
    });
    expect(wallet.signTransaction).toHaveBeenCalledWith('{"transaction":"00"}');
    expect(alerts).toEqual([finalizeFailedText('IPFS busy', TXID)]);
    // The fields are kept and locked; the dialog stays open with the retry.
    expect((screen.getByPlaceholderText('bitcoincash:qz...') as HTMLInputElement).readOnly).toBe(true);
    expect(screen.getByText((_, el) => el?.tagName === 'P' && /^The NFT was already sent \(txid: e{64}\)\. Only the finalization is left/.test(el.textContent ?? ''))).toBeTruthy();
    // The dialog keeps why the finalization failed.
    expect(document.querySelector('[data-field="finalize-error"]')?.textContent).toBe(finalizeFailedText('IPFS busy', TXID));

    // A failed call is worded the same way, naming the transaction.
    await act(async () => fireEvent.click(button('Retry Finalize')));
    expect(alerts[1]).toBe(finalizeFailedText('Sidecar command finalize-transfer-wc timed out after 60s', TXID));
    await act(async () => fireEvent.click(button('Retry Finalize')));

    const finalizations = fake.callsOf('finalize_transfer_wc').map((c) => c.args);
    expect(finalizations).toHaveLength(3);
    for (const args of finalizations) {
      expect(args).toEqual({ userId: 'ada', pendingTransferId: 'pt-1', transferTxid: TXID, masterPassword: 'secret' });
    }
    expect(fake.callsOf('prepare_transfer_wc')).toHaveLength(1);
    expect(wallet.signTransaction).toHaveBeenCalledTimes(1);
    expect(alerts[2]).toBe(
      `Transfer successful!\n\nTransaction: ${TXID}\nRecipient: ${RECIPIENT}\n\nNova has been transferred and removed from your device.`,
    );
    expect(deleted).toEqual([{ velm_id: 'nova' }]);
    expect(onTransferred).toHaveBeenCalledTimes(1);
    expect(useVelmStore.getState().velms.map((v) => v.velm_id)).toEqual(['orion']);
    expect(screen.queryByRole('dialog')).toBeNull();
    // Only the finalization's success answer lets go of the velm's approval marks, once.
    expect(fake.callsOf('forget_velm_approvals').map((c) => c.args)).toEqual([{ userId: 'ada', velmId: 'nova' }]);
  });

  it.each([
    ['a preparation without its pending id', { result: { success: true, wc_transaction: 'x' } }, 'approve', 'Transfer preparation failed: no reason given. Nothing was sent.'],
    ['a preparation that failed', { result: { success: false, error: 'No IPFS key' } }, 'approve', 'Transfer preparation failed: No IPFS key. Nothing was sent.'],
    ['a preparation whose answer does not read', { result: { success: 'yes', wc_transaction: 'x', pending_transfer_id: 'p' } }, 'approve',
      'Transfer preparation failed: its answer could not be read. Nothing was sent.\n\nDetails: ' +
      'success: "yes" (expected true or false)'],
    ['a preparation whose answer was lost', { error: 'Sidecar process terminated' }, 'approve', 'Transfer preparation failed: Sidecar process terminated. Nothing was sent.'],
    ['a wallet that refuses', { result: { success: true, wc_transaction: 'x', pending_transfer_id: 'p' } }, 'reject', 'Transfer failed: User rejected the request.'],
  ] as const)('stops at %s: nothing finalized, the form kept', async (_name, prepared, signing, alert) => {
    const { fake, wallet } = setup({ replies: { prepare_transfer_wc: prepared } }, scriptedWallet(signing));
    fill(RECIPIENT, KEY);
    await act(async () => fireEvent.click(button('Transfer Velm')));
    expect(alerts).toEqual([alert]);
    expect(fake.callsOf('finalize_transfer_wc')).toEqual([]);
    expect(fake.callsOf('forget_velm_approvals')).toEqual([]);
    if (signing === 'approve') expect(wallet.signTransaction).not.toHaveBeenCalled();
    expect(button('Transfer Velm').disabled).toBe(false);
    expect(deleted).toEqual([]);
  });

  it('wants a connected wallet and the confirmation', async () => {
    setup({}, noWalletConnection);
    fill(RECIPIENT, KEY, false);
    expect(button('Transfer Velm').disabled).toBe(true);
    expect(screen.getByText('Connect your BCH wallet — it will sign the NFT transfer. No private key needed.')).toBeTruthy();
  });

  it.each([
    ['fills the key it finds', { result: { success: true, public_key: KEY, found: true, error: null } }, null, KEY],
    ['tells when none is found', { result: { success: true, public_key: null, found: false, error: null } }, NOT_FOUND_TEXT, ''],
    ['shows why the backend could not look', { result: { success: false, public_key: null, found: false, error: 'Electrum servers unreachable' } },
      'Failed to resolve public key: Electrum servers unreachable', ''],
    ['shows a failed lookup', { error: 'Public key lookup timed out after 60s. Please try again.' },
      'Failed to resolve public key: Public key lookup timed out after 60s. Please try again.', ''],
  ])('lookup %s', async (_name, reply, alert, key) => {
    const { fake } = setup({ replies: { resolve_public_key: reply } });
    fireEvent.change(screen.getByPlaceholderText('bitcoincash:qz...'), { target: { value: ` ${RECIPIENT}` } });
    await act(async () => fireEvent.click(button('Lookup')));
    expect(fake.callsOf('resolve_public_key')[0].args).toEqual({ userId: 'ada', address: ` ${RECIPIENT}` });
    expect(alerts).toEqual(alert ? [alert] : []);
    expect((screen.getByPlaceholderText('02 or 03 followed by 64 hex characters') as HTMLInputElement).value).toBe(key);
    expect(button('Lookup').disabled).toBe(false);
  });
});
