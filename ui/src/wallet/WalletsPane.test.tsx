// The hidden Wallets tab keeps serving its own selection, not the velm of the tab on show.
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge } from '../shell/fakeBridge';
import { useTabStore } from '../shell/TabStore';
import { useVelmStore } from '../shell/VelmStore';
import { velm } from '../test/fixtures';
import WalletsPane from './WalletsPane';

vi.mock('./WalletConnectProvider', () => ({
  useWalletConnect: () => ({ getSessionForVelm: () => null, signTransactionWith: vi.fn() }),
}));

beforeEach(() => {
  vi.useFakeTimers();
  useAuthStore.getState().login('ada', '/d', 'pw');
  useVelmStore.setState({
    velms: [velm('nova', { wallet_address: 'bitcoincash:pnova' }), velm('orion', { wallet_address: 'bitcoincash:porion' })],
  });
});
afterEach(() => vi.useRealTimers());

describe('WalletsPane', () => {
  it('reloads the velm selected on the Wallets tab while another tab shows another velm', async () => {
    const fake = installFakeBridge({ replies: { get_wallet_info: { result: { success: true, balance_sats: 1 } } } });
    act(() => {
      useTabStore.getState().setCurrentTab('economy');
      useTabStore.getState().toggleSelection('nova', false, false);
      useTabStore.getState().setCurrentTab('dashboard');
      useTabStore.getState().toggleSelection('orion', false, false);
    });
    render(<WalletsPane tabId="economy" isCurrent={false} />);
    await act(() => vi.advanceTimersByTimeAsync(30_001));
    expect(screen.getByText("Nova's Wallet")).toBeTruthy();
    const velms = fake.callsOf('get_wallet_info').map((c) => (c.args as { velmId: string }).velmId);
    expect(velms).toEqual(['nova', 'nova']);
  });
});
