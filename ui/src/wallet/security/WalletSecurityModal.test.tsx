import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { velm } from '../../test/fixtures';
import type { WalletSecurityInfo } from '../../shell/slotProps';
import { forgetApprovals } from './approval';
import { fakeApprovalMarks } from './fakeApprovalMarks';
import { WalletSecurityModal } from './WalletSecurityModal';

const sign = vi.fn(async () => ({ signedTransaction: 'hex', signedTransactionHash: 'txid-1' }));
vi.mock('../WalletConnectProvider', () => ({
  useWalletConnect: () => ({
    getSessionForVelm: (key: string) => (key === 'owner-pub' ? { topic: 't1', address: 'bitcoincash:qowner' } : null),
    signTransactionWith: sign,
  }),
}));

const me = velm('ada', { recipient_address: 'bitcoincash:zowner', wallet_address: 'bitcoincash:pada', wallet_owner_pubkey: 'owner-pub' });
const other = velm('bo', { wallet_address: 'bitcoincash:pbo' });
const spend = { tx_id: 'sp-1', outputs: [{ address: 'bitcoincash:qdest' }], total_amount: 5000, memo: 'coffee' };

function Harness({ security, open: initiallyOpen = true }: { security: WalletSecurityInfo; open?: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <WalletSecurityModal
        isOpen={open}
        velm={me}
        velms={[me, other]}
        walletSecurity={security}
        userId="u1"
        password="pw"
        onClose={() => setOpen(false)}
        onSave={() => undefined}
      />
    </>
  );
}

