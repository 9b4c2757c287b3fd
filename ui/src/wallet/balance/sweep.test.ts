// A sweep, however it ends, says that the wallet changed; only one whose answer was lost leaves
// the stored balance unknown.
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeReply } from '../../shell/fakeBridge';
import { onWalletChanged, useWalletStore } from '../../shell/WalletStore';
import { sweepVelmWallet } from './sweep';

const ARGS = { userId: 'ada', velmId: 'nova', sweepAddress: 'bitcoincash:qdest', password: 'pw' };

beforeEach(() => useWalletStore.setState({ wallets: {} }));

describe('sweepVelmWallet', () => {
  it.each<[string, FakeReply, number | null, boolean]>([
    // how it ends, the reply, the stored balance after it, whether the call fails
    ['carried out', { result: { success: true, swept_sats: 2500 } }, 2500, false],
    ['refused', { result: { success: false, error: 'The wallet is empty' } }, 2500, false],
    ['a failed call', { error: 'velm_id contains invalid characters' }, 2500, true],
    ['a lost answer', { error: 'Sidecar process terminated' }, null, true],
  ])('%s: the wallet is told as changed', async (_name, reply, balance, fails) => {
    installFakeBridge({ replies: { sweep_velm_wallet: reply } });
    useWalletStore.getState().setBalance('nova', 2500);
    const told: string[] = [];
    const stop = onWalletChanged((id) => told.push(id));
    const sweep = sweepVelmWallet(ARGS);
    if (fails) await expect(sweep).rejects.toBeDefined();
    else await sweep;
    stop();
    expect(told).toEqual(['nova']);
    // The caller sets a swept wallet's balance to 0; the sweep itself drops only a balance it made unknown.
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBe(balance);
  });
});
