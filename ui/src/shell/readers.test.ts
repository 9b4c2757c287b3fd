import { describe, expect, it } from 'vitest';
import { isUnread, readRecord, readReply, Unread, unreadableText } from './readers';

/** What stands for a member that did not read, as a value to compare. */
const UNREAD = expect.any(Unread);

describe('a record read member by member', () => {
  it.each([
    // member, value, what it reads as (UNREAD: did not read), whether it is named as unreadable
    ['a count that is a text', { balance_sats: 'lots' }, 'balance_sats', UNREAD, true],
    ['a negative count', { balance_sats: -5 }, 'balance_sats', UNREAD, true],
    ['a fractional count', { balance_sats: 1.5 }, 'balance_sats', UNREAD, true],
    ['a count above the safe integers', { balance_sats: 2 ** 60 }, 'balance_sats', UNREAD, true],
    ['a good count', { balance_sats: 1500 }, 'balance_sats', 1500, false],
    ['an absent optional member', {}, 'balance_sats', null, false],
    ['a null optional member', { balance_sats: null }, 'balance_sats', null, false],
    ['a text that is a number', { wallet_address: 7 }, 'wallet_address', null, true],
  ])('%s', (_, raw, key, expected, named) => {
    const { value, unreadable } = readRecord('WalletInfoResponse', { success: true, ...raw });
    expect((value as Record<string, unknown>)[key]).toEqual(expected);
    expect(unreadable.some((u) => u.key === key)).toBe(named);
    expect(value.success).toBe(true); // the rest of the record still reads
  });

  it('leaves out a list element that does not read and names its place', () => {
    const { value, unreadable } = readRecord('ContextWallet', { recent_transactions: [{ type: 'sent', amount_sats: 5 }, 'junk', { amount_sats: 'x' }] });
    expect(value.recent_transactions).toEqual([{ type: 'sent', amount_sats: 5 }, { amount_sats: UNREAD }]);
    expect(unreadable.map((u) => u.key)).toEqual(['recent_transactions[1]', 'recent_transactions[2].amount_sats']);
    expect(unreadableText(unreadable[1])).toBe('recent_transactions[2].amount_sats: "x" (expected a whole number)');
  });

  it('reads a value that is not an object as a record of which nothing read, named once', () => {
    const { value, unreadable } = readRecord('ContextMood', [1, 'x']);
    expect(value.current_mood).toBeNull();
    expect(isUnread(value.energy_level) && isUnread(value.stress_level)).toBe(true);
    expect(unreadable).toHaveLength(1);
  });
});

describe('a reply', () => {
  it.each([
    ['success false', { success: false, error: 'Electrum down', balance_sats: 5000 }, 'Electrum down'],
    ['success false without an error', { success: false, balance_sats: 5000 }, null],
    ['success as a text', { success: 'true', balance_sats: 5000 }, null],
    ['no object', [1, 'x'], null],
    ['null', null, null],
  ])('that does not say success (%s) supplies no values', (_, raw, error) => {
    const reply = readReply('WalletInfoResponse', raw);
    expect(reply).toEqual({ success: false, error });
    expect('value' in reply).toBe(false);
  });

  it('that says success stays a success whatever member does not read', () => {
    const reply = readReply('WalletInfoResponse', { success: true, balance_sats: 1500.5, pending_transactions: 'x' });
    expect(reply.success).toBe(true);
    if (!reply.success) return;
    expect(isUnread(reply.value.balance_sats)).toBe(true);
    expect(reply.unreadable.map((u) => u.key)).toEqual(['balance_sats', 'pending_transactions']);
  });
});
