import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KeptStorage } from '../shell/generated/commands';
import { keepStorageThroughFullDisk, lostStorageKeys, restoreKeptStorage, storageSettled, type StorageKeeper } from './storageRewrite';

/** The disk checks as a test drives them; a check that finds the disk full is noted by the shell too. */
function checks(shell: ReturnType<typeof fakeShell>) {
  const listeners = new Set<(full: boolean) => void>();
  return {
    room: { subscribe: (l: (full: boolean) => void) => (listeners.add(l), () => void listeners.delete(l)) },
    found: async (full: boolean) => {
      if (full) shell.fullSeen = true;
      listeners.forEach((l) => l(full));
      await storageSettled();
    },
  };
}

/**
 * The shell's keeping of the page's writes, as its commands do it: the newest value of each key, a
 * bound past which a value is lost, and a forget up to a serial. It outlasts the page (a reload).
 */
function fakeShell(bound = Infinity) {
  const entries = new Map<string, { value: string | null; lost: boolean; serial: number }>();
  let serial = 0;
  let gate: Promise<void> | null = null;
  let onAsked = () => undefined as void;
  const shell = {
    fullSeen: false,
    entries,
    /** Holds the answer of the next kept() until `release` is called; `asked` once it is asked. */
    holdKept() {
      let release = () => undefined as void;
      gate = new Promise<void>((r) => (release = r));
      const asked = new Promise<void>((r) => (onAsked = r));
      return { release, asked };
    },
    keeper: {
      keep: async (key: string, value: string | null) => {
        serial += 1;
        const fits = (value?.length ?? 0) <= bound;
        entries.set(key, { value: fits ? value : null, lost: !fits, serial });
        return fits ? serial : 0;
      },
      kept: async (): Promise<KeptStorage> => {
        const snapshot: KeptStorage = {
          values: [...entries].sort(([a], [b]) => a.localeCompare(b)).filter(([, e]) => !e.lost).map(([key, e]) => ({ key, value: e.value, serial: e.serial })),
          lost: [...entries].filter(([, e]) => e.lost).map(([key]) => key),
          lostUnnamed: 0,
          fullSeen: shell.fullSeen,
          upTo: serial,
        };
        onAsked();
        if (gate) {
          const wait = gate;
          gate = null;
          await wait;
        }
        return snapshot;
      },
      forget: async (upTo: number) => {
        for (const [key, e] of entries) if (e.serial <= upTo) entries.delete(key);
        if (entries.size === 0) shell.fullSeen = false;
        return true;
      },
    } satisfies StorageKeeper,
  };
  return shell;
}

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  localStorage.clear();
  vi.restoreAllMocks();
});

/** The writes that reach the engine's own methods, as [method, key, value]. */
function engineWrites() {
  const seen: Array<[string, string, string | null]> = [];
  const proto = Storage.prototype;
  const set = proto.setItem;
  const remove = proto.removeItem;
  proto.setItem = function (this: Storage, k: string, v: string) {
    seen.push(['set', k, v]);
    set.call(this, k, v);
  };
  proto.removeItem = function (this: Storage, k: string) {
    seen.push(['remove', k, null]);
    remove.call(this, k);
  };
  return {
    seen,
    /** The engine gives a value up without a word (as it does with a large one on a full disk). */
    drop: (k: string) => remove.call(localStorage, k),
    /** The engine answers again what its disk holds (a write it could not keep there). */
    revert: (k: string, v: string) => set.call(localStorage, k, v),
    restore: () => {
      proto.setItem = set;
      proto.removeItem = remove;
    },
  };
}

/** A page (again, after a reload) that hands its writes to `shell`. */
async function page(shell: ReturnType<typeof fakeShell>) {
  stop?.();
  const c = checks(shell);
  stop = keepStorageThroughFullDisk(localStorage, c.room, shell.keeper);
  await storageSettled();
  return c;
}

