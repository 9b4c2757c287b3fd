// The wallet info's loads: only the newest reply is taken, and the 30 s timer starts nothing while a
// load is still pending.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../shell/fakeBridge';
import { velm } from '../../test/fixtures';
import { useWalletInfo } from './useWalletInfo';

const nova = velm('nova', { wallet_address: 'bitcoincash:pnova' });
const info = (balance: number, delayMs: number) => ({ result: { success: true, balance_sats: balance }, delayMs });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useWalletInfo', () => {
  it('drops a slow reply that a newer load overtook', async () => {
    installFakeBridge({ replies: { get_wallet_info: [info(1, 10), info(2, 5000), info(3, 100)] } });
    const { result } = renderHook(() => useWalletInfo(nova, 'ada', 'pw'));
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(result.current.info?.balance_sats).toBe(1);
    act(() => result.current.reload());
    await act(() => vi.advanceTimersByTimeAsync(10));
    act(() => result.current.reload());
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(result.current.info?.balance_sats).toBe(3);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(result.current.info?.balance_sats).toBe(3);
  });

  it('lets a 30 s tick pass while the previous load is pending', async () => {
    const fake = installFakeBridge({ replies: { get_wallet_info: [info(1, 45_000), info(2, 10)] } });
    renderHook(() => useWalletInfo(nova, 'ada', 'pw'));
    await act(() => vi.advanceTimersByTimeAsync(31_000));
    expect(fake.callsOf('get_wallet_info')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(fake.callsOf('get_wallet_info')).toHaveLength(2);
  });
});
