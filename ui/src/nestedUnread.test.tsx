// One member inside a money record that did not read, through the screens that show it: the
// wallet history's entries, the pending spends of the Wallets tab, the system state's wallet and
// stats. Each such member shows "unknown" and no number, and the rest of the record still shows.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SystemStateSectionView } from './memory/systemState/SystemStateSectionView';
import { useAuthStore } from './shell/AuthStore';
import { installFakeBridge } from './shell/fakeBridge';
import { useWalletStore } from './shell/WalletStore';
import { velm } from './test/fixtures';
import { WalletHistoryPanel } from './wallet/history/WalletHistoryPanel';
import { forgetApprovals } from './wallet/security/approval';
import { fakeApprovalMarks } from './wallet/security/fakeApprovalMarks';
import { WalletsTab } from './wallet/WalletsTab';

vi.mock('./wallet/WalletConnectProvider', () => ({
  useWalletConnect: () => ({
    getSessionForVelm: (key: string) => (key === 'owner-pub' ? { topic: 't1', address: 'bitcoincash:qowner0123456789abcdefgh' } : null),
    signTransactionWith: vi.fn(),
  }),
}));

const flush = () => act(() => vi.advanceTimersByTimeAsync(1));
const ABSENT = Symbol('absent');
/** A number that did not read, as the backend may send it: a text, an object, nothing, null. */
const NOT_NUMBERS: ReadonlyArray<[string, unknown]> = [
  ['a number as a text', '1500'],
  ['a word', 'lots'],
  ['an object', {}],
  ['absent', ABSENT],
  ['null', null],
];
/** Of these, the ones a screen cannot tell from "none given" for an optional member are left out where noted. */
const MISREAD: ReadonlyArray<[string, unknown]> = NOT_NUMBERS.filter(([, v]) => v !== ABSENT && v !== null);

function withMember(record: Record<string, unknown>, key: string, value: unknown): Record<string, unknown> {
  const out = { ...record };
  if (value === ABSENT) delete out[key];
  else out[key] = value;
  return out;
}

beforeEach(() => {
  vi.useFakeTimers();
  useWalletStore.setState({ wallets: {} });
  useAuthStore.getState().login('ada', '/d', 'pw');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  forgetApprovals();
});

describe('a history entry member that did not read', () => {
  const ENTRY = { txid: 'tx-1', tx_type: 'withdrawal', amount: -2500, fee: 220, memo: 'rent', is_confirmed: true, confirmations: 3 };

  async function showEntry(entry: Record<string, unknown>) {
    installFakeBridge({
      replies: { get_wallet_transactions: { result: { success: true, transactions: [entry], total_count: 1, has_more: false } } },
    });
    render(<WalletHistoryPanel velmId="v1" />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: /Transaction History/ }));
    const row = document.querySelector('[data-txid="tx-1"]');
    expect(row).not.toBeNull();
    // The rest of the record still shows.
    expect(row!.textContent).toContain('rent');
    expect(row!.querySelector('.wallet-history-txid')?.textContent).toBe('tx-1');
    return row!;
  }

  it.each(NOT_NUMBERS)('the amount (%s) is unknown, never 0', async (_, value) => {
    const row = await showEntry(withMember(ENTRY, 'amount', value));
    const amounts = row.querySelector('.wallet-history-amounts')!;
    expect(amounts.querySelector('.wallet-history-amount')?.textContent).toBe('Amount unknown');
    expect(amounts.querySelector('.wallet-history-sats')).toBeNull();
    expect(row.textContent).not.toMatch(/0\.0000|\b0 sats|NaN|undefined/);
    // The fee, which read, still shows.
    expect(amounts.textContent).toContain('Fee: 220 sats');
  });

  it.each(MISREAD)('the fee (%s) is unknown, never a number', async (_, value) => {
    const row = await showEntry(withMember(ENTRY, 'fee', value));
    expect(row.querySelector('.wallet-history-fee')?.textContent).toBe('Fee: unknown');
    expect(row.querySelector('.wallet-history-amount')?.textContent).toBe('-0.00002500 BCH');
  });

  it.each([
    ...NOT_NUMBERS.map(([name, v]) => [`confirmations ${name}`, withMember(ENTRY, 'confirmations', v)] as const),
    ['is_confirmed as a text', withMember(ENTRY, 'is_confirmed', 'yes')] as const,
    ['is_confirmed as a number', withMember(ENTRY, 'is_confirmed', 1)] as const,
  ])('%s: the depth is unknown, neither unconfirmed nor confirmed', async (_, entry) => {
    const row = await showEntry(entry);
    const badge = row.querySelector('[data-badge]')!;
    expect(badge.getAttribute('data-badge')).toBe('Confirmations unknown');
    expect(badge.textContent).not.toMatch(/\d|Unconfirmed/);
    expect(row.querySelector('.wallet-history-amount')?.textContent).toBe('-0.00002500 BCH');
  });
});

