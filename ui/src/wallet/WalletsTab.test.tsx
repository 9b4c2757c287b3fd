// The Wallets tab against the fake bridge and a scripted owner's session: what it shows for no
// velm and no wallet, the loads (full for a new velm, quiet every 30 s), the owner's withdrawal with
// each of its endings, and the pending box.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { useWalletStore } from '../shell/WalletStore';
import { velm } from '../test/fixtures';
import { BroadcastFailure } from './broadcastFailure';
import { resetRegisteredStores } from '../shell/storeRegistry';
import { forgetApprovals } from './security/approval';
import { fakeApprovalMarks, type FakeMarks } from './security/fakeApprovalMarks';
import { ELSEWHERE_TEXT, maybeSentText, STOPPED_TEXT } from './security/approvalMarks';
import { useUnfinishedBroadcasts } from './unfinishedBroadcasts';
import { WalletsTab } from './WalletsTab';

const sign = vi.fn(async (_topic: string, _tx: string) => ({ signedTransaction: 'hex', signedTransactionHash: 'f'.repeat(64) }));
let sessionKey = 'owner-pub';
vi.mock('./WalletConnectProvider', () => ({
  useWalletConnect: () => ({
    getSessionForVelm: (key: string) => (key && key === sessionKey ? { topic: 't1', address: 'bitcoincash:qowner0123456789abcdefgh' } : null),
    signTransactionWith: sign,
  }),
}));

const nova = velm('nova', { wallet_address: 'bitcoincash:pnova', wallet_owner_pubkey: 'owner-pub' });
const orion = velm('orion', { wallet_address: 'bitcoincash:porion' });
const info = (balance: number, extra: object = {}) => ({
  result: { success: true, balance_sats: balance, owner_pubkey: 'owner-pub', velm_pubkey: 'velm-pub', pending_transactions: [], ...extra },
});
const PREPARED = { result: { success: true, wc_transaction: '{"transaction":{}}' } };

const flush = () => act(() => vi.advanceTimersByTimeAsync(1));
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const field = (selector: string) => document.querySelector(`[data-field="${selector}"]`)?.textContent ?? null;

function show(config: FakeBridgeConfig, velms = [nova, orion], selected = ['nova']) {
  const fake = installFakeBridge({
    ...config,
    handlers: { ...marks.handlers, ...config.handlers },
    replies: { get_wallet_info: info(123_456_789), ...config.replies },
  });
  const view = render(<WalletsTab velms={velms} selectedVelmIds={selected} onSelectVelm={() => undefined} />);
  return { fake, view };
}

async function typeSend(recipient: string, amount: string) {
  fireEvent.change(screen.getByPlaceholderText('bitcoincash:q...'), { target: { value: recipient } });
  fireEvent.change(screen.getByPlaceholderText('0.00000000'), { target: { value: amount } });
  fireEvent.click(button('📤 Sign with Wallet'));
  await flush();
}

