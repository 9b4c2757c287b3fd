// Mints and transfers whose transaction the wallet has broadcast but whose finalization has not
// answered yes: kept from the moment the wallet reports the broadcast until the finalization
// succeeds or the user gives the record up, so a close or a crash in between never leaves a paid
// mint or a sent NFT that no screen can finish. The dashboard offers to finish them; a backup's
// clean-up of unfinished velms does not run while one is kept. Beside them, the spends (an
// owner's withdrawal, an approved spend) that went out and whose entry in the wallet's history is
// not yet written: the velm's wallet offers to record them, and an approved spend kept here is
// never offered for approval again.
//
// The records live in a file of the program's data folder, which the shell replaces in one rename
// (a full disk or a crash leaves the old list or the new one, never none), read again at each
// sign-in. The page's storage mirrors them: the web engine may discard it, but records an older
// version kept only there, or that a failed file write left only there, are taken into the file at
// the next read. Nothing is dropped but by an explicit forget: an entry of the file that this
// version cannot read (malformed, or of a later version) is written back as it was.
import { create } from 'zustand';
import { appLocalDataPath, errorText, readTextFile, writeTextFile } from '../shell/bridge';
import { checkDiskRoom, diskFoundFull } from '../shell/DiskRoomStore';
import { registerFeatureApi } from '../shell/featureApis';
import { registerStore } from '../shell/storeRegistry';

export const UNFINISHED_BROADCASTS_KEY = 'velms-unfinished-broadcasts';
/** The records file, in the program's local-data folder. */
export const UNFINISHED_BROADCASTS_FILE = 'unfinished-broadcasts.json';

export interface BroadcastMintRecord {
  kind: 'mint';
  userId: string;
  pendingId: string;
  txid: string;
  /** The velm being minted: its id when the preparation named one, and its name. */
  velmId: string;
  name: string;
  /** The broadcast's answer was lost: the transaction may not have gone out. */
  unsure?: boolean;
}

export interface BroadcastTransferRecord {
  kind: 'transfer';
  userId: string;
  velmId: string;
  name: string;
  pendingTransferId: string;
  txid: string;
  /** The broadcast's answer was lost: the NFT may not have gone out. */
  unsure?: boolean;
}

/** A spend on the network whose entry in the wallet's history is still to be written. */
export interface BroadcastSpendRecord {
  kind: 'spend';
  userId: string;
  velmId: string;
  /** The velm's name as it was then (may be empty). */
  name: string;
  txid: string;
  toAddress: string;
  /** Satoshis. */
  amount: number;
  memo: string;
  /** The velm's pending spend this approved; null for an owner's withdrawal. */
  approvedTxId: string | null;
}

/** A mint or a transfer to finish. */
export type BroadcastRecord = BroadcastMintRecord | BroadcastTransferRecord;
/** Every record kept: those to finish and the spends to record. */
export type KeptRecord = BroadcastRecord | BroadcastSpendRecord;

const text = (v: unknown): v is string => typeof v === 'string';

function valid(r: unknown): r is KeptRecord {
  if (!r || typeof r !== 'object') return false;
  const o = r as Record<string, unknown>;
  if (!text(o.userId) || !text(o.txid) || !text(o.velmId) || !text(o.name)) return false;
  if (o.kind === 'mint') return text(o.pendingId);
  if (o.kind === 'transfer') return text(o.pendingTransferId);
  if (o.kind === 'spend') {
    const amount = o.amount;
    return (
      text(o.toAddress) &&
      text(o.memo) &&
      typeof amount === 'number' &&
      Number.isSafeInteger(amount) &&
      amount >= 0 &&
      (o.approvedTxId === null || text(o.approvedTxId))
    );
  }
  return false;
}

const pendingOf = (r: KeptRecord) => (r.kind === 'mint' ? r.pendingId : r.kind === 'transfer' ? r.pendingTransferId : (r.approvedTxId ?? ''));
const isSpend = (r: KeptRecord): r is BroadcastSpendRecord => r.kind === 'spend';

/**
 * What tells one record from another: its kind, user, pending id and transaction. Two broadcasts
 * of one prepared mint (a retry that signed anew) are two records: finishing one keeps the other.
 */
export function broadcastKey(r: KeptRecord): string {
  return JSON.stringify([r.kind, r.userId, pendingOf(r), r.txid]);
}

/** The records without the one of this key. */
const without = (records: KeptRecord[], record: KeptRecord) => {
  const key = broadcastKey(record);
  return records.filter((r) => broadcastKey(r) !== key);
};

interface StoredList {
  records: KeptRecord[];
  /** The entries that are no record this version reads, as they were. */
  others: unknown[];
}

/** The records of a stored list, and apart from them whatever else it holds. */
function parseList(raw: string): StoredList | null {
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return null;
    return { records: parsed.filter(valid), others: parsed.filter((e) => !valid(e)) };
  } catch {
    return null;
  }
}