describe('a pending spend whose amount did not read', () => {
  const nova = velm('nova', { wallet_address: 'bitcoincash:pnova', wallet_owner_pubkey: 'owner-pub' });

  it.each(NOT_NUMBERS)('(%s) shows as unknown and cannot be approved; the rest still shows', async (_, value) => {
    const spend = withMember({ tx_id: 'sp-1', total_amount: 7000, outputs: [{ address: 'bitcoincash:qrecipient00000' }] }, 'total_amount', value);
    installFakeBridge({
      // The shell's record of approvals, empty: the spend would be offered but for its amount.
      handlers: fakeApprovalMarks().handlers,
      replies: {
        get_wallet_info: { result: { success: true, balance_sats: 10, owner_pubkey: 'owner-pub', velm_pubkey: 'velm-pub', pending_transactions: [spend] } },
      },
    });
    render(<WalletsTab velms={[nova]} selectedVelmIds={['nova']} onSelectVelm={() => undefined} />);
    await flush();
    const row = document.querySelector('[data-tx-id="sp-1"]');
    expect(row).not.toBeNull();
    const amount = row!.querySelector('.wallets-pending-amount')!.textContent!;
    expect(amount).toMatch(/^unknown BCH → bitcoincash:qre\.\.\./);
    expect(amount).not.toMatch(/\d\.\d|NaN/);
    expect((screen.getByRole('button', { name: '📱 Approve' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the system state of a wallet and its costs', () => {
  const show = (type: string, data: unknown) => render(<SystemStateSectionView selection={{ type, data, title: 't', icon: 'i' }} userId="ada" />);

  it.each(NOT_NUMBERS)("a recent transaction's amount (%s) is unknown; the balance and the others still show", (_, value) => {
    const tx = withMember({ type: 'sent', amount_sats: 5000 }, 'amount_sats', value);
    show('financial', { balance_sats: 150_000_000, p2sh_address: 'bitcoincash:pz', recent_transactions: [tx, { type: 'received', amount_sats: 20_000 }] });
    const items = [...document.querySelectorAll('.tx-list li')].map((li) => li.textContent);
    expect(items).toEqual(['↑ Sent -unknown', '↓ Received +0.0002 BCH']);
    expect(screen.getByText('1.5 BCH')).toBeTruthy();
  });

  it.each(MISREAD)('the total cost (%s) is unknown, never a dollar figure', (_, value) => {
    show('stats', withMember({ total_cost: 1.25, total_tokens: 1200, total_anchors: 4 }, 'total_cost', value));
    const field = screen.getByText('Total Cost').parentElement!;
    expect(field.textContent).toBe('Total Costunknown');
    expect(screen.getByText('1,200')).toBeTruthy();
  });
});

describe("the system state of a velm's chain", () => {
  it.each(MISREAD)('a block count (%s) is unknown, never 0; the other counts still show', (_, value) => {
    render(
      <SystemStateSectionView
        selection={{ type: 'chain', data: withMember({ total_blocks: 1200, permanent_blocks: 40, session_blocks: 3, last_anchor_block: 38 }, 'total_blocks', value), title: 't', icon: 'i' }}
        userId="ada"
      />,
    );
    expect([...document.querySelectorAll('.tile-value')].map((e) => e.textContent)).toEqual(['unknown', '40', '3']);
    expect(screen.getByText('#38')).toBeTruthy();
  });
});

describe("the system state of a velm's skills", () => {
  it.each(MISREAD)('a total (%s) is unknown, never 0', (_, value) => {
    render(
      <SystemStateSectionView
        selection={{ type: 'skills', data: { totals: withMember({ total_xp: 1200, unlocked_skills: 7, categories: 3 }, 'total_xp', value), categories: {} }, title: 't', icon: 'i' }}
        userId="ada"
      />,
    );
    expect(document.querySelector('.skills-totals')!.textContent).toBe('Total XP: unknown Unlocked: 7 Categories: 3');
  });
});
