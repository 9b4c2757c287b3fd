// Mints and transfers whose transaction the wallet has broadcast but whose finalization has not
// answered yes: kept in the page's storage, per user, from the moment the wallet reports the
// broadcast until the finalization succeeds, so a close or a crash in between never leaves a paid
// mint or a sent NFT that no screen can finish. The dashboard offers to finish them; a backup's
// clean-up of unfinished velms does not run while one is kept.
import { create } from 'zustand';
import { registerStore } from './storeRegistry';

export const UNFINISHED_BROADCASTS_KEY = 'velms-unfinished-broadcasts';

export interface BroadcastMintRecord {
  kind: 'mint';
  userId: string;
  pendingId: string;
  txid: string;
  /** The velm being minted: its id when the preparation named one, and its name. */
  velmId: string;
  name: string;
}

export interface BroadcastTransferRecord {
  kind: 'transfer';
  userId: string;
  velmId: string;
  name: string;
  pendingTransferId: string;
  txid: string;
}

export type BroadcastRecord = BroadcastMintRecord | BroadcastTransferRecord;

const text = (v: unknown): v is string => typeof v === 'string';

function valid(r: unknown): r is BroadcastRecord {
  if (!r || typeof r !== 'object') return false;
  const o = r as Record<string, unknown>;
  if (!text(o.userId) || !text(o.txid) || !text(o.velmId) || !text(o.name)) return false;
  if (o.kind === 'mint') return text(o.pendingId);
  if (o.kind === 'transfer') return text(o.pendingTransferId);
  return false;
}

function read(): BroadcastRecord[] {
  try {
    const raw = window.localStorage.getItem(UNFINISHED_BROADCASTS_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter(valid) : [];
  } catch {
    return [];
  }
}

function write(records: BroadcastRecord[]): void {
  try {
    if (records.length === 0) window.localStorage.removeItem(UNFINISHED_BROADCASTS_KEY);
    else window.localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify(records));
  } catch (error) {
    // A storage that refuses keeps the record only in this page's memory below.
    console.error('Failed to store the unfinished broadcast:', error);
  }
}

const same = (a: BroadcastRecord, b: BroadcastRecord) =>
  a.kind === b.kind &&
  a.userId === b.userId &&
  (a.kind === 'mint' ? a.pendingId === (b as BroadcastMintRecord).pendingId : a.pendingTransferId === (b as BroadcastTransferRecord).pendingTransferId);

interface BroadcastsState {
  records: BroadcastRecord[];
}

/** The records as the page knows them (read from storage when the page starts). */
export const useUnfinishedBroadcasts = create<BroadcastsState>(() => ({ records: read() }));
registerStore(useUnfinishedBroadcasts, () => ({ records: read() }));

function update(change: (records: BroadcastRecord[]) => BroadcastRecord[]): void {
  // Storage first: another page of this program may have written meanwhile.
  const records = change(read());
  write(records);
  useUnfinishedBroadcasts.setState({ records });
}

/** Keeps the broadcast (replacing a record of the same pending id). */
export function recordBroadcast(record: BroadcastRecord): void {
  update((records) => [...records.filter((r) => !same(r, record)), record]);
}

/** Forgets it: its finalization succeeded, or the user gave it up. */
export function forgetBroadcast(record: BroadcastRecord): void {
  update((records) => records.filter((r) => !same(r, record)));
}

/** The user's records, oldest first. */
export function broadcastsOf(userId: string, records: BroadcastRecord[] = useUnfinishedBroadcasts.getState().records): BroadcastRecord[] {
  return records.filter((r) => r.userId === userId);
}

/** Whether the user has a mint or transfer that went out and is not finalized (read from storage). */
export function hasUnfinishedBroadcast(userId: string): boolean {
  return read().some((r) => r.userId === userId);
}

/** Reads the storage again (a new sign-in, a remount). */
export function reloadUnfinishedBroadcasts(): void {
  useUnfinishedBroadcasts.setState({ records: read() });
}