let marks: FakeMarks;
beforeEach(() => {
  marks = fakeApprovalMarks();
  vi.useFakeTimers();
  sessionKey = 'owner-pub';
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

describe('Wallets tab', () => {
  it('asks for a velm, and calls nothing for a velm without a wallet', async () => {
    const { fake, view } = show({}, [nova], []);
    expect(screen.getByText('No Velm Selected')).toBeTruthy();
    view.rerender(<WalletsTab velms={[velm('lyra')]} selectedVelmIds={['lyra']} onSelectVelm={() => undefined} />);
    await flush();
    expect(screen.getByText('No Wallet Configured')).toBeTruthy();
    expect(screen.getByText(/Lyra does not have a wallet configured/)).toBeTruthy();
    expect(fake.calls).toHaveLength(0);
  });

  it('loads the shown velm, refreshes quietly every 30 s and never shows another velm’s figures', async () => {
    const { fake, view } = show({
      replies: {
        get_wallet_info: [info(123_456_789), { result: { success: false, error: 'Electrum timeout' } }, info(5)],
      },
    });
    expect(field('balance')).toBe('Loading...');
    await flush();
    expect(field('balance')).toContain('1.23456789');
    expect(fake.callsOf('get_wallet_info')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'pw' });
    // A refused quiet reload is told and the figures stay.
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(field('balance')).toContain('1.23456789');
    expect(field('balance')).toContain('Electrum timeout');
    // Another velm: a full load, "Loading..." until its own reply.
    fake.setReply('get_wallet_info', { result: { success: false, error: 'Wallet file missing' }, delayMs: 1000 });
    view.rerender(<WalletsTab velms={[nova, orion]} selectedVelmIds={['orion']} onSelectVelm={() => undefined} />);
    await flush();
    expect(field('balance')).toBe('Loading...');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(field('balance')).toBe('Wallet file missing');
    expect(fake.callsOf('get_wallet_info').at(-1)?.args).toMatchObject({ velmId: 'orion' });
  });

  it('withdraws: prepared, signed, recorded, the form emptied, the wallet and its history read again at once and 2 s later', async () => {
    const { fake } = show({ replies: { prepare_owner_withdraw_wc: PREPARED, record_wallet_broadcast: { result: { success: true } } } });
    await flush();
    useWalletStore.getState().setBalance('nova', 1);
    const before = { infos: fake.callsOf('get_wallet_info').length, pages: fake.callsOf('get_wallet_transactions').length };
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '0.29');
    expect(fake.callsOf('prepare_owner_withdraw_wc')[0].args).toEqual({
      userId: 'ada', velmId: 'nova', toAddress: 'bitcoincash:qdest', amount: 29_000_000,
      ownerAddress: 'bitcoincash:qowner0123456789abcdefgh', password: 'pw',
    });
    expect(sign).toHaveBeenCalledWith('t1', '{"transaction":{}}', expect.any(Function));
    expect(fake.callsOf('record_wallet_broadcast')[0].args).toEqual({
      userId: 'ada', velmId: 'nova', txid: 'f'.repeat(64), toAddress: 'bitcoincash:qdest', amount: 29_000_000,
      memo: 'WalletConnect withdrawal', password: 'pw',
    });
    expect(field('send-success')).toBe(`Transaction sent via WalletConnect! TXID: ${'f'.repeat(64)}`);
    expect((screen.getByPlaceholderText('bitcoincash:q...') as HTMLInputElement).value).toBe('');
    // The stored balance went at the broadcast; the wallet and its history were read again.
    expect(useWalletStore.getState().wallets.nova?.balance ?? null).toBeNull();
    expect(fake.callsOf('get_wallet_info').length).toBeGreaterThan(before.infos);
    expect(fake.callsOf('get_wallet_transactions').length).toBeGreaterThan(before.pages);
    const loads = fake.callsOf('get_wallet_info').length;
    await act(() => vi.advanceTimersByTimeAsync(1_900));
    expect(fake.callsOf('get_wallet_info')).toHaveLength(loads);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(fake.callsOf('get_wallet_info')).toHaveLength(loads + 1);
    expect(field('balance')).toContain('1.23456789');
  });

  it.each([
    ['an amount below one satoshi', {}, '0.000000001', 'Invalid amount', 0],
    ['a refused preparation', { prepare_owner_withdraw_wc: { result: { success: false, error: 'Insufficient funds' } } }, '1', 'Insufficient funds', 0],
    ['a preparation without a transaction', { prepare_owner_withdraw_wc: { result: { success: true } } }, '1', 'Failed to prepare WC transaction', 0],
    ['a failed command', { prepare_owner_withdraw_wc: { error: 'velm_id contains invalid characters' } }, '1', 'WalletConnect transaction failed', 0],
  ] as const)('ends %s with its text', async (_name, replies, amount, text, signs) => {
    const { fake } = show({ replies });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', amount);
    expect(field('send-error')).toBe(text);
    expect(sign).toHaveBeenCalledTimes(signs);
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(0);
    expect((screen.getByPlaceholderText('0.00000000') as HTMLInputElement).value).toBe(amount);
  });

  it.each([
    ['0.5abc', 'Invalid amount', true],
    ['1,5', 'Invalid amount', true],
    ['-1', 'Invalid amount', true],
    ['0.', null, false],
    ['1e', null, false],
    ['2 BC', null, false],
    ['0.5', null, false],
  ] as const)('takes the amount %j as typed: problem %j, Sign disabled %s', async (amount, problem, disabled) => {
    const { fake } = show({ replies: { prepare_owner_withdraw_wc: PREPARED } });
    await flush();
    fireEvent.click(button(/Send/));
    fireEvent.change(screen.getByPlaceholderText('bitcoincash:q...'), { target: { value: 'bitcoincash:qdest' } });
    fireEvent.change(screen.getByPlaceholderText('0.00000000'), { target: { value: amount } });
    expect(field('amount-error')).toBe(problem);
    expect((button('📤 Sign with Wallet') as HTMLButtonElement).disabled).toBe(disabled);
    expect(fake.callsOf('prepare_owner_withdraw_wc')).toHaveLength(0);
  });

  it('tells a send left mid-signature when its view comes back: under way, then sent with its txid', async () => {
    let signed: (v: { signedTransaction: string; signedTransactionHash: string }) => void = () => undefined;
    sign.mockImplementationOnce(() => new Promise((ok) => (signed = ok)));
    const { fake, view } = show({ replies: { prepare_owner_withdraw_wc: PREPARED, record_wallet_broadcast: { result: { success: true } } } });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '0.5');
    const pick = (id: string) => view.rerender(<WalletsTab velms={[nova, orion]} selectedVelmIds={[id]} onSelectVelm={() => undefined} />);
    // Another velm while the wallet is asked to sign, and back: told under way, no second send offered.
    pick('orion');
    await flush();
    pick('nova');
    await flush();
    expect(field('send-note')).toBe("Sending: waiting for your wallet's signature...");
    pick('orion');
    await flush();
    await act(async () => signed({ signedTransaction: 'hex', signedTransactionHash: 'a'.repeat(64) }));
    await flush();
    pick('nova');
    await flush();
    expect(field('send-note')).toBe(`Transaction sent via WalletConnect! TXID: ${'a'.repeat(64)}`);
    fireEvent.click(button(/Send/));
    expect(field('send-success')).toBe(`Transaction sent via WalletConnect! TXID: ${'a'.repeat(64)}`);
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(1);
    expect(fake.callsOf('prepare_owner_withdraw_wc')).toHaveLength(1);
  });

  it('a new attempt takes away the last send\'s success text', async () => {
    show({
      replies: {
        prepare_owner_withdraw_wc: [PREPARED, { result: { success: false, error: 'Insufficient funds' } }],
        record_wallet_broadcast: { result: { success: true } },
      },
    });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '0.29');
    expect(field('send-success')).toBe(`Transaction sent via WalletConnect! TXID: ${'f'.repeat(64)}`);
    await typeSend('bitcoincash:qdest', '0');
    expect(field('send-error')).toBe('Invalid amount');
    expect(field('send-success')).toBeNull();
    await typeSend('bitcoincash:qdest', '5');
    expect(field('send-error')).toBe('Insufficient funds');
    expect(field('send-success')).toBeNull();
  });

  it('brings an opened section into view, and only when it opens', async () => {
    const into = vi.fn();
    Element.prototype.scrollIntoView = into;
    try {
      show({});
      await flush();
      expect(into).not.toHaveBeenCalled();
      fireEvent.click(button(/Send/));
      expect(into.mock.contexts).toEqual([document.querySelector('[data-section="send"]')]);
      expect(into).toHaveBeenLastCalledWith({ block: 'nearest' });
      fireEvent.click(button(/Send/));
      expect(into).toHaveBeenCalledTimes(1);
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it('tells a wallet that declined', async () => {
    sign.mockRejectedValueOnce(new Error('User rejected the request.'));
    show({ replies: { prepare_owner_withdraw_wc: PREPARED } });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '2 BCH');
    expect(field('send-error')).toBe('Transaction rejected by wallet');
  });

  it('Enter in the amount field sends as "Sign with Wallet" does, and only with both fields filled', async () => {
    const { fake } = show({ replies: { prepare_owner_withdraw_wc: PREPARED } });
    await flush();
    fireEvent.click(button(/Send/));
    const amount = screen.getByPlaceholderText('0.00000000');
    fireEvent.change(amount, { target: { value: '0.29' } });
    fireEvent.keyDown(amount, { key: 'Enter' });
    await flush();
    expect(fake.callsOf('prepare_owner_withdraw_wc')).toHaveLength(0);
    fireEvent.change(screen.getByPlaceholderText('bitcoincash:q...'), { target: { value: 'bitcoincash:qdest' } });
    fireEvent.keyDown(amount, { key: 'Enter' });
    await flush();
    expect(fake.callsOf('prepare_owner_withdraw_wc')[0].args).toMatchObject({ toAddress: 'bitcoincash:qdest', amount: 29_000_000 });
  });

  it('shows a send whose record fails as sent, offers no second send, and retries only the record', async () => {
    const { fake } = show({
      replies: {
        prepare_owner_withdraw_wc: PREPARED,
        record_wallet_broadcast: [{ error: 'Sidecar process terminated' }, { result: { success: false, error: 'History locked' } }, { result: { success: true } }],
      },
    });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '0.5');
    expect(field('send-success')).toBe(`Transaction sent via WalletConnect! TXID: ${'f'.repeat(64)}`);
    expect(field('send-error')).toBeNull();
    expect(field('record-warning')).toContain('Sidecar process terminated');
    // The backend ended while it recorded: the entry may have been written.
    expect(field('record-warning')).toContain(
      "Recording it in the wallet history may have been carried out: the companion backend stopped before it answered. Look at the wallet's history before trying again.",
    );
    expect(document.querySelector('[data-field="record-warning"] details pre')?.textContent).toBe('Sidecar process terminated');
    // The form is empty: the send button cannot pay a second time.
    expect((button('📤 Sign with Wallet') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button('📤 Sign with Wallet'));
    await flush();
    expect(fake.callsOf('prepare_owner_withdraw_wc')).toHaveLength(1);
    // A refusal of the record is told too; the next try records it.
    fireEvent.click(button('Retry Recording'));
    await flush();
    expect(field('record-warning')).toContain('Recording it in the wallet history failed: History locked.');
    expect(field('record-warning')).not.toContain('may have been carried out');
    fireEvent.click(button('Retry Recording'));
    await flush();
    expect(field('record-warning')).toBeNull();
    const records = fake.callsOf('record_wallet_broadcast');
    expect(records).toHaveLength(3);
    for (const r of records) expect(r.args).toMatchObject({ txid: 'f'.repeat(64), amount: 50_000_000, toAddress: 'bitcoincash:qdest' });
    expect(fake.callsOf('prepare_owner_withdraw_wc')).toHaveLength(1);
    expect(sign).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['reached no server: the money has not left, the form stays', 'not-handed-over', 'Timeout connecting to wss://e.example',
      /^Transaction signed but broadcast failed: no broadcast server could be reached/, 'the money has not left the wallet', '0.5'],
    ['handed over without an answer: it may have gone, the form empties', 'no-answer', 'No answer from wss://e.example within 15 s after it was handed the transaction',
      /^The transaction may have been sent: a server was handed it and gave no answer/, `block explorer for txid ${'9'.repeat(64)}`, ''],
    ['refused with the reason: never "no money left"', 'refused', 'txn-mempool-conflict',
      /^Transaction signed but broadcast failed: the server refused it \(txn-mempool-conflict\)/, `block explorer for txid ${'9'.repeat(64)}`, '0.5'],
  ] as const)('tells a broadcast that no server took in one plain sentence, the signed hex only under Details: %s', async (_name, outcome, reason, plain, told, left) => {
    const hex = 'cd'.repeat(200);
    const diagnostics = `Broadcast error: ${reason}\n\nTransaction validation:\nOut0: OK\n\nFull signed tx hex (200 bytes):\n${hex}`;
    sign.mockRejectedValueOnce(new BroadcastFailure(reason, diagnostics, outcome, '9'.repeat(64)));
    const { fake } = show({ replies: { prepare_owner_withdraw_wc: PREPARED } });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '0.5');
    const sentence = field('send-error') ?? '';
    expect(sentence).toMatch(plain);
    expect(sentence).toContain(told);
    expect(/not left/.test(sentence)).toBe(outcome === 'not-handed-over');
    expect(sentence).not.toContain(hex.slice(0, 16));
    const folded = document.querySelector('[data-section="send"] details');
    expect(folded?.hasAttribute('open')).toBe(false);
    expect(folded?.querySelector('pre')?.textContent).toContain(hex);
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(0);
    expect((screen.getByPlaceholderText('0.00000000') as HTMLInputElement).value).toBe(left);
  });

  it.each([
    ['a long reason is cut at a word, the whole under Details', 'The wallet service could not compare the signed transaction with the prepared one',
      'The wallet service could not compare the signed transaction…'],
    ['a short reason is shown whole', 'Wallet session expired', 'Wallet session expired'],
  ])('a failed approval in the pending box: %s', async (_, reason, line) => {
    sign.mockRejectedValueOnce(new Error(reason));
    show({ replies: { get_wallet_info: info(10, { pending_transactions: [{ tx_id: 'sp-9', total_amount: 7000, outputs: [] }] }), prepare_approve_tx_wc: PREPARED } });
    await flush();
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(field('pending-error')).toBe(line);
    const folded = document.querySelector('[data-field="pending-error"]')?.parentElement?.querySelector('details pre')?.textContent ?? null;
    expect(folded).toBe(line === reason ? null : reason);
  });

  it('an approval whose record was lost says it was sent and that the record may have been written', async () => {
    const spend = { tx_id: 'sp-1', total_amount: 7000, outputs: [] };
    show({
      replies: {
        get_wallet_info: info(10, { pending_transactions: [spend] }),
        prepare_approve_tx_wc: PREPARED,
        record_wallet_broadcast: { error: 'Sidecar process terminated' },
      },
    });
    await flush();
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(field('record-warning')).toContain(`The approved spend ${'f'.repeat(16)}... is on the network; it is not approved again.`);
    expect(field('record-warning')).toContain(
      "Recording it in the wallet history may have been carried out: the companion backend stopped before it answered. Look at the wallet's history before trying again.",
    );
    expect(document.querySelector('[data-field="record-warning"] details pre')?.textContent).toBe('Sidecar process terminated');
    expect(button('Retry Recording')).toBeTruthy();
    expect(field('pending-done')).toBeNull();
  });

  it.each([
    ['with its reason', { success: false, error: 'no funds here' }, 'Recording it in the wallet history failed: no funds here.'],
    ['without a reason', { success: false }, 'Recording it in the wallet history failed: the backend refused it and gave no reason.'],
  ])('an approval whose record is refused %s tells it, offers Retry Recording, and never offers the spend again, also in a later run', async (_name, refusal, told) => {
    const spend = { tx_id: 'sp-1', total_amount: 7000, outputs: [{ address: 'bitcoincash:qdest' }], memo: 'Coffee' };
    const { fake, view } = show({
      replies: {
        get_wallet_info: info(10, { pending_transactions: [spend] }),
        prepare_approve_tx_wc: PREPARED,
        record_wallet_broadcast: [{ result: refusal }, { result: { success: true } }],
      },
    });
    await flush();
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(field('record-warning')).toContain(told);
    expect(field('record-warning')).not.toContain('may have been carried out');
    expect(field('pending-done')).toBeNull();
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    // The spend is kept to be recorded, with what its record needs (no password).
    const kept = useUnfinishedBroadcasts.getState().records;
    expect(kept).toEqual([
      { kind: 'spend', userId: 'ada', velmId: 'nova', name: 'Nova', txid: 'f'.repeat(64), toAddress: 'bitcoincash:qdest', amount: 7000, memo: 'Coffee', approvedTxId: 'sp-1' },
    ]);
    expect(JSON.stringify(kept)).not.toContain('pw');

    // A later run: this run's memory is gone, the page's records are read again; the backend still lists the spend.
    view.unmount();
    forgetApprovals();
    marks.laterRun();
    resetRegisteredStores();
    useAuthStore.getState().login('ada', '/d', 'pw');
    render(<WalletsTab velms={[nova, orion]} selectedVelmIds={['nova']} onSelectVelm={() => undefined} />);
    await flush();
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    expect(field('record-warning')).toContain("It is not yet entered in the wallet's history.");
    fireEvent.click(button('Retry Recording'));
    await flush();
    expect(field('record-warning')).toBeNull();
    expect(useUnfinishedBroadcasts.getState().records).toEqual([]);
    const records = fake.callsOf('record_wallet_broadcast');
    expect(records).toHaveLength(2);
    for (const r of records) expect(r.args).toMatchObject({ txid: 'f'.repeat(64), amount: 7000, toAddress: 'bitcoincash:qdest', memo: 'Coffee', password: 'pw' });
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(1);
    expect(sign).toHaveBeenCalledTimes(1);
  });

  it('keeps every send whose record failed offered until it is recorded or dismissed, not only the last', async () => {
    const hash = (c: string) => ({ signedTransaction: 'hex', signedTransactionHash: c.repeat(64) });
    sign.mockResolvedValueOnce(hash('a')).mockResolvedValueOnce(hash('b')).mockResolvedValueOnce(hash('c'));
    const { fake } = show({
      replies: {
        prepare_owner_withdraw_wc: PREPARED,
        record_wallet_broadcast: [
          { result: { success: false, error: 'History locked' } },
          { result: { success: false } },
          { result: { success: true } },
          { result: { success: true } },
        ],
      },
    });
    await flush();
    fireEvent.click(button(/Send/));
    await typeSend('bitcoincash:qdest', '0.1');
    await typeSend('bitcoincash:qdest', '0.2');
    const warnings = () => [...document.querySelectorAll('[data-field="record-warning"]')].map((e) => e.getAttribute('data-txid'));
    expect(warnings()).toEqual(['a'.repeat(64), 'b'.repeat(64)]);
    // A third send that records fine leaves both offered.
    await typeSend('bitcoincash:qdest', '0.3');
    expect(warnings()).toEqual(['a'.repeat(64), 'b'.repeat(64)]);
    expect(document.querySelector(`[data-txid="${'a'.repeat(64)}"]`)?.textContent).toContain('History locked');
    // The second is recorded on its retry, the first given up after a warning.
    fireEvent.click(within(document.querySelector(`[data-txid="${'b'.repeat(64)}"]`) as HTMLElement).getByRole('button', { name: 'Retry Recording' }));
    await flush();
    expect(warnings()).toEqual(['a'.repeat(64)]);
    fireEvent.click(button('Dismiss'));
    // Asked first, with what stays and what goes; kept when the answer is to keep it.
    expect(field('dismiss-warning')).toContain(`The transaction ${'a'.repeat(64)} is on the network and stays there.`);
    expect(field('dismiss-warning')).toContain('Dismissing removes only the reminder to record it');
    expect(field('dismiss-warning')).not.toContain('approval');
    fireEvent.click(button('Keep offering it'));
    expect(field('dismiss-warning')).toBeNull();
    expect(warnings()).toEqual(['a'.repeat(64)]);
    fireEvent.click(button('Dismiss'));
    fireEvent.click(button('Stop offering it'));
    await flush();
    expect(warnings()).toEqual([]);
    expect(fake.callsOf('record_wallet_broadcast').map((c) => c.args.txid)).toEqual(['a', 'b', 'c', 'b'].map((c) => c.repeat(64)));
  });

  it('ends an approval and a rejection with a line that says what was done', async () => {
    const spends = [
      { tx_id: 'sp-1', total_amount: 7000, outputs: [{ address: 'bitcoincash:qdest' }] },
      { tx_id: 'sp-2', total_amount: 2500, outputs: [{ address: 'bitcoincash:qother' }] },
    ];
    show({
      replies: {
        get_wallet_info: info(10, { pending_transactions: spends }),
        prepare_approve_tx_wc: PREPARED,
        record_wallet_broadcast: { result: { success: true } },
        reject_wallet_transaction: { result: { success: true } },
      },
    });
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: '📱 Approve' })[0]);
    await flush();
    expect(field('pending-done')).toBe(`✓ Approved and sent 0.00007000 BCH to bitcoincash:qdest (txid ${'f'.repeat(16)}...); it is in the wallet's history.`);
    fireEvent.click(within(document.querySelector('.wallets-pending-row[data-tx-id="sp-2"]') as HTMLElement).getByRole('button', { name: 'Reject' }));
    await flush();
    expect(field('pending-done')).toBe('✓ Rejected 0.00002500 BCH to bitcoincash:qother: nothing was sent.');
  });

  it.each([
    ['refused with its reason', { result: { success: false, error: 'not yours' } }, 'Reject failed: not yours.'],
    ['refused without a reason', { result: { success: false } }, 'Reject failed: no reason given.'],
    ['failed', { error: 'Wallet locked' }, 'Reject failed: Wallet locked.'],
    ['whose answer does not read', { result: { success: 'done' } },
      "The spend may have been rejected: its answer could not be read. Look at the velm's pending spends (a rejected spend is no longer listed) before trying again."],
    ['whose answer was lost', { error: 'Sidecar process terminated' },
      "The rejection may have been carried out: the companion backend stopped before it answered. Look at the velm's pending spends and the wallet's history before trying again."],
  ])('a rejection %s is told beside the spend with the Send section closed, and the spend stays', async (_name, reply, told) => {
    const spend = { tx_id: 'sp-1', total_amount: 7000, outputs: [{ address: 'bitcoincash:qdest' }] };
    show({ replies: { get_wallet_info: info(10, { pending_transactions: [spend] }), reject_wallet_transaction: reply } });
    await flush();
    expect(document.querySelector('[data-section="send"] input')).toBeNull();
    fireEvent.click(button('Reject'));
    await flush();
    expect(field('pending-error')).toBe(told);
    expect(field('pending-done')).toBeNull();
    expect(document.querySelectorAll('.wallets-pending-row')).toHaveLength(1);
  });

  it('lists two pending spends and counts the others; approving needs the owner’s session', async () => {
    sessionKey = 'someone-else';
    const spends = [1, 2, 3].map((n) => ({ tx_id: `sp-${n}`, total_amount: n * 1000, outputs: [{ address: 'bitcoincash:qrecipient00000' }] }));
    const { fake } = show({ replies: { get_wallet_info: info(10, { pending_transactions: spends }) } });
    await flush();
    expect(screen.getByText('⏳ 3 Pending')).toBeTruthy();
    expect(document.querySelectorAll('.wallets-pending-row')).toHaveLength(2);
    expect(screen.getByText('+1 more below')).toBeTruthy();
    expect(screen.getAllByText('0.00001000 BCH → bitcoincash:qre...')).toHaveLength(1);
    const approve = screen.getAllByRole('button', { name: '📱 Connect' })[0] as HTMLButtonElement;
    expect(approve.disabled).toBe(true);
    expect(approve.title).toBe('Connect the wallet that owns this velm');
    // The reason is in view, and it is the button's description.
    const reason = document.getElementById(approve.getAttribute('aria-describedby')!)!;
    expect(reason.textContent).toBe('Connect the wallet that owns this velm to approve a spend.');
    fireEvent.click(screen.getAllByRole('button', { name: 'Reject' })[0]);
    await flush();
    expect(fake.callsOf('reject_wallet_transaction')[0].args).toEqual({ userId: 'ada', velmId: 'nova', txId: 'sp-1', password: 'pw' });
  });

  it('approves a pending spend with the owner’s wallet and records it', async () => {
    const spend = { tx_id: 'sp-1', total_amount: 7000, outputs: [] };
    const { fake } = show({
      replies: {
        get_wallet_info: info(10, { pending_transactions: [spend] }),
        prepare_approve_tx_wc: PREPARED,
        record_wallet_broadcast: { result: { success: true } },
      },
    });
    await flush();
    const loads = fake.callsOf('get_wallet_info').length;
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(fake.callsOf('record_wallet_broadcast')[0].args).toMatchObject({ toAddress: '', amount: 7000, memo: 'Approved transaction' });
    expect(fake.callsOf('get_wallet_info')).toHaveLength(loads + 1);
    // Still listed by the backend, the approved spend shows as sent and is not offered again.
    expect(document.querySelector('.wallets-pending-row[data-tx-id="sp-1"]')?.getAttribute('data-offer')).toBe('sent');
    expect(field('approval-state')).toBe(`Sent in transaction ${'f'.repeat(16)}...; the velm still lists it.`);
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(1);
  });
});

