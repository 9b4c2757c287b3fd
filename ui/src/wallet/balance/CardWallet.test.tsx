import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import type { Velm } from '../../shell/generated/commands';
import { useWalletStore } from '../../shell/WalletStore';
import { velm } from '../../test/fixtures';
import { CardWallet } from './CardWallet';

/** The wallet box as a card draws it, its face hidden until `show` is called. */
function renderBox(v: Velm, config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge(config);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const view = render(<CardWallet velm={v} shown={false} userId="ada" password="secret" />);
  const show = async () => {
    await act(async () => view.rerender(<CardWallet velm={v} shown userId="ada" password="secret" />));
  };
  return { fake, show };
}

describe("a card's wallet box", () => {
  it('shows "…" until the balance loads, then the balance, and stores it', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const { fake, show } = renderBox(velm('nova', { wallet_address: 'bitcoincash:pq1' }), {
      handlers: { get_wallet_info: () => new Promise((r) => (answer = r)) },
    });
    expect(fake.callsOf('get_wallet_info')).toHaveLength(0); // nothing loads before the face is shown
    await show();
    expect(document.querySelector('[data-field="balance"]')!.textContent).toBe('…');
    await act(async () => answer({ success: true, balance_sats: 12_345_678 }));
    expect(document.querySelector('[data-field="balance"]')!.textContent).toBe('0.12345678 BCH');
    expect(useWalletStore.getState().wallets.nova.balance).toBe(12_345_678);
    expect(fake.callsOf('get_wallet_info')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'secret' });
  });

  it.each([
    ['a text', 'lots'],
    ['a negative count', -5],
    ['a fraction', 1.5],
  ])('a balance that is %s shows as unknown, never NaN or a negative amount, and is not stored', async (_, value) => {
    const { show } = renderBox(velm('nova', { wallet_address: 'bitcoincash:pq1' }), {
      handlers: { get_wallet_info: () => ({ success: true, balance_sats: value }) },
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await show();
    const shown = document.querySelector<HTMLElement>('[data-field="balance"]')!;
    await waitFor(() => expect(shown.textContent).toBe('unknown'));
    expect(shown.title).toBe('Balance unknown: The balance in the reply could not be read.');
    expect(document.body.textContent).not.toMatch(/NaN|-0\.0/);
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBeNull();
    expect(screen.getByText('↓ Sweep Funds').closest('button')!.disabled).toBe(true);
  });

  it('a refused load shows the balance as unknown with the reason', async () => {
    const { show } = renderBox(velm('nova', { wallet_address: 'bitcoincash:pq1' }), {
      handlers: { get_wallet_info: () => ({ success: false, error: 'Electrum server unreachable' }) },
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await show();
    const shown = document.querySelector<HTMLElement>('[data-field="balance"]')!;
    await waitFor(() => expect(shown.textContent).toBe('unknown'));
    expect(shown.title).toBe('Balance unknown: Electrum server unreachable');
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBeNull();
  });

  it('a velm without a wallet has no box', () => {
    renderBox(velm('orion'));
    expect(document.querySelector('.velm-card-wallet')).toBeNull();
  });
});
