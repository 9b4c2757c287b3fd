// The one reader of get_wallet_info's reply, for every screen that asks for it (the Wallets tab,
// the pending spends, a card's wallet box and the dashboard's total). Field by field: what can be
// read is taken, a field that cannot be read is unknown (null) and named, so the screen shows the
// rest and says what is missing instead of failing as a whole; a balance that is not whole
// satoshis (a text, a fraction, a negative count) is unknown and never stored. A pending spend that
// cannot be read at all (no spend id) is left out of the list and counted.
import type { Failure } from '../common/failure';
import type { PendingSpend } from '../shell/generated/commands';
import type { Read } from '../shell/readers';
import { readRecord, unreadableText } from '../shell/readers';

/** A pending spend as read: an amount that did not read is an `Unread`. */
export type WaitingSpend = Read<PendingSpend>;

export interface WalletInfo {
  /** Null when the reply's balance could not be read; 0 when the reply gives none. */
  balance_sats: number | null;
  /** Whether the reply gave a balance at all (readable or not). */
  balance_given: boolean;
  wallet_address: string;
  /** Null when the reply's key could not be read. */
  owner_pubkey: string | null;
  velm_pubkey: string | null;
  pending_transactions: WaitingSpend[];
  /** What could not be read, in plain words, and the values behind it; null when all was read. */
  unreadable: Failure | null;
}

/** What a member that did not read means to the wallet's screens, by the member's key. */
function meaningOf(key: string): string | null {
  if (key === 'balance_sats') return 'the balance (shown as unknown)';
  if (key === 'wallet_address') return "the address (the velm record's is shown)";
  if (key === 'owner_pubkey') return "the owner's public key (shown as unknown)";
  if (key === 'velm_pubkey') return "the velm's public key (shown as unknown)";
  if (key === 'pending_transactions') return 'the pending spends (none are listed)';
  if (/^pending_transactions\[\d+\]\.total_amount$/.test(key)) return "a pending spend's amount (shown as unknown)";
  if (/^pending_transactions\[\d+\]\.outputs/.test(key)) return "a pending spend's recipient (left empty)";
  if (/^pending_transactions\[\d+\]\.memo$/.test(key)) return "a pending spend's memo (left out)";
  return null;
}

/**
 * The wallet info of a reply whose `success` is true, as the record's reader reads it, with the
 * wallet's own meaning on top: the velm record's address stands in when the reply gives none, and
 * a spend without a spend id is left out and counted.
 */
function walletInfoFrom(reply: unknown, recordAddress: string | null | undefined): WalletInfo {
  const { value, unreadable } = readRecord('WalletInfoResponse', reply);
  const names: string[] = [];
  const lines: string[] = [];
  let dropped = 0;
  const unread = new Set<string>();
  for (const problem of unreadable) {
    unread.add(problem.key);
    lines.push(unreadableText(problem));
    const meaning = meaningOf(problem.key);
    if (meaning === null && /^pending_transactions\[\d+\]$/.test(problem.key)) dropped += 1;
    else if (meaning !== null && !names.includes(meaning)) names.push(meaning);
  }
  const pending = (value.pending_transactions ?? []).filter((spend, i) => {
    if (spend.tx_id !== '') return true;
    dropped += 1;
    lines.push(`pending_transactions[${i}].tx_id: "" (expected a spend id)`);
    return false;
  });
  if (dropped > 0) names.push(`${dropped === 1 ? 'one pending spend' : `${dropped} pending spends`} (left out of the list)`);
  const list = names.length <= 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  const given = (key: 'wallet_address' | 'owner_pubkey' | 'velm_pubkey') => (unread.has(key) ? null : (value[key] ?? ''));
  return {
    balance_sats: typeof value.balance_sats === 'number' ? value.balance_sats : unread.has('balance_sats') ? null : 0,
    balance_given: unread.has('balance_sats') || (value.balance_sats !== null && value.balance_sats !== undefined),
    wallet_address: given('wallet_address') || recordAddress || '',
    owner_pubkey: given('owner_pubkey'),
    velm_pubkey: given('velm_pubkey'),
    pending_transactions: pending,
    unreadable: list ? { sentence: `Part of the wallet's details could not be read: ${list}.`, details: lines.join('\n') } : null,
  };
}

/**
 * A reply as its callers take it: the info of a reply that says it succeeded, or the failure of one
 * that does not (which supplies no values: its fields are never read).
 */
export type WalletReply =
  | { success: true; info: WalletInfo }
  | {
      success: false;
      /** The reply's error text, when it is a text that says something. */
      error: string | null;
    };

/**
 * Reads a reply of get_wallet_info, whatever it holds: a reply that is not an object, or whose
 * `success` is not true, is a failure with its error text. `recordAddress` (the velm record's
 * wallet address) stands in when the reply gives none.
 */
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function readWalletReply(reply: unknown, recordAddress: string | null | undefined): WalletReply {
  if (!isObject(reply) || reply.success !== true) {
    const e: unknown = isObject(reply) ? reply.error : undefined;
    return { success: false, error: typeof e === 'string' && e.trim() !== '' ? e : null };
  }
  return { success: true, info: walletInfoFrom(reply, recordAddress) };
}