/** The records of a stored list; anything malformed or foreign is left out. */
function parseRecords(raw: string): KeptRecord[] | null {
  return parseList(raw)?.records ?? null;
}

function readStorage(): KeptRecord[] {
  try {
    const raw = window.localStorage.getItem(UNFINISHED_BROADCASTS_KEY);
    return raw ? (parseRecords(raw) ?? []) : [];
  } catch {
    return [];
  }
}

/** Mirrors the list in the page's storage; false when the storage refused it (over its quota). */
function writeStorage(records: KeptRecord[]): boolean {
  try {
    if (records.length === 0) window.localStorage.removeItem(UNFINISHED_BROADCASTS_KEY);
    else window.localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify(records));
    return true;
  } catch (error) {
    console.error('Failed to mirror the unfinished broadcasts in the page storage:', error);
    return false;
  }
}

type FileState = { state: 'read'; records: KeptRecord[]; others: unknown[] } | { state: 'absent' } | { state: 'unreadable'; reason: string };

/** The shell's text for a file that does not exist. */
const isMissingFile = (reason: string) => reason.includes('No such file or directory');

async function readRecordsFile(): Promise<FileState> {
  let reason: string;
  try {
    const path = await appLocalDataPath(UNFINISHED_BROADCASTS_FILE);
    const list = parseList(await readTextFile(path));
    if (list) return { state: 'read', ...list };
    reason = `the file ${path} is not a list of records`;
  } catch (error) {
    reason = errorText(error);
    if (isMissingFile(reason)) return { state: 'absent' };
  }
  return { state: 'unreadable', reason };
}

/** Every record known: the file's, the storage's and this page's, each once, in that order. */
function union(...lists: KeptRecord[][]): KeptRecord[] {
  const seen = new Set<string>();
  const out: KeptRecord[] = [];
  for (const list of lists) {
    for (const r of list) {
      const key = broadcastKey(r);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(r);
    }
  }
  return out;
}

interface BroadcastsState {
  records: KeptRecord[];
  /** Why the records file could not be read or written, when it could not; null when it could. */
  fileProblem: string | null;
  /** Which the file refused at the last change: its read (then it is not written) or its write. */
  fileFailed: 'read' | 'write' | null;
  /**
   * The keys (broadcastKey) of the records the file is not known to hold: those the failed write
   * was to add (all, when the file could not be read). Empty when the file holds every record.
   */
  notInFile: string[];
  /**
   * The page's storage took the list at the last change. A record not in the file is then kept
   * there, for now, unless the disk is full (the engine's storage then keeps nothing new, though
   * it says nothing).
   */
  inStorage: boolean;
}

const INITIAL = (): Omit<BroadcastsState, 'records'> => ({ fileProblem: null, fileFailed: null, notInFile: [], inStorage: true });

/** The records as the page knows them (the storage's at first, the file's too once read). */
export const useUnfinishedBroadcasts = create<BroadcastsState>(() => ({ records: readStorage(), ...INITIAL() }));
registerStore(useUnfinishedBroadcasts, () => ({ records: readStorage(), ...INITIAL() }));

/** Where the records not in the file are: in the page's storage for now, or nowhere (lost when the page ends). */
export function notInFileKept(state: Pick<BroadcastsState, 'inStorage'>, diskFull: boolean): 'storage' | 'nowhere' {
  return state.inStorage && !diskFull ? 'storage' : 'nowhere';
}

/**
 * The records kept nowhere that lasts: not in the file, and the page's storage refused them or
 * sits on a full disk. They end with the page.
 */
export function keptNowhere(state: BroadcastsState = useUnfinishedBroadcasts.getState(), diskFull = diskFoundFull() !== null): KeptRecord[] {
  if (state.notInFile.length === 0 || notInFileKept(state, diskFull) === 'storage') return [];
  const missing = new Set(state.notInFile);
  return state.records.filter((r) => missing.has(broadcastKey(r)));
}

interface Known {
  records: KeptRecord[];
  file: FileState;
}

async function known(): Promise<Known> {
  const file = await readRecordsFile();
  const fromFile = file.state === 'read' ? file.records : [];
  return { records: union(fromFile, readStorage(), useUnfinishedBroadcasts.getState().records), file };
}

/**
 * Keeps the list: in the page's storage, then in the file. A file that could not be read is not
 * written over (it may hold records this page could not see); its records are taken in again at a
 * later read.
 */
