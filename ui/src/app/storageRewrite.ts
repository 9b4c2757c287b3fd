// The page's storage on a disk that filled: the web engine's storage takes every value and says
// nothing when it cannot write one to the disk (it may keep it in memory only, or drop it, a large
// one within a second). So each value written (or key removed) is handed to the shell as it is
// written, and the shell keeps it in its memory, which outlasts a reload of the page
// (keep_storage_value). Once a check finds room again after the disk was found full (by this page
// or, before a reload, by the one before it: the shell's own record says so), every value the shell
// kept is written again from the shell's copy, so that what was stored while the disk was full
// reaches the disk; the shell then forgets it. A check with room when the disk was not found full
// forgets what was kept until then. The engine skips a write of the value a key already holds, so a
// value is removed and set again (a removed key is set and removed again). A value the shell could
// not keep is named as lost (`lostStorageKeys`): the shell keeps those names within a bound of its
// own and counts the rest, and the page keeps the names of the writes it could not hand over within
// a bound too, so that neither holds more than it can answer.
import { hasShell } from '../shell/bridge';
import { command } from '../shell/commands';
import { useDiskRoomStore } from '../shell/DiskRoomStore';
import type { KeptStorage } from '../shell/generated/commands';

/** The most the page keeps of the names of keys it could not hand to the shell (UTF-16 units). */
const LOST_NAMES_BOUND = 1 << 20;

/** A key as a log line names it: a long one cut short. */
function shortKey(key: string): string {
  return key.length > 80 ? `${key.slice(0, 80)}…` : key;
}

/** Where the values wait until they are known to be on disk: the shell's memory by default. */
export interface StorageKeeper {
  /** Keeps the newest value of the key (null: removed); its serial, 0 when it could not be kept. */
  keep(key: string, value: string | null): Promise<number>;
  kept(): Promise<KeptStorage>;
  /** Forgets what was kept up to this serial, and that the disk was found full. */
  forget(upTo: number): Promise<unknown>;
}

const shellKeeper: StorageKeeper = {
  keep: (key, value) => command('keep_storage_value', value === null ? { key } : { key, value }),
  kept: () => command('kept_storage_values'),
  forget: (upTo) => command('forget_storage_values', { upTo }),
};

interface Journal {
  /** A check has found the disk full since what is kept was last forgotten. */
  fullSeen: boolean;
  /** The newest serial the shell gave a write of this page. */
  upTo: number;
  /** Keys whose value could not be kept because the shell could not be asked (it names those it refused). */
  lost: Set<string>;
  /** What the names in `lost` take, in UTF-16 units, and how many more were lost past that. */
  lostSize: number;
  lostUnnamed: number;
  /** While a rewrite waits for the kept values: the keys this page writes meanwhile (newer). */
  writtenSince: Set<string> | null;
  /** The writes to the shell not yet answered, and the rewrite under way: what the close waits for. */
  settling: Promise<void>;
}

let active: { journal: Journal; keeper: StorageKeeper } | null = null;

/**
 * Hands every write of `storage` to `keeper` and writes them again once the disk has room after it
 * was full; returns the stop. `room` is the disk's state as the checks find it (the shell's by
 * default).
 */
