// What the program says of the records file and of a full disk, on the dashboard and when the main
// window is closed, with every feature registered: a records file that cannot be read on a disk
// with room keeps its records in the page's storage and asks nothing at the close; a full disk,
// found by the check during the run or by the close's own, asks first.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DISK_ROOM_CHECK_MS, setDiskRoomInterval } from './shell/DiskRoomStore';
import { installFakeBridge, type FakeBridge } from './shell/fakeBridge';
import { DATA_FOLDER, fakeDataFolder, type FakeDataFolder } from './test/dataFolder';
import { velm } from './test/fixtures';
import { UNFINISHED_BROADCASTS_FILE, UNFINISHED_BROADCASTS_KEY, useUnfinishedBroadcasts } from './wallet/unfinishedBroadcasts';
import './features';
import { App } from './app/App';

const RECORDS = `${DATA_FOLDER}/${UNFINISHED_BROADCASTS_FILE}`;
const lyra = { kind: 'mint', userId: 'ada', pendingId: 'pend-1', txid: 'c4'.repeat(32), velmId: 'v-lyra', name: 'Lyra' };
const vega = { kind: 'mint', userId: 'ada', pendingId: 'pend-2', txid: 'e5'.repeat(32), velmId: 'v-vega', name: 'Vega' };

/** A test's interval: nothing runs until `tick`. */
function manualInterval() {
  const runs = new Map<number, { ms: number; run: () => void }>();
  let next = 0;
  setDiskRoomInterval((ms, run) => {
    const id = next++;
    runs.set(id, { ms, run });
    return () => runs.delete(id);
  });
  return {
    periods: () => [...runs.values()].map((r) => r.ms),
    tick: () => act(() => runs.forEach((r) => r.run())),
  };
}

async function startSignedIn(prepare: (folder: FakeDataFolder, fake: FakeBridge) => void = () => undefined) {
  const fake = installFakeBridge({
    replies: {
      check_first_run: { result: { is_first_run: false } },
      authenticate: { result: { success: true, user_id: 'ada', data_dir: '/data/ada' } },
      list_velms: { result: [velm('nova')] },
      check_sessions: { result: { has_session: false } },
      list_running_writes: { result: [] },
      force_exit: { pending: true },
    },
  });
  const folder = fakeDataFolder(fake);
  prepare(folder, fake);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  render(<App />);
  fireEvent.change(await screen.findByLabelText('Username'), { target: { value: 'ada' } });
  fireEvent.change(screen.getByLabelText('Master Password'), { target: { value: 'secret' } });
  fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
  await screen.findByText('VELMS (1 loaded)');
  return { fake, folder };
}

async function closeWindow(fake: FakeBridge) {
  await waitFor(() => expect(fake.listenerCount('window:close-requested')).toBeGreaterThan(0));
  act(() => fake.fire('window:close-requested'));
}

afterEach(() => {
  setDiskRoomInterval(undefined);
  localStorage.clear();
});

const readFailure = (what: string) => (folder: FakeDataFolder, fake: FakeBridge) => {
  folder.files[RECORDS] = JSON.stringify([lyra]);
  fake.setHandler('plugin:fs|read_text_file', (a) => {
    if (String(a.path) === RECORDS) throw `failed to read file ${RECORDS}: ${what}`;
    return folder.files[String(a.path)];
  });
};

