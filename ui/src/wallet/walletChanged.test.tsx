// A wallet act read back: the dashboard's total, a card, the Wallets tab and its history on one page against
// a fake backend that keeps the wallet's account. After a send, an approval, a rejection or a sweep
// each of them shows the wallet as it now is, without ↻ or Refresh, and Sweep All takes the wallet.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import type { WalletTransaction } from '../shell/generated/commands';
import { useWalletStore } from '../shell/WalletStore';
import { velm } from '../test/fixtures';
import { CardWallet } from './balance/CardWallet';
import { DashboardBalance } from './balance/DashboardBalance';
import { forgetApprovals } from './security/approval';
import { fakeApprovalMarks } from './security/fakeApprovalMarks';
import { WalletsTab } from './WalletsTab';

const sign = vi.fn(async (_topic: string, _tx: string) => ({ signedTransaction: 'hex', signedTransactionHash: 'f'.repeat(64) }));
vi.mock('./WalletConnectProvider', () => ({
  useWalletConnect: () => ({
    getSessionForVelm: (key: string) => (key === 'owner-pub' ? { topic: 't1', address: 'bitcoincash:qowner0123456789abcdefgh' } : null),
    signTransactionWith: sign,
  }),
}));

const nova = velm('nova', { wallet_address: 'bitcoincash:pnova', wallet_owner_pubkey: 'owner-pub' });
const SPEND = { tx_id: 'sp-1', total_amount: 7_000, outputs: [{ address: 'bitcoincash:qshop000000000000' }], memo: 'Tea' };
const entry = (txid: string, tx_type: string, amount: number): WalletTransaction => ({ txid, tx_type, amount, is_confirmed: true, confirmations: 10 });

/** The wallet as the backend keeps it: each act changes it as a backend would. */
function wallet() {
  const w = { balance: 100_000_000, history: [entry('d1', 'deposit', 100_000_000)], pending: [SPEND] as (typeof SPEND)[] };
  const fake = installFakeBridge({
    handlers: {
      ...fakeApprovalMarks().handlers,
      get_wallet_info: () => ({ success: true, balance_sats: w.balance, owner_pubkey: 'owner-pub', velm_pubkey: 'velm-pub', pending_transactions: w.pending }),
      get_wallet_transactions: () => ({ success: true, transactions: w.history, total_count: w.history.length, has_more: false }),
      prepare_owner_withdraw_wc: () => ({ success: true, wc_transaction: '{"transaction":{}}' }),
      prepare_approve_tx_wc: () => ({ success: true, wc_transaction: '{"transaction":{}}' }),
      record_wallet_broadcast: (args) => {
        const amount = args.amount as number;
        w.balance -= amount;
        w.history = [...w.history, entry(args.txid as string, 'withdrawal', -amount)];
        w.pending = w.pending.filter((s) => s.total_amount !== amount);
        return { success: true };
      },
      reject_wallet_transaction: (args) => {
        w.pending = w.pending.filter((s) => s.tx_id !== args.txId);
        return { success: true };
      },
      sweep_velm_wallet: () => {
        const swept = w.balance;
        w.balance = 0;
        w.history = [...w.history, entry('sw1', 'withdrawal', -swept)];
        return { success: true, swept_sats: swept };
      },
    },
    fallback: { result: { success: true } },
  });
  return { w, fake };
}

const flush = (ms = 1) => act(() => vi.advanceTimersByTimeAsync(ms));
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const total = () => document.querySelector('[data-field="total-balance"]')?.textContent ?? null;
const tabBalance = () => document.querySelector('.wallets-balance-bch')?.textContent ?? null;
const cardBalance = () => document.querySelector('.velm-card-wallet-balance')?.textContent ?? null;
const historyCount = () => document.querySelector('.wallet-history-count')?.textContent?.trim() ?? null;
const sweepAll = () => screen.getByText('↓ Sweep All').closest('button')!;

async function send() {
  fireEvent.click(button(/Send/));
  fireEvent.change(screen.getByPlaceholderText('bitcoincash:q...'), { target: { value: 'bitcoincash:qdest' } });
  fireEvent.change(screen.getByPlaceholderText('0.00000000'), { target: { value: '0.29' } });
  fireEvent.click(button('📤 Sign with Wallet'));
}
async function sweepFromCard() {
  fireEvent.click(button('↓ Sweep Funds'));
  fireEvent.change(document.querySelector<HTMLInputElement>('.velm-card-sweep input')!, { target: { value: 'bitcoincash:qdest' } });
  fireEvent.click(button('Confirm Sweep'));
}
async function sweepEverything() {
  fireEvent.click(sweepAll());
  const field = document.querySelector<HTMLInputElement>('.dashboard-sweep input')!;
  fireEvent.change(field, { target: { value: 'bitcoincash:qdest' } });
  fireEvent.click(button('Sweep all balances to this address'));
}

beforeEach(() => {
  vi.useFakeTimers();
  useWalletStore.setState({ wallets: {} });
  useAuthStore.getState().login('ada', '/d', 'pw');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  sign.mockClear();
  forgetApprovals();
});

