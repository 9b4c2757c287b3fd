// The history panel: pages of 20 shown five rows at a time, the last received first; a further
// page appended; the reload while entries are unsettled, on a fake clock; badges and amounts.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeReply } from '../../shell/fakeBridge';
import { useWalletStore, type WalletTransaction } from '../../shell/WalletStore';
import { confirmationBadge, entryKind } from './kinds';
import { HistoryRow, WalletHistoryPanel } from './WalletHistoryPanel';

const tx = (n: number, extra: Partial<WalletTransaction> = {}): WalletTransaction => ({
  txid: `tx${String(n).padStart(2, '0')}`,
  tx_type: 'deposit',
  amount: 1000 * n,
  is_confirmed: true,
  confirmations: 10,
  ...extra,
});
const range = (from: number, to: number, extra: Partial<WalletTransaction> = {}) =>
  Array.from({ length: to - from + 1 }, (_, i) => tx(from + i, extra));
const page = (transactions: WalletTransaction[], total: number, hasMore: boolean): FakeReply => ({
  result: { success: true, transactions, total_count: total, has_more: hasMore },
});

const flush = (ms = 1) => act(() => vi.advanceTimersByTimeAsync(ms));
const shownTxids = () => [...document.querySelectorAll('[data-txid]')].map((e) => e.getAttribute('data-txid'));
const button = (name: string | RegExp) => screen.getByRole('button', { name });

