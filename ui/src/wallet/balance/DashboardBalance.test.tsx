import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeHandler } from '../../shell/fakeBridge';
import { useWalletStore } from '../../shell/WalletStore';
import { velm } from '../../test/fixtures';
import { DashboardBalance } from './DashboardBalance';

const NOVA = velm('nova', { wallet_address: 'bitcoincash:pnova' });
const ORION = velm('orion');

function renderDashboard(walletInfo: FakeHandler) {
  const fake = installFakeBridge({
    handlers: { get_wallet_info: walletInfo },
    fallback: { result: { success: true, providers: [] } },
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  render(<DashboardBalance velms={[NOVA, ORION]} userId="ada" password="secret" />);
  return fake;
}

const total = () => document.querySelector<HTMLElement>('[data-field="total-balance"]')!;
const sweepAll = () => screen.getByText('↓ Sweep All').closest('button')!;

describe('the total balance', () => {
  it('loads the unloaded wallets once when the velms are first shown, and shows "..." meanwhile', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const fake = renderDashboard(() => new Promise((r) => (answer = r)));
    await waitFor(() => expect(fake.callsOf('get_wallet_info')).toHaveLength(1));
    expect(fake.callsOf('get_wallet_info')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'secret' });
    expect(total().textContent).toBe('...');
    await act(async () => answer({ success: true, balance_sats: 123_456_789 }));
    expect(total().textContent).toBe('1.23456789 BCH');
    expect(total().className).toContain('has-balance');
    expect(sweepAll().disabled).toBe(false);
    expect(sweepAll().title).toBe('Sweep all balances to one address');
    expect(fake.callsOf('get_wallet_info')).toHaveLength(1);
  });

  it.each([
    ['a refused call', () => Promise.reject('Sidecar not ready'), 'Nova: Sidecar not ready'],
    ['success false', () => ({ success: false, error: 'Electrum server unreachable' }), 'Nova: Electrum server unreachable'],
    ['success false that carries a balance', () => ({ success: false, balance_sats: 5000, error: 'stale' }), 'Nova: stale'],
    ['success false without an error', () => ({ success: false, balance_sats: 5000 }), 'Nova: the wallet could not be read'],
    ['a reply that is not an object', () => [5000], 'Nova: The answer could not be read: the reply: [5000] (expected an object (WalletInfoResponse))'],
    ['a success that is a text', () => ({ success: 'true', balance_sats: 5000 }), 'Nova: The answer could not be read: success: "true" (expected true or false)'],
    ['a balance that is a text', () => ({ success: true, balance_sats: 'lots' }), 'Nova: the balance could not be read'],
    ['a negative balance', () => ({ success: true, balance_sats: -5 }), 'Nova: the balance could not be read'],
    ['a reply without a balance', () => ({ success: true }), 'Nova: the reply gave no balance'],
  ])('after %s the total says the read failed, never 0 or NaN, and ↻ loads it', async (_, first, why) => {
    let reply: FakeHandler = first;
    const fake = renderDashboard((args) => reply(args));
    await waitFor(() => expect(total().textContent).toBe('Read failed'));
    expect(total().title).toBe('Balance could not be read: Nova. Press ↻ to try again.');
    expect(total().className).not.toContain('has-balance');
    expect(document.querySelector('[data-field="balance-errors"]')!.textContent).toBe(`Balance not loaded: ${why}`);
    expect(sweepAll().disabled).toBe(true);
    expect(sweepAll().title).toBe('Balance could not be read: Nova. Press ↻ to try again first.');
    expect(document.body.textContent).not.toMatch(/NaN|0\.00000000|-0\.0/);
    // Told as failed, it is not read again by itself.
    await act(async () => undefined);
    expect(fake.callsOf('get_wallet_info')).toHaveLength(1);
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBeNull();

    reply = () => ({ success: true, balance_sats: 0 });
    fireEvent.click(screen.getByTitle('Refresh all balances'));
    await waitFor(() => expect(total().textContent).toBe('0.00000000 BCH'));
    expect(fake.callsOf('get_wallet_info')).toHaveLength(2);
    expect(sweepAll().title).toBe('No balance to sweep');
    expect(document.querySelector('[data-field="balance-errors"]')).toBeNull();
  });

  it('a velm without a wallet is never asked for, and with no wallet at all the total is 0', async () => {
    const fake = installFakeBridge({ fallback: { result: { success: true, providers: [] } } });
    render(<DashboardBalance velms={[ORION]} userId="ada" password="secret" />);
    await act(async () => undefined);
    expect(total().textContent).toBe('0.00000000 BCH');
    expect(fake.callsOf('get_wallet_info')).toHaveLength(0);
  });
});

