// The page's storage on a disk that filled: the web engine's storage takes every value and says
// nothing when it cannot write one to the disk. So each key written (or removed) since the disk
// was last found with room is noted, and once a check finds room again after it found the disk
// full, each of those keys is written again from the page's own copy, so that what was stored while
// the disk was full reaches the disk. The engine skips a write of the value a key already holds,
// so a value is removed and set again (a removed key is set and removed again).
import { useDiskRoomStore } from '../shell/DiskRoomStore';

interface Journal {
  /** The keys written since the disk was last found with room. */
  keys: Set<string>;
  /** Whether a check has found the disk full since then. */
  fullSeen: boolean;
}

/**
 * Notes the writes of `storage` and writes them again once the disk has room after it was full;
 * returns the stop. `room` is the disk's state as the checks find it (the shell's by default).
 */
export function keepStorageThroughFullDisk(
  storage: Storage = window.localStorage,
  room: { subscribe: (listener: (full: boolean) => void) => () => void } = diskRoomChecks,
): () => void {
  const journal: Journal = { keys: new Set(), fullSeen: false };
  // The methods are replaced on the prototype: a property set on a Storage itself would be stored
  // as an item of that name.
  const proto = Object.getPrototypeOf(storage) as Storage;
  const original = { setItem: proto.setItem, removeItem: proto.removeItem, clear: proto.clear };
  const set = (key: string, value: string) => original.setItem.call(storage, key, value);
  const remove = (key: string) => original.removeItem.call(storage, key);
  proto.setItem = function setItem(this: Storage, key: string, value: string) {
    if (this === storage) journal.keys.add(String(key));
    original.setItem.call(this, key, value);
  };
  proto.removeItem = function removeItem(this: Storage, key: string) {
    if (this === storage) journal.keys.add(String(key));
    original.removeItem.call(this, key);
  };
  proto.clear = function clear(this: Storage) {
    if (this === storage) {
      for (let i = 0; i < this.length; i++) {
        const key = this.key(i);
        if (key !== null) journal.keys.add(key);
      }
    }
    original.clear.call(this);
  };
  const stop = room.subscribe((full) => {
    if (full) {
      journal.fullSeen = true;
      return;
    }
    if (journal.fullSeen) writeAgain(storage, journal.keys, set, remove);
    journal.keys = new Set();
    journal.fullSeen = false;
  });
  return () => {
    stop();
    Object.assign(proto, original);
  };
}

function writeAgain(storage: Storage, keys: Set<string>, set: (key: string, value: string) => void, remove: (key: string) => void) {
  let written = 0;
  for (const key of keys) {
    try {
      const value = storage.getItem(key);
      if (value === null) {
        set(key, '');
        remove(key);
      } else {
        remove(key);
        set(key, value);
      }
      written += 1;
    } catch (error) {
      console.error(`[Storage] Failed to write ${key} again:`, error);
    }
  }
  if (written > 0) console.log(`[Storage] The disk has room again: ${written} value(s) stored while it was full written again`);
}

/** The shell's disk checks: full or not, at each check. */
const diskRoomChecks = {
  subscribe: (listener: (full: boolean) => void) => useDiskRoomStore.subscribe((s) => listener(s.full !== null)),
};