function setup(security: WalletSecurityInfo, config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({
    ...config,
    handlers: { ...fakeApprovalMarks().handlers, ...config.handlers },
    replies: { get_wallet_info: { result: { success: true, pending_transactions: [] } }, ...config.replies },
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  render(<Harness security={security} />);
  return fake;
}

afterEach(() => {
  forgetApprovals();
  sign.mockClear();
});

const stored: WalletSecurityInfo = {
  addresses_with_keys: ['bitcoincash:zowner'],
  whitelists: { ada: ['bitcoincash:pbo', 'bitcoincash:pgone', 'bitcoincash:pgone'] },
};

describe('wallet security dialog', () => {
  it('lists a whitelist entry of a velm that is gone and removes every copy of it', async () => {
    const fake = setup(stored, { replies: { update_whitelist: { result: { success: true } } } });
    const entries = screen.getAllByText('bitcoincash:pgone');
    expect(entries).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(fake.callsOf('update_whitelist')).toHaveLength(1));
    expect(fake.callsOf('update_whitelist')[0].args).toEqual({
      userId: 'u1', password: 'pw', velmId: 'ada', whitelist: ['bitcoincash:pbo'],
    });
    await waitFor(() => expect(screen.queryByText('bitcoincash:pgone')).toBeNull());
  });

  it("names an entry by the loaded velm whose owner or wallet address it is (in any prefix or case); only the others are gone", () => {
    setup({ addresses_with_keys: ['bitcoincash:zowner'], whitelists: { ada: ['ZOWNER', 'bitcoincash:pada', 'bitcoincash:pgone'] } });
    const entries = [...document.querySelectorAll('[data-field="stale-entry"]')].map((e) => e.textContent);
    expect(entries).toEqual(['Ada' + 'ZOWNER' + 'Remove', 'Ada' + 'bitcoincash:pada' + 'Remove', 'Velm gone' + 'bitcoincash:pgone' + 'Remove']);
  });

  it('shows a refused whitelist change and puts the box back', async () => {
    setup(stored, { replies: { update_whitelist: { result: { success: false, error: 'locked wallet' } } } });
    const box = screen.getByRole('checkbox');
    expect((box as HTMLInputElement).checked).toBe(true);
    fireEvent.click(box);
    expect((await screen.findByRole('alert')).textContent).toContain('locked wallet');
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
  });

  it('shows a refused deletion', async () => {
    setup(stored, { replies: { delete_owner_key: { result: { success: false, error: 'busy' } } } });
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect((await screen.findByRole('alert')).textContent).toContain('busy');
  });

  it('forgets the typed seed phrase and WIF key when it closes', async () => {
    setup({ addresses_with_keys: [], whitelists: {} });
    // Each field is named by the text of the tab it is under.
    fireEvent.change(screen.getByLabelText('Seed Phrase'), { target: { value: 'zebra words' } });
    fireEvent.click(screen.getByRole('tab', { name: 'WIF Key' }));
    fireEvent.change(screen.getByLabelText('WIF Key'), { target: { value: 'L5secret' } });
    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByText('reopen'));
    const wif = screen.getByPlaceholderText('Enter WIF private key...') as HTMLInputElement;
    expect(wif.value).toBe('');
    expect(wif.type).toBe('password');
    fireEvent.click(screen.getByRole('tab', { name: 'Seed Phrase' }));
    expect((screen.getByPlaceholderText('Enter your 12-word seed phrase from Cashonize...') as HTMLTextAreaElement).value).toBe('');
  });

  it('sends the trimmed phrase and the WIF key as typed', async () => {
    const fake = setup({ addresses_with_keys: [], whitelists: {} }, {
      replies: { import_seed_phrase: { result: { success: true } }, save_owner_key: { result: { success: false } } },
    });
    fireEvent.change(screen.getByPlaceholderText('Enter your 12-word seed phrase from Cashonize...'), { target: { value: '  a b c\n' } });
    fireEvent.click(screen.getByRole('button', { name: 'Import from Seed Phrase' }));
    await waitFor(() => expect(fake.callsOf('import_seed_phrase')).toHaveLength(1));
    expect(fake.callsOf('import_seed_phrase')[0].args).toMatchObject({ seedPhrase: 'a b c', nftAddress: 'bitcoincash:zowner' });
    fireEvent.click(screen.getByRole('tab', { name: 'WIF Key' }));
    fireEvent.change(screen.getByPlaceholderText('Enter WIF private key...'), { target: { value: 'K1 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Failed to save key');
    expect(fake.callsOf('save_owner_key')[0].args).toMatchObject({ ownerWif: 'K1 ' });
  });

  it('approves a spend once: signed, recorded, and not offered again though the backend still lists it', async () => {
    const fake = setup(stored, {
      replies: {
        get_wallet_info: { result: { success: true, owner_pubkey: 'owner-pub', pending_transactions: [spend] } },
        prepare_approve_tx_wc: { result: { success: true, wc_transaction: '{"tx":1}' } },
        record_wallet_broadcast: { result: { success: true } },
      },
    });
    const approve = await screen.findByRole('button', { name: '📱 Approve' });
    await act(async () => {
      fireEvent.click(approve);
      fireEvent.click(approve);
    });
    await waitFor(() => expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(1));
    expect(sign).toHaveBeenCalledTimes(1);
    expect(sign).toHaveBeenCalledWith('t1', '{"tx":1}', expect.any(Function));
    expect(fake.callsOf('prepare_approve_tx_wc')[0].args).toMatchObject({ txId: 'sp-1', ownerAddress: 'bitcoincash:qowner' });
    expect(fake.callsOf('record_wallet_broadcast')[0].args).toMatchObject({
      txid: 'txid-1', toAddress: 'bitcoincash:qdest', amount: 5000, memo: 'coffee',
    });
    // The refresh after the approval still lists the spend: it shows as sent, never offered again.
    await waitFor(() => expect(fake.callsOf('get_wallet_info').length).toBeGreaterThanOrEqual(2));
    await waitFor(() => expect(screen.getByText('Sent in transaction txid-1...; the velm still lists it.')).toBeTruthy());
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(1);
  });

  it.each([
    ['a refused preparation without text', { success: false }, 'Failed to prepare approval'],
    ['a refused preparation with text', { success: false, error: 'spend expired' }, 'spend expired'],
  ])('%s is shown and nothing is signed', async (_name, reply, text) => {
    setup(stored, {
      replies: {
        get_wallet_info: { result: { success: true, owner_pubkey: 'owner-pub', pending_transactions: [spend] } },
        prepare_approve_tx_wc: { result: reply },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: '📱 Approve' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(sign).not.toHaveBeenCalled();
  });

  it('a rejection whose answer does not read says it may have been done and where to look', async () => {
    setup(stored, {
      replies: {
        get_wallet_info: { result: { success: true, owner_pubkey: 'owner-pub', pending_transactions: [spend] } },
        reject_wallet_transaction: { result: { success: 1 } },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Reject' }));
    expect(
      await screen.findByText(/^The spend may have been rejected: its answer could not be read\. Look at the velm's pending spends \(a rejected spend is no longer listed\) before trying again\./),
    ).toBeTruthy();
    expect(screen.queryByText(/Reject failed/)).toBeNull();
  });

  it('without the owning wallet connected, says beside the disabled Connect why it cannot be pressed', async () => {
    setup(stored, { replies: { get_wallet_info: { result: { success: true, owner_pubkey: 'someone-else', pending_transactions: [spend] } } } });
    const connect = (await screen.findByRole('button', { name: '📱 Connect' })) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    const why = document.querySelector('[data-field="connect-why"]');
    expect(why?.textContent).toBe('Connect the wallet that owns this velm');
    expect(connect.getAttribute('aria-describedby')).toBe(why?.id);
  });

  it('shows a refused rejection and keeps the spend', async () => {
    const fake = setup(stored, {
      replies: {
        get_wallet_info: { result: { success: true, owner_pubkey: 'owner-pub', pending_transactions: [spend] } },
        reject_wallet_transaction: { result: { success: false, error: 'not yours' } },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Reject' }));
    expect(await screen.findByText('Reject failed: not yours')).toBeTruthy();
    expect(screen.getByText('coffee')).toBeTruthy();
    expect(fake.callsOf('get_wallet_info')).toHaveLength(1);
  });
});