describe('the page storage through a full disk', () => {
  it('writes again from the shell, once there is room, each value stored or removed while the disk was full, across a reload', async () => {
    localStorage.setItem('gone', 'old');
    const engine = engineWrites();
    const shell = fakeShell();
    const first = await page(shell);
    localStorage.setItem('before-the-check', '1');
    await first.found(true);
    localStorage.setItem('order', 'b,a');
    localStorage.setItem('order', 'a,b');
    const big = 'x'.repeat(2 * 1024 * 1024);
    localStorage.setItem('draft', big);
    localStorage.removeItem('gone');
    await storageSettled();
    // The engine drops the large value, and the page is reloaded: the shell still has it all.
    engine.drop('draft');
    const second = await page(shell);
    engine.seen.length = 0;
    await second.found(true);
    expect(engine.seen).toEqual([]);
    await second.found(false);
    // Each once, with its last value, from the shell's copy; a removed key is set and removed again
    // (the engine skips a write that changes nothing).
    expect(engine.seen).toEqual([
      ['remove', 'before-the-check', null],
      ['set', 'before-the-check', '1'],
      ['remove', 'draft', null],
      ['set', 'draft', big],
      ['set', 'gone', ''],
      ['remove', 'gone', null],
      ['remove', 'order', null],
      ['set', 'order', 'a,b'],
    ].sort((a, b) => String(a[1]).localeCompare(String(b[1]))));
    expect([localStorage.getItem('order'), localStorage.getItem('gone'), localStorage.getItem('draft')?.length]).toEqual(['a,b', null, big.length]);
    // Written once: the shell forgot them, and a later check with room writes nothing again.
    expect(shell.entries.size).toBe(0);
    engine.seen.length = 0;
    await second.found(false);
    expect(engine.seen).toEqual([]);
    expect(await lostStorageKeys()).toEqual({ keys: [], unnamed: 0 });
    engine.restore();
  });

  it('writes nothing again when no check found the disk full, and the shell forgets what it kept', async () => {
    const engine = engineWrites();
    const shell = fakeShell();
    const c = await page(shell);
    localStorage.setItem('a', '1');
    await storageSettled();
    expect(shell.entries.size).toBe(1);
    engine.seen.length = 0;
    await c.found(false);
    expect(engine.seen).toEqual([]);
    expect(shell.entries.size).toBe(0);
    engine.restore();
  });

  it('does not write an older kept value over one the page stored while it read them', async () => {
    const shell = fakeShell();
    const c = await page(shell);
    localStorage.setItem('order', 'old');
    await c.found(true);
    const { release, asked } = shell.holdKept();
    const done = c.found(false);
    await asked;
    localStorage.setItem('order', 'new');
    release();
    await done;
    expect(localStorage.getItem('order')).toBe('new');
    // The newer value stays kept until a later check writes it.
    expect(shell.entries.get('order')?.value).toBe('new');
  });

  it('names as lost a value the shell could not keep, and writes it again from the page where the engine still holds it', async () => {
    const engine = engineWrites();
    const shell = fakeShell(10);
    const c = await page(shell);
    await c.found(true);
    localStorage.setItem('small', 'ok');
    localStorage.setItem('huge', 'y'.repeat(11));
    await storageSettled();
    expect(await lostStorageKeys()).toEqual({ keys: ['huge'], unnamed: 0 });
    engine.seen.length = 0;
    await c.found(false);
    expect(engine.seen.filter(([, k]) => k === 'huge')).toEqual([
      ['remove', 'huge', null],
      ['set', 'huge', 'y'.repeat(11)],
    ]);
    expect(await lostStorageKeys()).toEqual({ keys: [], unnamed: 0 });
    engine.restore();
  });

  it('keeps the names of the writes it could not hand to the shell within a bound, and counts the rest', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const shell = fakeShell();
    shell.keeper.keep = () => Promise.reject(new Error('the shell is not there'));
    const c = await page(shell);
    await c.found(true);
    const long = (n: number) => `${n}`.padEnd(600 * 1024, 'k');
    localStorage.removeItem(long(1));
    localStorage.removeItem(long(2));
    localStorage.removeItem(long(3));
    localStorage.setItem('small', 'v');
    await storageSettled();
    expect(await lostStorageKeys()).toEqual({ keys: [long(1), 'small'].sort(), unnamed: 2 });
    // Written again (or not there to write) once there is room: nothing is named any more.
    await c.found(false);
    expect(await lostStorageKeys()).toEqual({ keys: [], unnamed: 0 });
  });

  it('puts back, at the start of a page after a reload, what the engine dropped of the kept values, and leaves the rest', async () => {
    const shell = fakeShell(10);
    const first = await page(shell);
    await first.found(true);
    localStorage.setItem('order', 'a,b');
    localStorage.setItem('same', 'kept');
    localStorage.setItem('huge', 'y'.repeat(11));
    localStorage.removeItem('gone');
    await storageSettled();
    stop?.();
    stop = null;
    // The engine dropped some and kept older values of others; the page is reloaded.
    localStorage.removeItem('order');
    localStorage.setItem('gone', 'older');
    localStorage.setItem('huge', 'older');
    const engine = engineWrites();
    expect(await restoreKeptStorage(localStorage, shell.keeper)).toBe(2);
    // The kept value and the kept removal put back; a value the storage holds as kept is not
    // written; a key the shell could not keep is left as the storage has it.
    expect(engine.seen).toEqual([
      ['remove', 'gone', null],
      ['set', 'order', 'a,b'],
    ]);
    expect([localStorage.getItem('order'), localStorage.getItem('gone'), localStorage.getItem('same'), localStorage.getItem('huge')]).toEqual(['a,b', null, 'kept', 'older']);
    // The disk still full, the engine gives a value put back up again: the storage still answers
    // it, until the page writes the key anew.
    engine.drop('order');
    engine.drop('same');
    engine.revert('gone', 'older');
    expect([localStorage.getItem('order'), localStorage.getItem('same'), localStorage.getItem('gone')]).toEqual(['a,b', 'kept', null]);
    localStorage.setItem('order', 'b,a');
    localStorage.removeItem('same');
    expect([localStorage.getItem('order'), localStorage.getItem('same')]).toEqual(['b,a', null]);
    // (The engine's methods stay watched: the storage's answering now stands over them.)
    // Still kept by the shell: written again once there is room, as before the reload.
    const second = await page(shell);
    await second.found(false);
    expect(shell.entries.size).toBe(0);
  });

  it('starts a page that has no shell to ask: nothing put back', async () => {
    localStorage.setItem('order', 'a,b');
    expect(await restoreKeptStorage(localStorage)).toBe(0);
    expect(localStorage.getItem('order')).toBe('a,b');
  });
});
