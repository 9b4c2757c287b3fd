import { describe, expect, it, vi } from 'vitest';
import { DATA_FOLDER, fakeDataFolder } from '../test/dataFolder';
import { useDiskRoomStore } from '../shell/DiskRoomStore';
import { installFakeBridge } from '../shell/fakeBridge';
import {
  broadcastKey,
  broadcastsOf,
  forgetBroadcast,
  hasUnfinishedBroadcast,
  recordBroadcast,
  reloadUnfinishedBroadcasts,
  UNFINISHED_BROADCASTS_FILE,
  UNFINISHED_BROADCASTS_KEY,
  useUnfinishedBroadcasts,
  type BroadcastMintRecord,
  type BroadcastTransferRecord,
} from './unfinishedBroadcasts';

const mint = (txid: string, pendingId = 'pend-1'): BroadcastMintRecord => ({ kind: 'mint', userId: 'ada', pendingId, txid, velmId: 'v-lyra', name: 'Lyra' });
const transfer: BroadcastTransferRecord = { kind: 'transfer', userId: 'ada', velmId: 'nova', name: 'Nova', pendingTransferId: 'pend-1', txid: 'tx-t' };

function setup(files: Record<string, string> = {}) {
  const fake = installFakeBridge({});
  const folder = fakeDataFolder(fake, files);
  const inFile = () => JSON.parse(folder.files[folder.path(UNFINISHED_BROADCASTS_FILE)] ?? 'null');
  const inStorage = () => JSON.parse(localStorage.getItem(UNFINISHED_BROADCASTS_KEY) ?? 'null');
  return { fake, folder, inFile, inStorage };
}