export function keepStorageThroughFullDisk(
  storage: Storage = window.localStorage,
  room: { subscribe: (listener: (full: boolean) => void) => () => void } = diskRoomChecks,
  keeper: StorageKeeper = shellKeeper,
): () => void {
  const journal: Journal = {
    fullSeen: false,
    upTo: 0,
    lost: new Set(),
    lostSize: 0,
    lostUnnamed: 0,
    writtenSince: null,
    settling: Promise.resolve(),
  };
  const noteLost = (key: string) => {
    if (journal.lost.has(key)) return;
    if (journal.lostSize + key.length > LOST_NAMES_BOUND) {
      journal.lostUnnamed += 1;
      return;
    }
    journal.lost.add(key);
    journal.lostSize += key.length;
  };
  const clearLost = () => {
    journal.lost.clear();
    journal.lostSize = 0;
    journal.lostUnnamed = 0;
  };
  const after = (step: () => Promise<void>) => {
    journal.settling = journal.settling.then(step, step);
    return journal.settling;
  };
  // The methods are replaced on the prototype: a property set on a Storage itself would be stored
  // as an item of that name.
  const proto = Object.getPrototypeOf(storage) as Storage;
  const original = { setItem: proto.setItem, removeItem: proto.removeItem, clear: proto.clear };
  const set = (key: string, value: string) => original.setItem.call(storage, key, value);
  const remove = (key: string) => original.removeItem.call(storage, key);
  const handOn = (key: string, value: string | null) => {
    journal.writtenSince?.add(key);
    // Sent at once, in the order written (the shell takes them on its main loop in that order).
    const kept = keeper.keep(key, value).then(
      (serial) => {
        if (typeof serial === 'number' && serial > 0) {
          journal.upTo = Math.max(journal.upTo, serial);
          if (journal.lost.delete(key)) journal.lostSize -= key.length;
        } else if (typeof serial !== 'number') {
          noteLost(key);
        }
        // 0: the shell refused it, and names it as lost itself (or counts it).
      },
      (error: unknown) => {
        noteLost(key);
        console.error(`[Storage] Failed to keep ${shortKey(key)} until it is on disk:`, error);
      },
    );
    void after(() => kept);
  };
  proto.setItem = function setItem(this: Storage, key: string, value: string) {
    original.setItem.call(this, key, value);
    if (this === storage) handOn(String(key), String(value));
  };
  proto.removeItem = function removeItem(this: Storage, key: string) {
    original.removeItem.call(this, key);
    if (this === storage) handOn(String(key), null);
  };
  proto.clear = function clear(this: Storage) {
    const keys: string[] = [];
    if (this === storage) {
      for (let i = 0; i < this.length; i++) {
        const key = this.key(i);
        if (key !== null) keys.push(key);
      }
    }
    original.clear.call(this);
    for (const key of keys) handOn(key, null);
  };

  const writeAgain = async () => {
    const since = new Set<string>();
    journal.writtenSince = since;
    let kept: KeptStorage;
    try {
      kept = await keeper.kept();
    } catch (error) {
      console.error('[Storage] Failed to read the values kept until there is room:', error);
      return;
    } finally {
      journal.writtenSince = null;
    }
    let written = 0;
    for (const entry of kept.values) {
      // A key written after the kept values were read holds a newer value, itself kept.
      if (since.has(entry.key)) continue;
      written += writeOne(entry.key, entry.value ?? null) ? 1 : 0;
    }
    // A value the shell could not keep is written again from the page's storage, where the engine
    // may still hold it.
    for (const key of new Set([...kept.lost, ...journal.lost])) {
      if (since.has(key)) continue;
      const value = storage.getItem(key);
      if (value !== null) written += writeOne(key, value) ? 1 : 0;
    }
    clearLost();
    journal.fullSeen = false;
    await keeper.forget(kept.upTo).catch((error: unknown) => console.error('[Storage] Failed to forget the values written again:', error));
    if (written > 0) console.log(`[Storage] The disk has room again: ${written} value(s) stored while it was full written again`);
  };
  const writeOne = (key: string, value: string | null): boolean => {
    try {
      if (value === null) {
        set(key, '');
        remove(key);
      } else {
        remove(key);
        set(key, value);
      }
      return true;
    } catch (error) {
      console.error(`[Storage] Failed to write ${shortKey(key)} again:`, error);
      return false;
    }
  };

  // Room with no full disk seen: what was kept until now is on disk (the engine had room for it).
  const forgetKept = async () => {
    const upTo = journal.upTo;
    if (upTo === 0) return;
    clearLost();
    await keeper.forget(upTo).catch((error: unknown) => console.error('[Storage] Failed to forget the values kept:', error));
  };
  // What the shell kept before this page started (a reload): a full disk seen then is one seen now.
  void after(async () => {
    try {
      const kept = await keeper.kept();
      if (kept.fullSeen) journal.fullSeen = true;
      journal.upTo = Math.max(journal.upTo, kept.upTo);
    } catch (error) {
      console.error('[Storage] Failed to read the values kept until there is room:', error);
    }
  });
  const stop = room.subscribe((full) => {
    if (full) journal.fullSeen = true;
    else void after(() => (journal.fullSeen ? writeAgain() : forgetKept()));
  });
  const me = { journal, keeper };
  active = me;
  return () => {
    stop();
    Object.assign(proto, original);
    if (active === me) active = null;
  };
}