async function persist(records: KeptRecord[], file: FileState): Promise<void> {
  const inStorage = writeStorage(records);
  let fileProblem: string | null = null;
  let fileFailed: BroadcastsState['fileFailed'] = null;
  if (file.state === 'unreadable') {
    fileProblem = `Failed to read ${UNFINISHED_BROADCASTS_FILE}: ${file.reason}`;
    fileFailed = 'read';
  } else {
    const unchanged =
      file.state === 'read' && file.records.length === records.length && file.records.every((r, i) => broadcastKey(r) === broadcastKey(records[i]));
    const nothingToWrite = file.state === 'absent' && records.length === 0;
    if (!unchanged && !nothingToWrite) {
      try {
        const others = file.state === 'read' ? file.others : [];
        await writeTextFile(await appLocalDataPath(UNFINISHED_BROADCASTS_FILE), JSON.stringify([...records, ...others]));
      } catch (error) {
        fileProblem = `Failed to write ${UNFINISHED_BROADCASTS_FILE}: ${errorText(error)}`;
        fileFailed = 'write';
      }
    }
  }
  if (fileProblem) console.error('[Broadcasts]', fileProblem);
  const inFile = new Set(file.state === 'read' ? file.records.map(broadcastKey) : []);
  const notInFile = fileProblem ? records.map(broadcastKey).filter((key) => !inFile.has(key)) : [];
  // Whether the page's storage keeps them meanwhile depends on the disk; a full one is told as at
  // start (a failed write may be the disk itself).
  if (fileFailed === 'write' || notInFile.length > 0) await checkDiskRoom();
  useUnfinishedBroadcasts.setState({ records, fileProblem, fileFailed, notInFile, inStorage });
}

// One change at a time: each reads what the one before it wrote.
let queue: Promise<void> = Promise.resolve();

function update(change: (records: KeptRecord[]) => KeptRecord[]): Promise<void> {
  const run = queue.then(async () => {
    const { records, file } = await known();
    await persist(change(records), file);
  });
  queue = run.catch((error) => console.error('[Broadcasts] Failed to update the unfinished broadcasts:', error));
  return queue;
}

/** Keeps the broadcast (once: a record of the same kind, pending id and transaction is replaced). */
export function recordBroadcast(record: KeptRecord): Promise<void> {
  useUnfinishedBroadcasts.setState((s) => ({ records: [...without(s.records, record), record] }));
  return update((records) => [...without(records, record), record]);
}

/** Forgets it (and only it): its finalization succeeded, or the user gave it up. */
export function forgetBroadcast(record: KeptRecord): Promise<void> {
  useUnfinishedBroadcasts.setState((s) => ({ records: without(s.records, record) }));
  return update((records) => without(records, record));
}

/** The user's mints and transfers to finish, oldest first. */
export function broadcastsOf(userId: string, records: KeptRecord[] = useUnfinishedBroadcasts.getState().records): BroadcastRecord[] {
  return records.filter((r): r is BroadcastRecord => r.userId === userId && !isSpend(r));
}

/** The user's spends of this velm still to be recorded in its wallet's history, oldest first. */
export function spendsOf(userId: string, velmId: string, records: KeptRecord[] = useUnfinishedBroadcasts.getState().records): BroadcastSpendRecord[] {
  return records.filter((r): r is BroadcastSpendRecord => isSpend(r) && r.userId === userId && r.velmId === velmId);
}

/** Whether the user has a mint or transfer that went out and is not finalized (file, storage and this page). */
export async function hasUnfinishedBroadcast(userId: string): Promise<boolean> {
  await reloadUnfinishedBroadcasts();
  return broadcastsOf(userId).length > 0;
}

/**
 * Reads the file and the storage again (a sign-in, a remount); records found only in the storage
 * are written into the file.
 */
export function reloadUnfinishedBroadcasts(): Promise<void> {
  return update((records) => records);
}

/** What the screens of other features may do with the records (featureApi('unfinished-broadcasts')). */
export interface UnfinishedBroadcastsApi {
  /** The records as the page knows them, and why the file could not be kept (a store hook). */
  useRecords: typeof useUnfinishedBroadcasts;
  record: typeof recordBroadcast;
  forget: typeof forgetBroadcast;
  broadcastsOf: typeof broadcastsOf;
  broadcastKey: typeof broadcastKey;
  hasUnfinished: typeof hasUnfinishedBroadcast;
  reload: typeof reloadUnfinishedBroadcasts;
  /** Where the records not in the file are kept meanwhile. */
  notInFileKept: typeof notInFileKept;
  /** The records kept nowhere that lasts, which a close loses. */
  keptNowhere: typeof keptNowhere;
}

declare module '../shell/featureApis' {
  interface FeatureApis {
    'unfinished-broadcasts': UnfinishedBroadcastsApi;
  }
}

registerFeatureApi('unfinished-broadcasts', {
  useRecords: useUnfinishedBroadcasts,
  record: recordBroadcast,
  forget: forgetBroadcast,
  broadcastsOf,
  broadcastKey,
  hasUnfinished: hasUnfinishedBroadcast,
  reload: reloadUnfinishedBroadcasts,
  notInFileKept,
  keptNowhere,
});
