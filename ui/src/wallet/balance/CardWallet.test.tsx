import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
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

  const FAILS = Symbol('the call fails');
  const MAYBE = "✗ The sweep of Nova's wallet may have been carried out: its answer could not be read. Look at Nova's wallet history before trying again.";
  const UNKNOWN = '✓ Swept; the amount swept could not be read';
  it.each([
    ['an amount', { success: true, swept_sats: 2500 }, '✓ Swept 0.00002500 BCH', '0.00000000 BCH'],
    ['success as the text "false"', { success: 'false', error: 'no funds' }, MAYBE, 'read again'],
    ['success false', { success: false, error: 'no funds' }, '✗ no funds', '0.00002500 BCH'],
    ['success false without an error', { success: false }, '✗ Sweep failed', '0.00002500 BCH'],
    ['an amount as a text', { success: true, swept_sats: '1500' }, UNKNOWN, 'read again'],
    ['an amount that is an object', { success: true, swept_sats: {} }, UNKNOWN, 'read again'],
    ['an amount of "lots"', { success: true, swept_sats: 'lots' }, UNKNOWN, 'read again'],
    ['a negative amount', { success: true, swept_sats: -5 }, UNKNOWN, 'read again'],
    ['a null amount', { success: true, swept_sats: null }, UNKNOWN, 'read again'],
    ['a call that fails', FAILS, '✗ Electrum server unreachable', '0.00002500 BCH'],
  ])('a sweep answered with %s tells its outcome, keeps or reads the balance, and the form is usable again', async (_, reply, line, balance) => {
    let balances = 0;
    const { fake, show } = renderBox(velm('nova', { name: 'Nova', wallet_address: 'bitcoincash:pq1' }), {
      handlers: {
        get_wallet_info: () => ({ success: true, balance_sats: balances++ === 0 ? 2500 : 1000 }),
        sweep_velm_wallet: () => (reply === FAILS ? Promise.reject('Electrum server unreachable') : reply),
      },
    });
    await show();
    await waitFor(() => expect(document.querySelector('[data-field="balance"]')!.textContent).toBe('0.00002500 BCH'));
    fireEvent.click(screen.getByText('↓ Sweep Funds'));
    fireEvent.change(screen.getByPlaceholderText('bitcoincash:q...'), { target: { value: 'bitcoincash:qdest' } });
    fireEvent.click(screen.getByText('Confirm Sweep'));
    await waitFor(() => expect(document.querySelector('[data-field="sweep-outcome"]')?.textContent?.startsWith(line)).toBe(true));
    // Done with an unknown amount: the balance the wallet now reports, never a number made up.
    const expected = balance === 'read again' ? '0.00001000 BCH' : balance;
    await waitFor(() => expect(document.querySelector('[data-field="balance"]')!.textContent).toBe(expected));
    expect(fake.callsOf('get_wallet_info')).toHaveLength(balance === 'read again' ? 2 : 1);
    expect(document.body.textContent).not.toMatch(/NaN|undefined|\[object Object\]|Not an integer/);
    const confirm = screen.getByText('Confirm Sweep').closest('button')!;
    if (balance !== 'read again' && balance !== '0.00000000 BCH') expect(confirm.disabled).toBe(false);
  });
});

describe("a card's sweep form by the keyboard", () => {
  it.each([['the address'], ['Confirm Sweep'], ['Cancel sweep']])('Escape in %s closes the form and gives the focus back to "Sweep Funds"', async (where) => {
    const { show } = renderBox(velm('nova', { wallet_address: 'bitcoincash:pq1' }), {
      handlers: { get_wallet_info: () => ({ success: true, balance_sats: 5_000 }) },
    });
    await show();
    const opener = await screen.findByRole('button', { name: '↓ Sweep Funds' });
    await waitFor(() => expect((opener as HTMLButtonElement).disabled).toBe(false));
    opener.focus();
    fireEvent.click(opener);
    const field = screen.getByPlaceholderText('bitcoincash:q...');
    fireEvent.change(field, { target: { value: 'bitcoincash:qz' } });
    const at = where === 'the address' ? field : screen.getByRole('button', { name: where });
    at.focus();
    fireEvent.keyDown(at, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('bitcoincash:q...')).toBeNull();
    expect(document.activeElement?.textContent).toBe('↓ Sweep Funds');
  });
});