/**
 * Puts what the shell keeps of the page's storage back into it, once at page start before any store
 * reads it (main.tsx): after a reload on a full disk the engine may have dropped a value the shell
 * still keeps, and a store reading its absence would start from its defaults, and its next write
 * would replace the kept value. What the shell keeps is the newest write of each key (null:
 * removed); a key whose value it could not keep is left as the page's storage has it. The writes
 * are not handed to the shell again (they are what it keeps). While the disk stays full the engine
 * may give a large value up again (it then answers what is on disk, or none), so the storage answers
 * each value put back (or removal) in place of the engine until the page writes that key again
 * (`answerPutBack`). Resolves whatever happens (a page with no shell keeps nothing); the number of
 * values written back.
 */
export async function restoreKeptStorage(storage: Storage = window.localStorage, keeper: StorageKeeper = shellKeeper): Promise<number> {
  let kept: KeptStorage;
  try {
    kept = await keeper.kept();
  } catch (error) {
    if (hasShell()) console.error('[Storage] Failed to read the values kept until there is room:', error);
    return 0;
  }
  let restored = 0;
  const values = new Map<string, string | null>();
  for (const entry of kept.values) {
    const value = entry.value ?? null;
    values.set(entry.key, value);
    if (storage.getItem(entry.key) === value) continue;
    try {
      if (value === null) storage.removeItem(entry.key);
      else storage.setItem(entry.key, value);
      restored += 1;
    } catch (error) {
      console.error(`[Storage] Failed to put back the kept value of ${shortKey(entry.key)}:`, error);
    }
  }
  if (values.size > 0) answerPutBack(storage, values);
  if (restored > 0) console.log(`[Storage] ${restored} value(s) the page's storage did not hold put back from the shell's copy`);
  return restored;
}

/**
 * Makes `storage` answer each of `values` (null: none) in place of what it holds, until the key is
 * written or removed (or the storage cleared). The methods are replaced on the prototype, as for
 * the keeping above.
 */
function answerPutBack(storage: Storage, values: Map<string, string | null>): void {
  const proto = Object.getPrototypeOf(storage) as Storage;
  const own = { getItem: proto.getItem, setItem: proto.setItem, removeItem: proto.removeItem, clear: proto.clear };
  proto.getItem = function getItem(this: Storage, key: string) {
    const value = values.get(String(key));
    return value !== undefined && this === storage ? value : own.getItem.call(this, key);
  };
  proto.setItem = function setItem(this: Storage, key: string, value: string) {
    own.setItem.call(this, key, value);
    if (this === storage) values.delete(String(key));
  };
  proto.removeItem = function removeItem(this: Storage, key: string) {
    own.removeItem.call(this, key);
    if (this === storage) values.delete(String(key));
  };
  proto.clear = function clear(this: Storage) {
    own.clear.call(this);
    if (this === storage) values.clear();
  };
}

/** Resolves once every write handed to the shell has been answered and a rewrite under way is done. */
export function storageSettled(): Promise<void> {
  return active?.journal.settling ?? Promise.resolve();
}

/** The storage keys lost if the program ends before the disk has room: their names, and how many more. */
export interface LostStorage {
  keys: string[];
  /** Keys lost whose names were too large to keep as well. */
  unnamed: number;
}

/**
 * The keys whose value could not be kept until it is on disk (the shell's list and this page's):
 * lost if the program ends before the disk has room. None when nothing can be asked.
 */
export async function lostStorageKeys(): Promise<LostStorage> {
  const now = active;
  if (!now) return { keys: [], unnamed: 0 };
  await now.journal.settling;
  let shellLost: string[] = [];
  let shellUnnamed = 0;
  try {
    const kept = await now.keeper.kept();
    shellLost = kept.lost;
    shellUnnamed = typeof kept.lostUnnamed === 'number' ? kept.lostUnnamed : 0;
  } catch {
    // The page's own list is what is known.
  }
  return { keys: [...new Set([...shellLost, ...now.journal.lost])].sort(), unnamed: shellUnnamed + now.journal.lostUnnamed };
}


/** The shell's disk checks: full or not, at each check. */
const diskRoomChecks = {
  subscribe: (listener: (full: boolean) => void) => useDiskRoomStore.subscribe((s) => listener(s.full !== null)),
};