beforeEach(() => {
  vi.useFakeTimers();
  useWalletStore.setState({ wallets: {} });
  useAuthStore.getState().login('u1', '/d', 'pw');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('WalletHistoryPanel', () => {
  it('pages, shows more, loads a further page and reloads the first while one is unsettled', async () => {
    // The first page holds one entry still at 2 confirmations: the panel keeps reloading.
    const first = [...range(1, 19), tx(20, { confirmations: 2 })];
    const fake = installFakeBridge({
      replies: {
        get_wallet_transactions: [page(first, 23, true), page(range(21, 23), 23, false), page(first, 23, true)],
      },
    });
    render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    expect(fake.callsOf('get_wallet_transactions')[0].args).toEqual({ userId: 'u1', velmId: 'v1', password: 'pw', limit: 20, offset: 0 });
    expect(screen.getByText('(23 transactions)')).toBeTruthy();
    fireEvent.click(button(/Transaction History/));
    expect(screen.getByText('Auto-refreshing')).toBeTruthy();
    // The last received first, five at a time.
    expect(shownTxids()).toEqual(['tx20', 'tx19', 'tx18', 'tx17', 'tx16']);
    for (const [left, rows] of [[15, 10], [10, 15], [5, 20]] as const) {
      fireEvent.click(button(`Show More (${left} remaining)`));
      expect(shownTxids()).toHaveLength(rows);
    }
    expect(screen.queryByRole('button', { name: /Show More/ })).toBeNull();
    fireEvent.click(button('Load More from Server'));
    await flush();
    expect(fake.callsOf('get_wallet_transactions')[1].args).toMatchObject({ limit: 20, offset: 20 });
    expect(useWalletStore.getState().wallets.v1.transactions).toHaveLength(23);
    // Appended entries show behind the shown rows, newest first; the server has no more.
    fireEvent.click(button('Show All'));
    expect(shownTxids()).toHaveLength(23);
    expect(shownTxids()[0]).toBe('tx23');
    expect(screen.queryByRole('button', { name: 'Load More from Server' })).toBeNull();

    // Not before 30 s; then the first page again, replacing what was held.
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    await flush();
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(3);
    expect(fake.callsOf('get_wallet_transactions')[2].args).toMatchObject({ offset: 0 });
    expect(useWalletStore.getState().wallets.v1.transactions).toHaveLength(20);

    // Collapsed: no more reloads, and five rows when opened again.
    fireEvent.click(button(/Transaction History/));
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(3);
    fireEvent.click(button(/Transaction History/));
    expect(shownTxids()).toHaveLength(5);
  });

  it('stays quiet once every entry is deeply confirmed, and serves a cached velm without a call', async () => {
    const fake = installFakeBridge({ replies: { get_wallet_transactions: page(range(1, 3), 3, false) } });
    const first = render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    fireEvent.click(button(/Transaction History/));
    expect(screen.queryByText('Auto-refreshing')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(90_000));
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(1);
    first.unmount();
    const second = render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(1);
    expect(screen.getByText('(3 transactions)')).toBeTruthy();
    // Once the tab drops the cache, a panel on screen keeps its rows; the next one reads afresh.
    act(() => useWalletStore.getState().invalidateCache('v1'));
    await flush();
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(1);
    expect(screen.getByText('(3 transactions)')).toBeTruthy();
    second.unmount();
    render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(2);
  });

  it.each([
    ['a refusal', { result: { success: false, error: 'Wallet locked' } }, 'Wallet locked'],
    ['a refusal without its reason', { result: { success: false } }, 'Failed to fetch transaction history'],
    ['a failed call', { error: 'Sidecar not ready' }, 'Failed to fetch transaction history'],
  ] as const)('shows %s in the panel and the store', async (_name, reply, text) => {
    installFakeBridge({ replies: { get_wallet_transactions: reply } });
    render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    fireEvent.click(button(/Transaction History/));
    expect(screen.getByText(text)).toBeTruthy();
    expect(useWalletStore.getState().wallets.v1.error).toBe(text);
    expect(screen.queryByText('No transactions yet')).toBeNull();
  });

  it('reads the first page again when the wallet changed, and drops the reply of a load begun before', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const fake = installFakeBridge({ handlers: { get_wallet_transactions: () => new Promise((r) => answers.push(r)) } });
    const reply = (entries: WalletTransaction[]) => ({ success: true, transactions: entries, total_count: entries.length, has_more: false });
    render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    await act(async () => answers[0](reply([tx(1, { confirmations: 2 }), tx(2), tx(3)])));
    fireEvent.click(button(/Transaction History/));
    expect(screen.getByText('(3 transactions)')).toBeTruthy();
    expect(screen.getByText('Auto-refreshing')).toBeTruthy();

    // The timer's reload is under way when an act changes the wallet: the act's read wins.
    await flush(30_000);
    expect(answers).toHaveLength(2);
    act(() => useWalletStore.getState().walletChanged('v1'));
    await flush();
    expect(answers).toHaveLength(3);
    await act(async () => answers[2](reply([tx(1, { confirmations: 2 }), tx(2), tx(3), tx(4, { is_confirmed: false, confirmations: 0 })])));
    await act(async () => answers[1](reply([tx(1, { confirmations: 2 }), tx(2), tx(3)])));
    expect(screen.getByText('(4 transactions)')).toBeTruthy();
    expect(shownTxids()[0]).toBe('tx04');
    // Another velm's change reads nothing here.
    act(() => useWalletStore.getState().walletChanged('v2'));
    await flush();
    expect(fake.callsOf('get_wallet_transactions')).toHaveLength(3);
  });

  it('tells an empty history, and warns on a count without entries', async () => {
    installFakeBridge({ replies: { get_wallet_transactions: page([], 3, false) } });
    render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    fireEvent.click(button(/Transaction History/));
    expect(screen.getByText('No transactions yet')).toBeTruthy();
    expect(console.warn).toHaveBeenCalledWith('Transaction count mismatch: total_count =', 3, 'but transactions array is empty');
  });
});

describe('history entries', () => {
  it.each([
    [{ is_confirmed: false, confirmations: 9 }, '⏳', 'Unconfirmed', '#ef4444', true],
    [{ is_confirmed: true, confirmations: 0 }, '⏳', 'Unconfirmed', '#ef4444', true],
    [{ is_confirmed: true, confirmations: 1 }, '🔄', '1 confirmation', '#f59e0b', false],
    [{ is_confirmed: true, confirmations: 2 }, '🔄', '2 confirmations', '#f59e0b', false],
    [{ is_confirmed: true, confirmations: 5 }, '⏱️', '5 confirmations', '#eab308', false],
    [{ is_confirmed: true, confirmations: 6 }, '✓', '6 confirmed', '#22c55e', false],
  ])('%j is badged %s %s', (entry, icon, label, color, pulsing) => {
    expect(confirmationBadge(entry)).toMatchObject({ icon, label, color, pulsing });
  });

  it.each([
    ['deposit', '📥', 'Received', '#22c55e'],
    ['withdrawal', '📤', 'Sent', '#ef4444'],
    ['velm_spend', '🤖', 'Velm Spend', '#f59e0b'],
    ['swap', '💱', 'Transaction', '#6b7280'],
    ['constructor', '💱', 'Transaction', '#6b7280'],
  ])('%s is shown as %s %s', (type, icon, label, color) => {
    expect(entryKind(type)).toEqual({ icon, label, color });
  });

  it('shows a payment out with its sign, grouped satoshis, party and fee', () => {
    render(
      <ul>
        <HistoryRow
          entry={tx(1, {
            tx_type: 'withdrawal',
            amount: -150_000_000,
            fee: 220,
            counterparty: 'bitcoincash:qrecipient0123456789abcdef',
            counterparty_velm_name: 'Orion',
            memo: 'rent',
            explorer_url: 'https://explorer.example/tx/tx01',
          })}
        />
      </ul>,
    );
    const amount = document.querySelector('.wallet-history-amount') as HTMLElement;
    expect(amount.textContent).toBe('-1.50000000 BCH');
    expect(amount.style.color).toBe('rgb(239, 68, 68)');
    expect(document.querySelector('.wallet-history-sats')?.textContent).toBe(`${(150_000_000).toLocaleString()} sats`);
    expect(document.querySelector('.wallet-history-party')?.textContent).toBe('To: Orion(bitcoincash:qrecipie...)');
    expect(screen.getByText('Fee: 220 sats')).toBeTruthy();
    expect(screen.getByText('"rent"')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'View on Explorer →' }).getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('shows an explorer address that is no web address as text, never as a link', () => {
    render(
      <ul>
        <HistoryRow entry={tx(1, { explorer_url: 'file:///etc/passwd' })} />
      </ul>,
    );
    expect(screen.queryByRole('link')).toBeNull();
    expect(screen.getByText('file:///etc/passwd')).toBeTruthy();
  });
});
