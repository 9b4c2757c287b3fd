import { afterEach, describe, expect, it, vi } from 'vitest';
import { keepStorageThroughFullDisk } from './storageRewrite';

/** The disk checks as a test drives them. */
function checks() {
  const listeners = new Set<(full: boolean) => void>();
  return {
    room: { subscribe: (l: (full: boolean) => void) => (listeners.add(l), () => void listeners.delete(l)) },
    found: (full: boolean) => listeners.forEach((l) => l(full)),
  };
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
    restore: () => {
      proto.setItem = set;
      proto.removeItem = remove;
    },
  };
}

/**
 * A later check with room writes nothing again; then the storage is no longer kept and the
 * engine's methods are its own again.
 */
function writesNothingAgain(engine: ReturnType<typeof engineWrites>, found: (full: boolean) => void) {
  engine.seen.length = 0;
  found(false);
  expect(engine.seen).toEqual([]);
  stop?.();
  stop = null;
  engine.restore();
}

describe('the page storage through a full disk', () => {
  it('writes again, once there is room, each value stored or removed since the disk was last found with room', () => {
    localStorage.setItem('gone', 'old');
    const engine = engineWrites();
    const { room, found } = checks();
    stop = keepStorageThroughFullDisk(localStorage, room);
    localStorage.setItem('before-the-check', '1');
    found(true);
    localStorage.setItem('order', 'b,a');
    localStorage.setItem('order', 'a,b');
    localStorage.removeItem('gone');
    engine.seen.length = 0;
    found(true);
    expect(engine.seen).toEqual([]);
    found(false);
    // Each once, with its value now; a removed key is set and removed again (the engine skips a
    // write that changes nothing).
    expect(engine.seen).toEqual([
      ['remove', 'before-the-check', null],
      ['set', 'before-the-check', '1'],
      ['remove', 'order', null],
      ['set', 'order', 'a,b'],
      ['set', 'gone', ''],
      ['remove', 'gone', null],
    ]);
    expect([localStorage.getItem('order'), localStorage.getItem('gone'), localStorage.getItem('setItem')]).toEqual(['a,b', null, null]);
    // Written once: a later check with room writes nothing again.
    writesNothingAgain(engine, found);
  });

  it('writes nothing again when no check found the disk full', () => {
    const engine = engineWrites();
    const { room, found } = checks();
    stop = keepStorageThroughFullDisk(localStorage, room);
    localStorage.setItem('a', '1');
    found(false);
    found(true);
    writesNothingAgain(engine, found);
  });
});
