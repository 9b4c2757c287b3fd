// The one reader of get_wallet_info's reply, for every screen that asks for it (the Wallets tab,
// the pending spends, a card's wallet box and the dashboard's total). Field by field: what can be
// read is taken, a field that cannot be read is unknown (null) and named, so the screen shows the
// rest and says what is missing instead of failing as a whole; a balance that is not whole
// satoshis (a text, a fraction, a negative count) is unknown and never stored. A pending spend that
// cannot be read at all (no spend id) is left out of the list and counted.
import type { Failure } from '../common/failure';
import type { PendingSpend, WalletInfoResponse } from '../shell/generated/commands';

export interface WalletInfo {
  /** Null when the reply's balance could not be read; 0 when the reply gives none. */
  balance_sats: number | null;
  /** Whether the reply gave a balance at all (readable or not). */
  balance_given: boolean;
  wallet_address: string;
  /** Null when the reply's key could not be read. */
  owner_pubkey: string | null;
  velm_pubkey: string | null;
  pending_transactions: PendingSpend[];
  /** What could not be read, in plain words, and the values behind it; null when all was read. */
  unreadable: Failure | null;
}

const MAX_SHOWN_VALUE = 80;

function shown(value: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > MAX_SHOWN_VALUE ? `${text.slice(0, MAX_SHOWN_VALUE)}...` : text;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isSats = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const absent = (v: unknown) => v === undefined || v === null;

/** Collects what could not be read: a plain name for the sentence, the key and value for Details. */
class Problems {
  readonly names: string[] = [];
  readonly lines: string[] = [];
  dropped = 0;
  add(name: string, key: string, value: unknown, expected: string) {
    if (!this.names.includes(name)) this.names.push(name);
    this.lines.push(`${key}: ${shown(value)} (expected ${expected})`);
  }
  /** A spend that cannot be read at all, left out of the list. */
  drop(key: string, value: unknown) {
    this.dropped += 1;
    this.lines.push(`${key}: ${shown(value)} (expected a spend with a tx_id)`);
  }
  failure(): Failure | null {
    const names = [...this.names];
    if (this.dropped > 0) {
      names.push(`${this.dropped === 1 ? 'one pending spend' : `${this.dropped} pending spends`} (left out of the list)`);
    }
    if (names.length === 0) return null;
    const list = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
    return { sentence: `Part of the wallet's details could not be read: ${list}.`, details: this.lines.join('\n') };
  }
}

/** A text field: absent reads as empty, any other kind of value is unknown. */
function text(
  reply: WalletInfoResponse,
  key: 'wallet_address' | 'owner_pubkey' | 'velm_pubkey',
  name: string,
  problems: Problems,
): string | null {
  const v: unknown = reply[key];
  if (absent(v)) return '';
  if (typeof v === 'string') return v;
  problems.add(name, key, v, 'a text');
  return null;
}

function spendFrom(raw: unknown, at: number, problems: Problems): PendingSpend | null {
  const key = `pending_transactions[${at}]`;
  if (!isObject(raw) || typeof raw.tx_id !== 'string' || raw.tx_id === '') {
    problems.drop(key, raw);
    return null;
  }
  const spend: PendingSpend = { tx_id: raw.tx_id, total_amount: null, outputs: [], memo: null };
  if (isSats(raw.total_amount)) spend.total_amount = raw.total_amount;
  else problems.add("a pending spend's amount (shown as unknown)", `${key}.total_amount`, raw.total_amount, 'whole satoshis');
  if (Array.isArray(raw.outputs)) {
    spend.outputs = raw.outputs.map((o, i) => {
      if (isObject(o) && (absent(o.address) || typeof o.address === 'string')) return { address: (o.address as string | null) ?? undefined };
      problems.add("a pending spend's recipient (left empty)", `${key}.outputs[${i}]`, o, 'an output with an address');
      return {};
    });
  } else if (!absent(raw.outputs)) {
    problems.add("a pending spend's recipient (left empty)", `${key}.outputs`, raw.outputs, 'a list of outputs');
  }
  if (typeof raw.memo === 'string') spend.memo = raw.memo;
  else if (!absent(raw.memo)) problems.add("a pending spend's memo (left out)", `${key}.memo`, raw.memo, 'a text');
  return spend;
}

/**
 * The wallet info of a reply whose `success` is true, read as far as it can be; the velm record's
 * address stands in when the reply gives none.
 */
function walletInfoFrom(reply: WalletInfoResponse, recordAddress: string | null | undefined): WalletInfo {
  const problems = new Problems();
  let balance: number | null = 0;
  const sats: unknown = reply.balance_sats;
  if (isSats(sats)) balance = sats;
  else if (!absent(reply.balance_sats)) {
    problems.add('the balance (shown as unknown)', 'balance_sats', reply.balance_sats, 'whole satoshis');
    balance = null;
  }
  const address = text(reply, 'wallet_address', "the address (the velm record's is shown)", problems);
  const owner = text(reply, 'owner_pubkey', "the owner's public key (shown as unknown)", problems);
  const velmKey = text(reply, 'velm_pubkey', "the velm's public key (shown as unknown)", problems);
  let pending: PendingSpend[] = [];
  const list = reply.pending_transactions;
  if (Array.isArray(list)) {
    pending = list.map((raw, i) => spendFrom(raw, i, problems)).filter((s): s is PendingSpend => s !== null);
  } else if (!absent(list)) {
    problems.add('the pending spends (none are listed)', 'pending_transactions', list, 'a list of spends');
  }
  return {
    balance_sats: balance,
    balance_given: !absent(reply.balance_sats),
    wallet_address: address || recordAddress || '',
    owner_pubkey: owner,
    velm_pubkey: velmKey,
    pending_transactions: pending,
    unreadable: problems.failure(),
  };
}

/** A reply as its callers take it: whether it says it succeeded, its error text and its fields. */
export interface WalletReply {
  success: boolean;
  /** The reply's error text, when it is a text that says something. */
  error: string | null;
  info: WalletInfo;
}

/**
 * Reads a reply of get_wallet_info, whatever it holds: a reply that is not an object reads as
 * unsuccessful with nothing in it. `recordAddress` (the velm record's wallet address) stands in
 * when the reply gives none.
 */
export function readWalletReply(reply: unknown, recordAddress: string | null | undefined): WalletReply {
  const object: WalletInfoResponse = isObject(reply) ? (reply as unknown as WalletInfoResponse) : { success: false };
  return { success: replySucceeded(object), error: replyError(object), info: walletInfoFrom(object, recordAddress) };
}

function replyError(reply: WalletInfoResponse | null | undefined): string | null {
  const e: unknown = isObject(reply) ? reply.error : undefined;
  return typeof e === 'string' && e.trim() !== '' ? e : null;
}

function replySucceeded(reply: WalletInfoResponse | null | undefined): reply is WalletInfoResponse {
  return isObject(reply) && reply.success === true;
}