describe('the unfinished broadcasts', () => {
  it('tell records apart by kind, pending id and transaction: forgetting one keeps the others', async () => {
    const { inFile, inStorage } = setup();
    await recordBroadcast(mint('tx-a'));
    await recordBroadcast(mint('tx-b'));
    await recordBroadcast(transfer);
    // The same record again replaces itself.
    await recordBroadcast(mint('tx-a'));
    expect(inFile()).toEqual([mint('tx-b'), transfer, mint('tx-a')]);

    await forgetBroadcast(mint('tx-a'));
    expect(inFile()).toEqual([mint('tx-b'), transfer]);
    expect(inStorage()).toEqual([mint('tx-b'), transfer]);
    expect(broadcastsOf('ada')).toEqual([mint('tx-b'), transfer]);

    await forgetBroadcast(mint('tx-b'));
    await forgetBroadcast(transfer);
    expect(inFile()).toEqual([]);
    expect(inStorage()).toBeNull();
    expect(await hasUnfinishedBroadcast('ada')).toBe(false);
  });

  it('live in the file: a page storage the engine wiped finds them again at the next sign-in', async () => {
    const { folder } = setup();
    await recordBroadcast(mint('tx-a'));
    localStorage.clear();
    useUnfinishedBroadcasts.setState({ records: [] });
    await reloadUnfinishedBroadcasts();
    expect(broadcastsOf('ada')).toEqual([mint('tx-a')]);
    expect(JSON.parse(localStorage.getItem(UNFINISHED_BROADCASTS_KEY) ?? '[]')).toEqual([mint('tx-a')]);
    expect(Object.keys(folder.files)).toEqual([folder.path(UNFINISHED_BROADCASTS_FILE)]);
  });

  it.each([
    ['no file yet', undefined],
    ['a file with other records', JSON.stringify([transfer])],
  ])('records kept only in the page storage are taken into the file (%s)', async (_, content) => {
    const files: Record<string, string> = {};
    const { folder, inFile } = setup(files);
    if (content !== undefined) files[folder.path(UNFINISHED_BROADCASTS_FILE)] = content;
    localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify([mint('tx-old'), { kind: 'mint', txid: 'junk' }]));
    useUnfinishedBroadcasts.setState({ records: [] });
    await reloadUnfinishedBroadcasts();
    const expected = content === undefined ? [mint('tx-old')] : [transfer, mint('tx-old')];
    expect(inFile()).toEqual(expected);
    expect(broadcastsOf('ada')).toEqual(expected);
  });

  it('a failed file write keeps the record in the storage and the page, and the next write takes it in', async () => {
    const { folder, inFile, inStorage } = setup();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    folder.failWrites = true;
    await recordBroadcast(mint('tx-a'));
    expect(inFile()).toBeNull();
    expect(inStorage()).toEqual([mint('tx-a')]);
    expect(useUnfinishedBroadcasts.getState().fileProblem).toMatch(/No space left on device/);
    expect(errors).toHaveBeenCalled();

    expect(useUnfinishedBroadcasts.getState().notInFile).toEqual([broadcastKey(mint('tx-a'))]);

    // Only what the file does not hold is named as not kept.
    folder.failWrites = false;
    await recordBroadcast(transfer);
    expect(inFile()).toEqual([mint('tx-a'), transfer]);
    expect(useUnfinishedBroadcasts.getState().fileProblem).toBeNull();
    expect(useUnfinishedBroadcasts.getState().notInFile).toEqual([]);
    folder.failWrites = true;
    await recordBroadcast(mint('tx-b'));
    expect(inFile()).toEqual([mint('tx-a'), transfer]);
    expect(useUnfinishedBroadcasts.getState().notInFile).toEqual([broadcastKey(mint('tx-b'))]);
    folder.failWrites = false;
  });

  it('asks the room of the disk after a failed write, and only then: a full disk is told', async () => {
    const { fake, folder } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await recordBroadcast(mint('tx-a'));
    expect(fake.callsOf('check_disk_room')).toHaveLength(0);
    expect(useDiskRoomStore.getState().notice).toBeNull();

    folder.failWrites = true;
    folder.freeMiB = 3;
    await recordBroadcast(mint('tx-b'));
    expect(fake.callsOf('check_disk_room')).toHaveLength(1);
    expect(useDiskRoomStore.getState().notice).toEqual({ folder: DATA_FOLDER, freeMiB: 3, neededMiB: 32 });

    // A write that fails on a disk with room (a folder without rights) shows no full disk.
    folder.freeMiB = 900;
    await recordBroadcast(mint('tx-c'));
    expect(fake.callsOf('check_disk_room')).toHaveLength(2);
    expect(useDiskRoomStore.getState().notice).toBeNull();
    folder.failWrites = false;
  });

  it('a file that cannot be read is never written over, and its records are not forgotten', async () => {
    const files: Record<string, string> = {};
    const { fake, folder, inStorage } = setup(files);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    files[folder.path(UNFINISHED_BROADCASTS_FILE)] = JSON.stringify([transfer]);
    fake.setHandler('plugin:fs|read_text_file', () => {
      throw 'failed to read file: Permission denied';
    });
    await recordBroadcast(mint('tx-a'));
    expect(JSON.parse(files[folder.path(UNFINISHED_BROADCASTS_FILE)])).toEqual([transfer]);
    expect(inStorage()).toEqual([mint('tx-a')]);
    expect(useUnfinishedBroadcasts.getState().fileProblem).toMatch(/Failed to read unfinished-broadcasts.json: .*Permission denied/);
    // Not known to be in the file: named as not kept.
    expect(useUnfinishedBroadcasts.getState().notInFile).toEqual([broadcastKey(mint('tx-a'))]);
    // Readable again: both are known, and the file gets them both.
    fakeDataFolder(fake, files);
    await reloadUnfinishedBroadcasts();
    expect(broadcastsOf('ada')).toEqual([transfer, mint('tx-a')]);
    expect(JSON.parse(files[folder.path(UNFINISHED_BROADCASTS_FILE)])).toEqual([transfer, mint('tx-a')]);
  });

  it('writes back, as they were, the entries of the file it cannot read', async () => {
    const others = [{ kind: 'mint', userId: 'ada', txid: 'tx-partial' }, { kind: 'burn', userId: 'ada', txid: 'tx-later', extra: [1, 2] }, 42, 'text', null];
    const files: Record<string, string> = {};
    const { folder, inFile } = setup(files);
    files[folder.path(UNFINISHED_BROADCASTS_FILE)] = JSON.stringify([mint('tx-a'), ...others]);
    await reloadUnfinishedBroadcasts();
    expect(broadcastsOf('ada')).toEqual([mint('tx-a')]);
    await recordBroadcast(mint('tx-b'));
    expect(inFile()).toEqual([mint('tx-a'), mint('tx-b'), ...others]);
    await forgetBroadcast(mint('tx-a'));
    await forgetBroadcast(mint('tx-b'));
    expect(inFile()).toEqual(others);
    expect(broadcastsOf('ada')).toEqual([]);
  });

  it('changes made at once each see the one before', async () => {
    const { inFile } = setup();
    await Promise.all([recordBroadcast(mint('tx-a')), recordBroadcast(mint('tx-b')), forgetBroadcast(mint('tx-a')), recordBroadcast(transfer)]);
    expect(inFile()).toEqual([mint('tx-b'), transfer]);
  });

  it('takes in a file of 60,000 records with work in proportion to them, not to every pair of them', async () => {
    const n = 60_000;
    const many = Array.from({ length: n }, (_, i) => mint(`tx-${i}`, `pend-${i}`));
    const files: Record<string, string> = {};
    const { folder, inFile } = setup(files);
    files[folder.path(UNFINISHED_BROADCASTS_FILE)] = JSON.stringify(many);
    // The storage and the page hold some of the same records, and one of their own each.
    localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify([...many.slice(0, 500), mint('tx-storage')]));
    useUnfinishedBroadcasts.setState({ records: [...many.slice(n - 500), mint('tx-page')] });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // Each record's key is one JSON text: counting them counts the work.
    const stringify = vi.spyOn(JSON, 'stringify');
    await reloadUnfinishedBroadcasts();
    const keys = stringify.mock.calls.length;
    stringify.mockRestore();
    expect(broadcastsOf('ada')).toHaveLength(n + 2);
    expect(broadcastsOf('ada').slice(-2)).toEqual([mint('tx-storage'), mint('tx-page')]);
    expect(inFile()).toHaveLength(n + 2);
    expect(keys).toBeLessThan(10 * n);
  }, 60_000);
});