describe('after a wallet act', () => {
  it.each([
    // act, what it does, the balance after it, the history count after it, the balance known throughout
    ['a send', send, '0.71000000', '(2 transactions)', false],
    ['an approval', async () => fireEvent.click(button('📱 Approve')), '0.99993000', '(2 transactions)', false],
    ['a rejection', async () => fireEvent.click(button('Reject')), '1.00000000', '(1 transactions)', true],
    ['Sweep All', sweepEverything, '0.00000000', '(2 transactions)', true],
    ['a sweep from the card', sweepFromCard, '0.00000000', '(2 transactions)', true],
  ] as const)('%s: the total, the card, the Wallets tab and the history show the new state without ↻ or Refresh', async (_name, act_, after, count, known) => {
    const { w, fake } = wallet();
    render(
      <>
        <DashboardBalance velms={[nova]} userId="ada" password="pw" />
        <CardWallet velm={nova} shown userId="ada" password="pw" />
        <WalletsTab velms={[nova]} selectedVelmIds={['nova']} onSelectVelm={() => undefined} />
      </>,
    );
    await flush();
    expect(total()).toBe('1.00000000 BCH');
    expect(historyCount()).toBe('(1 transactions)');
    const pages = fake.callsOf('get_wallet_transactions').length;
    const seen: (string | null)[] = [];
    const note = () => seen[seen.length - 1] !== total() && seen.push(total());
    const watch = new MutationObserver(note);
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });

    await act_();
    // Well before the Wallets tab's own reload after a send (2 s) and its 30 s timer.
    for (let i = 0; i < 10; i++) await flush(10);
    note();
    watch.disconnect();

    expect(total()).toBe(`${after} BCH`);
    expect(useWalletStore.getState().wallets.nova?.balance).toBe(w.balance);
    expect(tabBalance()).toContain(after);
    expect(cardBalance()).toBe(`${after} BCH`);
    expect(historyCount()).toBe(count);
    expect(fake.callsOf('get_wallet_transactions').length).toBeGreaterThan(pages);
    expect(seen.filter((t) => t === 'Not known yet' || t === 'Read failed')).toEqual([]);
    // A balance the act left known is never shown as being read.
    if (known) expect(seen.filter((t) => t === '...')).toEqual([]);
    // A wallet that holds money is not left out of Sweep All (its form is open after Sweep All).
    if (w.balance > 0) expect(sweepAll().disabled).toBe(false);
  });
});

describe('the total while a wallet is read again', () => {
  /** The dashboard alone, each get_wallet_info answered by hand. */
  function dashboard() {
    const answers: ((v: unknown) => void)[] = [];
    const fake: FakeBridge = installFakeBridge({
      handlers: { get_wallet_info: () => new Promise((r) => answers.push(r)) },
      fallback: { result: { success: true } },
    });
    render(<DashboardBalance velms={[nova]} userId="ada" password="pw" />);
    return { fake, answers };
  }

  it('drops a reply begun before a change, never reads the wallet twice at once, and then reads it again', async () => {
    const { fake, answers } = dashboard();
    await flush();
    expect(answers).toHaveLength(1);
    await act(async () => answers[0]({ success: true, balance_sats: 5_000 }));
    expect(total()).toBe('0.00005000 BCH');

    act(() => useWalletStore.getState().walletChanged('nova'));
    await flush();
    expect(total()).toBe('...');
    expect(answers).toHaveLength(2);
    // A second change while that read runs starts no second call ...
    act(() => useWalletStore.getState().walletChanged('nova'));
    fireEvent.click(screen.getByTitle('Refresh all balances'));
    await flush();
    expect(fake.callsOf('get_wallet_info')).toHaveLength(2);
    // ... and makes its reply stale: it is dropped, and the wallet is read once more.
    await act(async () => answers[1]({ success: true, balance_sats: 4_000 }));
    expect(total()).toBe('...');
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBeNull();
    expect(answers).toHaveLength(3);
    await act(async () => answers[2]({ success: true, balance_sats: 3_000 }));
    expect(total()).toBe('0.00003000 BCH');
    await flush(60_000);
    expect(fake.callsOf('get_wallet_info')).toHaveLength(3);
  });

  it.each([
    ['a refused call', () => Promise.reject('Sidecar not ready'), 'Nova: Sidecar not ready'],
    ['success false', () => ({ success: false, error: 'Electrum server unreachable' }), 'Nova: Electrum server unreachable'],
  ])('a read after a change that ends in %s says the read failed, and the next change reads it again', async (_name, reply, why) => {
    const { answers } = dashboard();
    await flush();
    await act(async () => answers[0]({ success: true, balance_sats: 5_000 }));
    act(() => useWalletStore.getState().walletChanged('nova'));
    await flush();
    await act(async () => answers[1](reply()));
    expect(total()).toBe('Read failed');
    expect(document.querySelector<HTMLElement>('[data-field="total-balance"]')!.title).toBe('Balance could not be read: Nova. Press ↻ to try again.');
    expect(document.querySelector('[data-field="balance-errors"]')?.textContent).toBe(`Balance not loaded: ${why}`);
    // It stays told as failed (not read again by itself) until the wallet changes again or ↻.
    await flush(60_000);
    expect(answers).toHaveLength(2);
    act(() => useWalletStore.getState().walletChanged('nova'));
    await flush();
    expect(total()).toBe('...');
    await act(async () => answers[2]({ success: true, balance_sats: 1_000 }));
    expect(total()).toBe('0.00001000 BCH');
    expect(document.querySelector('[data-field="balance-errors"]')).toBeNull();
  });
});
