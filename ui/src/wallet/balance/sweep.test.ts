// A sweep, however it ends, says that the wallet changed; only one whose amount or answer is not
// known leaves the stored balance unknown.
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeReply } from '../../shell/fakeBridge';
import { onWalletChanged, useWalletStore } from '../../shell/WalletStore';
import { sweepVelmWallet } from './sweep';

const ARGS = { userId: 'ada', velmId: 'nova', sweepAddress: 'bitcoincash:qdest', password: 'pw' };

beforeEach(() => useWalletStore.setState({ wallets: {} }));

describe('sweepVelmWallet', () => {
  it.each<[string, FakeReply, string, number | null]>([
    // how it ends, the reply, its outcome, the stored balance after it
    ['carried out', { result: { success: true, swept_sats: 2500 } }, 'done', 2500],
    ['carried out, its amount not read', { result: { success: true, swept_sats: '1500' } }, 'done-unknown', null],
    ['refused', { result: { success: false, error: 'The wallet is empty' } }, 'failed', 2500],
    ['a failed call', { error: 'velm_id contains invalid characters' }, 'failed', 2500],
    ['a lost answer', { error: 'Sidecar process terminated' }, 'unsure', null],
    ['a success that does not read', { result: { success: 'false' } }, 'unsure', null],
  ])('%s: the wallet is told as changed', async (_name, reply, kind, balance) => {
    installFakeBridge({ replies: { sweep_velm_wallet: reply } });
    useWalletStore.getState().setBalance('nova', 2500);
    const told: string[] = [];
    const stop = onWalletChanged((id) => told.push(id));
    const result = await sweepVelmWallet(ARGS);
    stop();
    expect(result.kind).toBe(kind);
    expect(told).toEqual(['nova']);
    // The caller sets a swept wallet's balance to 0; the sweep itself drops only a balance it made unknown.
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBe(balance);
  });
});