describe("Wallets tab: an approval's lasting guard", () => {
  const spend = { tx_id: 'sp-1', total_amount: 7000, outputs: [{ address: 'bitcoincash:qdest' }], memo: 'Coffee' };
  const row = () => document.querySelector('.wallets-pending-row[data-tx-id="sp-1"]');
  const pick = (view: ReturnType<typeof show>['view'], id: string) =>
    view.rerender(<WalletsTab velms={[nova, orion]} selectedVelmIds={[id]} onSelectVelm={() => undefined} />);
  const replies = (prepared: FakeBridgeConfig['replies'] = { prepare_approve_tx_wc: { ...PREPARED, delayMs: 8000 } }) => ({
    replies: { get_wallet_info: info(10, { pending_transactions: [spend] }), record_wallet_broadcast: { result: { success: true } }, ...prepared },
  });

  it.each([
    ['the backend prepares it', 'Approving: the velm prepares the transaction...'],
    ["the wallet is asked to sign it", "Approving: waiting for your wallet's signature..."],
  ])('is marked before anything is prepared; a view that comes back while %s shows where it stands, offers nothing, then tells how it ended', async (step, told) => {
    const signing = step.includes('sign');
    if (signing) sign.mockImplementationOnce(() => new Promise((resolve) => setTimeout(() => resolve({ signedTransaction: 'hex', signedTransactionHash: 'f'.repeat(64) }), 8000)));
    const { fake, view } = show(replies(signing ? { prepare_approve_tx_wc: PREPARED } : undefined));
    await flush();
    fireEvent.click(button('📱 Approve'));
    await flush();
    // The mark stands in the shell's record before the preparation is asked.
    const calls = fake.calls.map((c) => c.name);
    expect(calls.indexOf('begin_spend_approval')).toBeGreaterThanOrEqual(0);
    expect(calls.indexOf('begin_spend_approval')).toBeLessThan(calls.indexOf('prepare_approve_tx_wc'));
    expect(marks.marks).toMatchObject([{ velm_id: 'nova', pending_id: 'sp-1', amount: 7000, stage: signing ? 'signing' : 'preparing' }]);
    // Another velm picked and this one again, while the approval is under way.
    pick(view, 'orion');
    await flush();
    pick(view, 'nova');
    await flush();
    expect(row()?.getAttribute('data-offer')).toBe('approving');
    expect(field('approval-state')).toBe(told);
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(field('pending-done')).toBe(`✓ Approved and sent 0.00007000 BCH to bitcoincash:qdest (txid ${'f'.repeat(16)}...); it is in the wallet's history.`);
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(1);
    expect(sign).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(1);
    expect(marks.marks).toMatchObject([{ stage: 'sent', txid: 'f'.repeat(64) }]);
    expect(field('approval-state')).toBe(`Sent in transaction ${'f'.repeat(16)}...; the velm still lists it.`);
  });

  it.each([
    ['sent in an earlier run, its record written or given up', { stage: 'sent', txid: 'e'.repeat(64) }, 'sent', `Sent in transaction ${'e'.repeat(16)}...; the velm still lists it.`],
    ['stopped in an earlier run while the wallet was asked to sign', { stage: 'signing' }, 'maybe', STOPPED_TEXT],
    ['handed to a server that never answered', { stage: 'broadcasting', txid: 'd'.repeat(64) }, 'maybe', maybeSentText('d'.repeat(64))],
    ['under way in another window of this run', { stage: 'signing', earlier_run: false }, 'approving', ELSEWHERE_TEXT('signing')],
    ['stopped in an earlier run while it was prepared', { stage: 'preparing' }, 'offered', null],
  ])('a spend the velm still lists whose approval was %s', async (_name, mark, offer, told) => {
    marks.marks.push({ user: 'ada', velm_id: 'nova', pending_id: 'sp-1', amount: 7000, txid: null, hidden: false, unlisted: false, earlier_run: true, ...mark });
    const { fake } = show(replies({ prepare_approve_tx_wc: PREPARED }));
    await flush();
    expect(row()?.getAttribute('data-offer')).toBe(offer);
    expect(field('approval-state')).toBe(told);
    const approve = screen.queryByRole('button', { name: '📱 Approve' });
    expect(approve !== null).toBe(offer === 'offered');
    if (offer === 'sent' || offer === 'maybe') {
      // Dismissed from the list: known as sent (or maybe sent) still, and nothing is prepared or broadcast.
      fireEvent.click(button('Dismiss'));
      await flush();
      expect(row()).toBeNull();
      expect(marks.marks).toMatchObject([{ stage: offer === 'sent' ? 'sent' : 'broadcasting', hidden: true }]);
    }
    if (approve) {
      fireEvent.click(approve);
      await flush();
      expect(marks.marks).toMatchObject([{ stage: 'sent', earlier_run: false }]);
    }
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(offer === 'offered' ? 1 : 0);
    expect(sign).toHaveBeenCalledTimes(offer === 'offered' ? 1 : 0);
  });

  it.each([
    ['its reminder is dismissed', 'dismiss'],
    ['"Quit anyway" loses the reminder', 'quit'],
    ['its record is written later', 'retry'],
  ])('a spend approved and sent whose record was refused shows as sent in a later run when %s, and never prepares again', async (_name, road) => {
    const { fake, view } = show(replies({ prepare_approve_tx_wc: PREPARED, record_wallet_broadcast: [{ result: { success: false, error: 'History locked' } }, { result: { success: true } }] }));
    await flush();
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(field('record-warning')).toContain('History locked');
    if (road === 'dismiss') {
      fireEvent.click(button('Dismiss'));
      expect(field('dismiss-warning')).toContain('Velms still keeps that this spend was sent');
      fireEvent.click(button('Stop offering it'));
      await flush();
    } else if (road === 'retry') {
      fireEvent.click(button('Retry Recording'));
      await flush();
    }
    if (road !== 'quit') expect(field('record-warning')).toBeNull();
    // A later run: this run's memory gone, and on the "Quit anyway" road the page's records too.
    view.unmount();
    forgetApprovals();
    marks.laterRun();
    resetRegisteredStores();
    if (road === 'quit') {
      window.localStorage.clear();
      useUnfinishedBroadcasts.setState({ records: [] });
    }
    useAuthStore.getState().login('ada', '/d', 'pw');
    render(<WalletsTab velms={[nova, orion]} selectedVelmIds={['nova']} onSelectVelm={() => undefined} />);
    await flush();
    expect(row()?.getAttribute('data-offer')).toBe('sent');
    expect(field('approval-state')).toBe(`Sent in transaction ${'f'.repeat(16)}...; the velm still lists it.`);
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    fireEvent.click(within(row() as HTMLElement).getByRole('button', { name: 'Dismiss' }));
    await flush();
    expect(row()).toBeNull();
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(1);
    expect(sign).toHaveBeenCalledTimes(1);
  });

  it('prepares nothing when the mark cannot be kept, and offers the spend again once nothing was sent', async () => {
    marks.refuseWrites('The approvals record could not be written: No space left on device; nothing was prepared.');
    const { fake } = show(replies({ prepare_approve_tx_wc: PREPARED }));
    await flush();
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(field('pending-error')).toContain('No space left on device');
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(0);
    // The wallet refuses to sign: the mark goes, the spend is offered again.
    marks.refuseWrites(null);
    sign.mockRejectedValueOnce(new Error('User rejected the request'));
    fireEvent.click(button('📱 Approve'));
    await flush();
    expect(field('pending-error')).toBe('Rejected by wallet');
    expect(marks.marks).toEqual([]);
    expect(row()?.getAttribute('data-offer')).toBe('offered');
    expect(screen.getByRole('button', { name: '📱 Approve' })).toBeTruthy();
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(0);
  });
  it('tells an unreadable record of approvals at once and offers no Approve meanwhile', async () => {
    const why = 'The approvals record /d/spend-approvals.json could not be read: expected a list at line 1';
    const { fake } = show({ ...replies(), handlers: { list_spend_approvals: () => { throw why; } } });
    await flush();
    expect(row()?.getAttribute('data-offer')).toBe('paused');
    expect(field('approval-state')).toBe(`Approvals are paused: the record of approvals could not be read: ${why}; sent spends cannot be told apart.`);
    expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
    expect(fake.callsOf('begin_spend_approval')).toHaveLength(0);
  });

  it.each([
    ['may have been sent', { stage: 'broadcasting', txid: 'd'.repeat(64) },
      `✓ Rejected 0.00007000 BCH to bitcoincash:qdest: the velm's pending entry is removed; the transaction may still be on the network (look at the wallet's history or a block explorer for txid ${'d'.repeat(64)}).`],
    ['was sent', { stage: 'sent', txid: 'e'.repeat(64) },
      `✓ Rejected 0.00007000 BCH to bitcoincash:qdest: the velm's pending entry is removed; the transaction was sent already (txid ${'e'.repeat(64)}) and stays on the network.`],
    ['is being approved by another program on this profile', { stage: 'signing', txid: null, earlier_run: false, run: 'another-program' },
      "✓ Rejected 0.00007000 BCH to bitcoincash:qdest: the velm's pending entry is removed; the approval under way elsewhere may still finish and send it (look at the wallet's history or a block explorer)."],
  ])('a rejection of a spend that %s says what is true', async (_name, mark, told) => {
    marks.marks.push({ user: 'ada', velm_id: 'nova', pending_id: 'sp-1', amount: 7000, hidden: false, unlisted: false, earlier_run: true, ...mark });
    const { fake } = show(replies({ reject_wallet_transaction: { result: { success: true } } }));
    await flush();
    // Offered, also while an approval of it is under way elsewhere.
    const reject = within(row() as HTMLElement).getByRole('button', { name: 'Reject' }) as HTMLButtonElement;
    expect(reject.disabled).toBe(false);
    fireEvent.click(reject);
    await flush();
    expect(fake.callsOf('reject_wallet_transaction')).toHaveLength(1);
    expect(field('pending-done')).toBe(told);
    expect(field('pending-done')).not.toContain('nothing was sent');
    expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(0);
  });

  it('keeps the note of which spends the velm lists, and a spend seen in the history is sent', async () => {
    marks.marks.push(
      { user: 'ada', velm_id: 'nova', pending_id: 'sp-1', amount: 7000, stage: 'broadcasting', txid: 'd'.repeat(64), hidden: false, unlisted: true, earlier_run: true },
      { user: 'ada', velm_id: 'nova', pending_id: 'sp-gone', amount: 5, stage: 'sent', txid: 'e'.repeat(64), hidden: false, unlisted: false, earlier_run: true },
    );
    const { fake } = show(replies());
    await flush();
    expect(fake.callsOf('note_listed_spends').map((c) => c.args)).toEqual([{ userId: 'ada', velmId: 'nova', pendingIds: ['sp-1'] }]);
    expect(marks.marks.map((m) => [m.pending_id, m.unlisted])).toEqual([['sp-1', false], ['sp-gone', true]]);
    expect(row()?.getAttribute('data-offer')).toBe('maybe');
    // The history lists its transaction: the proof that it went out.
    act(() =>
      useWalletStore.setState((s) => ({
        wallets: { ...s.wallets, nova: { ...s.wallets.nova, transactions: [{ txid: 'd'.repeat(64) }] } as (typeof s.wallets)[string] },
      })),
    );
    await flush();
    expect(marks.marks[0]).toMatchObject({ stage: 'sent', txid: 'd'.repeat(64) });
    expect(row()?.getAttribute('data-offer')).toBe('sent');
  });
});