describe('Sweep All', () => {
  async function openForm() {
    // The backend's balance: emptied by a sweep.
    let sats = 2500;
    const fake = renderDashboard(() => ({ success: true, balance_sats: sats }));
    fake.setHandler('sweep_velm_wallet', () => {
      sats = 0;
      return { success: true, swept_sats: 2500 };
    });
    await waitFor(() => expect(total().textContent).toBe('0.00002500 BCH'));
    fireEvent.click(sweepAll());
    const empty = () => (sats = 0);
    return { fake, empty, field: screen.getByPlaceholderText('bitcoincash:q...'), confirm: screen.getByRole('button', { name: 'Sweep all balances to this address' }) };
  }

  it('Enter in the address field sweeps as the confirm button does', async () => {
    const { fake, field, confirm } = await openForm();
    expect(document.activeElement).toBe(field);
    expect(confirm.textContent).toBe('✓');
    fireEvent.keyDown(field, { key: 'Enter' }); // an empty field sweeps nothing
    expect(fake.callsOf('sweep_velm_wallet')).toHaveLength(0);
    fireEvent.change(field, { target: { value: 'bitcoincash:qdest' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(document.querySelector('[data-field="sweep-outcome"]')?.textContent).toBe('✓ Swept 0.00002500 BCH from 1 velm'));
    expect(fake.callsOf('sweep_velm_wallet').map((c) => c.args)).toEqual([{ userId: 'ada', velmId: 'nova', sweepAddress: 'bitcoincash:qdest', password: 'secret' }]);
    expect(useWalletStore.getState().wallets.nova.balance).toBe(0);
    // The swept wallet is read again, and says what the backend holds.
    await waitFor(() => expect(fake.callsOf('get_wallet_info')).toHaveLength(2));
    await waitFor(() => expect(total().textContent).toBe('0.00000000 BCH'));
  });

  it('a key other than Enter, or Enter while a sweep runs, starts nothing', async () => {
    const { fake, field } = await openForm();
    let settle: (v: unknown) => void = () => undefined;
    fake.setHandler('sweep_velm_wallet', () => new Promise((r) => (settle = r)));
    fireEvent.change(field, { target: { value: 'bitcoincash:qdest' } });
    fireEvent.keyDown(field, { key: 'a' });
    expect(fake.callsOf('sweep_velm_wallet')).toHaveLength(0);
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(fake.callsOf('sweep_velm_wallet')).toHaveLength(1));
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(async () => settle({ success: true, swept_sats: 2500 }));
    expect(fake.callsOf('sweep_velm_wallet')).toHaveLength(1);
  });

  const MAYBE = "Swept an unknown amount of BCH. Errors: Nova: The sweep of Nova's wallet may have been carried out: its answer could not be read. Look at Nova's wallet history before trying again.";
  const UNKNOWN = '✓ Swept an unknown amount of BCH from 1 velm (the amount swept could not be read for Nova)';
  it.each([
    ['an amount', { success: true, swept_sats: 2500 }, '✓ Swept 0.00002500 BCH from 1 velm', 'emptied'],
    ['success as the text "false"', { success: 'false', error: 'no funds' }, MAYBE, 'read again'],
    ['success as the text "true"', { success: 'true', swept_sats: 2500 }, MAYBE, 'read again'],
    ['success false', { success: false, error: 'no funds' }, 'Swept 0.00000000 BCH. Errors: Nova: no funds', 'kept'],
    ['an amount as a text', { success: true, swept_sats: '1500' }, UNKNOWN, 'read again'],
    ['an amount that is an object', { success: true, swept_sats: {} }, UNKNOWN, 'read again'],
    ['an amount of "lots"', { success: true, swept_sats: 'lots' }, UNKNOWN, 'read again'],
    ['a negative amount', { success: true, swept_sats: -5 }, UNKNOWN, 'read again'],
    ['a null amount', { success: true, swept_sats: null }, UNKNOWN, 'read again'],
    ['no amount', { success: true }, UNKNOWN, 'read again'],
    ['an answer that is no object', 'lots', MAYBE, 'read again'],
  ])('a sweep answered with %s tells its outcome, and the form is usable again', async (_, reply, line, balance) => {
    const { fake, empty, field, confirm } = await openForm();
    fake.setHandler('sweep_velm_wallet', () => {
      if (balance === 'emptied') empty();
      return reply;
    });
    fireEvent.change(field, { target: { value: 'bitcoincash:qdest' } });
    const loads = fake.callsOf('get_wallet_info').length;
    fireEvent.click(confirm);
    await waitFor(() => expect(document.querySelector('[data-field="sweep-outcome"]')?.textContent?.startsWith(line)).toBe(true));
    expect(document.body.textContent).not.toMatch(/NaN|undefined|\[object Object\]|Not an integer/);
    // However a sweep ends the wallet is read again; a refused one keeps its balance meanwhile, and
    // one whose amount or answer is not known shows what the wallet then reports, never a guess.
    await waitFor(() => expect(fake.callsOf('get_wallet_info').length).toBeGreaterThan(loads));
    if (balance === 'kept') expect(useWalletStore.getState().wallets.nova.balance).toBe(2500);
    const reported = balance === 'emptied' ? 0 : 2500;
    await waitFor(() => expect(useWalletStore.getState().wallets.nova.balance).toBe(reported));
    expect(document.querySelector('[data-field="sweep-progress"]')).toBeNull();
    expect(confirm.textContent).toBe('✓');
    expect((confirm as HTMLButtonElement).disabled).toBe(false);
  });
});