describe('the records file told as it is', () => {
  it.each([
    ['a FIFO at its path', readFailure('it is a FIFO, not a regular file'), 'it is a FIFO, not a regular file'],
    ['a folder at its path', readFailure('it is a folder, not a file'), 'it is a folder, not a file'],
    ['a file too large', readFailure('it is larger than 64 MiB'), 'it is larger than 64 MiB'],
  ])('%s, on a disk with room: kept in the page for now, and the close asks nothing', async (_, prepare, what) => {
    localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify([vega]));
    const { fake, folder } = await startSignedIn(prepare);
    await screen.findByText('Unfinished mint: Vega');
    const told = (await screen.findByText(/^Failed to read unfinished-broadcasts\.json/)).textContent;
    expect(told).toBe(
      `Failed to read unfinished-broadcasts.json: failed to read file ${RECORDS}: ${what}. ` +
        "Vega is kept in the page's storage for now, not in the records file: it is written into the file once the file can be read.",
    );
    expect(told).not.toMatch(/lost|[Ff]ree/);
    // Not written over: what is at the path may hold records this page cannot see.
    expect(JSON.parse(folder.files[RECORDS])).toEqual([lyra]);
    expect(screen.queryByRole('alert', { name: 'The disk is full' })).toBeNull();

    await closeWindow(fake);
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a write refused by a full disk: the record is named as lost at the close, which asks first', async () => {
    localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify([vega]));
    const { fake, folder } = await startSignedIn((folder) => {
      folder.files[RECORDS] = JSON.stringify([lyra]);
      folder.failWrites = true;
      folder.freeMiB = 3;
    });
    const told = (await screen.findByText(/^Failed to write unfinished-broadcasts\.json/)).textContent;
    expect(told).toBe(
      `Failed to write unfinished-broadcasts.json: failed to write file ${RECORDS}: No space left on device. ` +
        'Vega is not kept in the records file: it will be lost when Velms closes. Free some disk space before it closes: it is written into the file as it closes.',
    );
    await closeWindow(fake);
    const dialog = await screen.findByRole('dialog', { name: 'Records Not Kept' });
    const text = within(dialog).getByRole('alert').textContent;
    expect(text).toContain('One unfinished mint or transfer is not in the records file, and the disk is too full for the page to keep it.');
    expect(text).toContain('What Velms stored in the page since the disk filled');
    expect(text).toContain(`Free at least 29 MB on the disk that holds ${DATA_FOLDER}`);
    expect(text).toContain('once there is room, Velms writes those values again as it closes, and the record into the records file.');
    expect(text).not.toContain('sign in');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(fake.callsOf('force_exit')).toHaveLength(0);

    // Room again: the close's own try takes the record into the file, and nothing is asked.
    folder.failWrites = false;
    folder.freeMiB = 900;
    await closeWindow(fake);
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(JSON.parse(folder.files[RECORDS])).toEqual([lyra, vega]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('a spend still to be recorded, on a full disk', () => {
  it('is named at the close as a spend, not as a mint or transfer', async () => {
    const spend = {
      kind: 'spend', userId: 'ada', velmId: 'nova', name: 'Nova', txid: 'ab'.repeat(32), toAddress: 'bitcoincash:qdest', amount: 7000, memo: 'Coffee', approvedTxId: 'sp-1',
    };
    localStorage.setItem(UNFINISHED_BROADCASTS_KEY, JSON.stringify([spend]));
    const { fake } = await startSignedIn((folder) => {
      folder.files[RECORDS] = JSON.stringify([]);
      folder.failWrites = true;
      folder.freeMiB = 3;
    });
    // The sign-in's read of the records could not write the spend into the file.
    await waitFor(() => expect(useUnfinishedBroadcasts.getState().notInFile).toHaveLength(1));
    await closeWindow(fake);
    const dialog = await screen.findByRole('dialog', { name: 'Records Not Kept' });
    const text = within(dialog).getByRole('alert').textContent;
    expect(text).toContain(
      "One spend on the network, not yet entered in the wallet's history, is not in the records file, and the disk is too full for the page to keep it. If Velms closes now, the wallet no longer offers to record it.",
    );
    expect(text).not.toContain('mint or transfer');
    expect(fake.callsOf('force_exit')).toHaveLength(0);
  });
});

describe('a disk that fills during a run, with only web-storage writes', () => {
  it.each([
    ['found by the check during the run', true],
    ['found by the close itself', false],
  ])('%s: the close asks first, saying what may be lost', async (_, ticked) => {
    const interval = manualInterval();
    const { fake, folder } = await startSignedIn();
    expect(interval.periods()).toEqual([DISK_ROOM_CHECK_MS]);
    const checksAtSignIn = fake.callsOf('check_disk_room').length;
    interval.tick();
    await waitFor(() => expect(fake.callsOf('check_disk_room')).toHaveLength(checksAtSignIn + 1));
    expect(screen.queryByRole('alert', { name: 'The disk is full' })).toBeNull();

    // The page stores values as usual (the engine's storage says nothing when it cannot keep them).
    folder.freeMiB = 0;
    localStorage.setItem('stream_silence_timeout_ms', '4500');
    if (ticked) {
      interval.tick();
      const notice = await screen.findByRole('alert', { name: 'The disk is full' });
      expect(notice.textContent).toContain('what it stores now may be lost when it closes');
    }

    await closeWindow(fake);
    const dialog = await screen.findByRole('dialog', { name: 'Disk Full' });
    const text = within(dialog).getByRole('alert').textContent;
    expect(text).toContain('The disk is full: only 0 MB are free on the disk that holds its data, and it needs at least 32 MB there');
    expect(text).toContain(
      'What Velms stored in the page since the disk filled (settings, the velm order and other values) may not have been written: if it closes now, those values may be lost.',
    );
    expect(text).toContain(`Free at least 32 MB on the disk that holds ${DATA_FOLDER}`);
    expect(text).not.toContain('records file');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Disk Full' })).toBeNull());
    expect(fake.callsOf('force_exit')).toHaveLength(0);

    // Asked again, the user quits anyway.
    await closeWindow(fake);
    fireEvent.click(within(await screen.findByRole('dialog', { name: 'Disk Full' })).getByRole('button', { name: 'Quit anyway' }));
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
  });

  it('room freed before the close: nothing is asked, and the notice goes at the next check', async () => {
    const interval = manualInterval();
    const { fake, folder } = await startSignedIn();
    folder.freeMiB = 2;
    interval.tick();
    fireEvent.click(within(await screen.findByRole('alert', { name: 'The disk is full' })).getByRole('button', { name: 'Dismiss' }));
    // Dismissed, it stays away while the disk stays full.
    interval.tick();
    await waitFor(() => expect(fake.callsOf('check_disk_room').length).toBeGreaterThanOrEqual(3));
    expect(screen.queryByRole('alert', { name: 'The disk is full' })).toBeNull();
    folder.freeMiB = 500;
    await closeWindow(fake);
    await waitFor(() => expect(fake.callsOf('force_exit')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