describe('Wallets tab with a wallet reply it cannot wholly read', () => {
  const good = { tx_id: 'sp-1', total_amount: 2500, outputs: [{ address: 'bitcoincash:qcoffee000000000' }], memo: 'Coffee' };
  const balanceOf = () => document.querySelector('.wallets-balance-bch')?.textContent ?? null;
  const rows = () => [...document.querySelectorAll('.wallets-pending-row')].map((r) => r.getAttribute('data-tx-id'));
  const details = () => document.querySelector('.wallets-unreadable pre')?.textContent ?? '';

  it.each([
    // name, reply fields, balance shown, pending rows listed, named in the error, in its details
    ['a text balance', { balance_sats: '123456789', pending_transactions: [good] }, 'unknown', ['sp-1'], 'the balance', 'balance_sats: "123456789"'],
    ['a fractional balance', { balance_sats: 1.5 }, 'unknown', [], 'the balance', 'balance_sats: 1.5'],
    ['a negative balance', { balance_sats: -5 }, 'unknown', [], 'the balance', 'balance_sats: -5'],
    ['a text list of pending spends', { pending_transactions: 'sp-1,sp-2' }, '1.23456789', [], 'the pending spends', 'pending_transactions: "sp-1,sp-2"'],
    ['an object for the list', { pending_transactions: { tx_id: 'sp-1' } }, '1.23456789', [], 'the pending spends', 'pending_transactions: {"tx_id":"sp-1"}'],
    ['a null entry', { pending_transactions: [null, good] }, '1.23456789', ['sp-1'], 'one pending spend (left out of the list)', 'pending_transactions[0]: null'],
    ['an entry without its id', { pending_transactions: [{ total_amount: 5 }, good] }, '1.23456789', ['sp-1'], 'one pending spend', 'pending_transactions[0]: {"total_amount":5}'],
    ['a text amount of a spend', { pending_transactions: [{ ...good, total_amount: '2500' }] }, '1.23456789', ['sp-1'], "a pending spend's amount", 'pending_transactions[0].total_amount: "2500"'],
    ['outputs that are a text', { pending_transactions: [{ ...good, outputs: 'bitcoincash:q' }] }, '1.23456789', ['sp-1'], "a pending spend's recipient", 'pending_transactions[0].outputs: "bitcoincash:q"'],
    ['a numeric owner key', { owner_pubkey: 42 }, '1.23456789', [], "the owner's public key", 'owner_pubkey: 42'],
    ['an object for the address', { wallet_address: { a: 1 } }, '1.23456789', [], 'the address', 'wallet_address: {"a":1}'],
  ] as const)('%s: shows what it can read and names the rest', async (_name, fields, balance, listed, named, detail) => {
    const reply = { success: true, balance_sats: 123_456_789, owner_pubkey: 'owner-pub', velm_pubkey: 'velm-pub', pending_transactions: [], ...fields };
    show({ replies: { get_wallet_info: { result: reply } } });
    await flush();
    expect(balanceOf()).toBe(balance);
    expect(rows()).toEqual(listed);
    const told = field('unreadable') ?? '';
    expect(told).toMatch(/^Part of the wallet's details could not be read: [^.]+\.$/);
    expect(told).toContain(named);
    expect(details()).toContain(detail);
    // Only one error: the figures that could be read are not replaced by it.
    expect(document.querySelectorAll('.wallets-unreadable')).toHaveLength(1);
    expect(field('balance')).not.toContain('Failed to fetch wallet info');
    // The record's address stands in for one that could not be read; the header still shows.
    expect(document.querySelector('.wallets-address')?.textContent).toBe('bitcoincash:pnova');
    expect(screen.getByText("Nova's Wallet")).toBeTruthy();
  });

  it('names every field it could not read in one sentence, keys still shown as unknown', async () => {
    show({ replies: { get_wallet_info: { result: { success: true, balance_sats: 'lots', pending_transactions: [null, 7, good], velm_pubkey: [1] } } } });
    await flush();
    expect(field('unreadable')).toBe(
      "Part of the wallet's details could not be read: the balance (shown as unknown), the velm's public key (shown as unknown) and 2 pending spends (left out of the list).",
    );
    expect(document.querySelectorAll('.wallets-pending-row')).toHaveLength(1);
    fireEvent.click(button(/Wallet Details/));
    expect(screen.getAllByText('unknown').length).toBeGreaterThan(0);
    expect(document.querySelector('.wallets-details')?.textContent).toContain('Velm Pubkey:unknown');
    expect(document.querySelector('.wallets-balance')?.textContent).toContain('unknown sats');
  });

  it('lists a spend whose amount is unknown without offering to approve it', async () => {
    show({ replies: { get_wallet_info: info(10, { pending_transactions: [{ ...good, total_amount: null }] }) } });
    await flush();
    expect(screen.getByText('unknown BCH → bitcoincash:qco...')).toBeTruthy();
    const approve = button('📱 Approve') as HTMLButtonElement;
    expect(approve.disabled).toBe(true);
    expect(approve.title).toBe('The amount of this spend could not be read');
    expect((button('Reject') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['a JSON text', 'ok'],
    ['a list', [{ success: true }]],
    ['null', null],
    ['a refusal whose error is an object', { success: false, error: { code: 7 } }],
  ])('a reply that is %s is a failed load, told in plain words', async (_name, reply) => {
    show({ replies: { get_wallet_info: { result: reply } } });
    await flush();
    expect(field('balance')).toBe('Failed to fetch wallet info');
    expect(field('unreadable')).toBeNull();
  });

  it('keeps the figures of a quiet reload that reads in part and says what it could not read', async () => {
    show({ replies: { get_wallet_info: [info(5), { result: { success: true, balance_sats: 7, pending_transactions: [null] } }] } });
    await flush();
    expect(balanceOf()).toBe('0.00000005');
    expect(field('unreadable')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(balanceOf()).toBe('0.00000007');
    expect(field('unreadable')).toContain('one pending spend (left out of the list)');
  });
});
