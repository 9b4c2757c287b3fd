// The room left on the disk that holds the program's data, asked of the shell again during a run:
// every DISK_ROOM_CHECK_MS while the page runs, after a file write failed, at each sign-in and when
// the main window is closed. The web engine's storage gives no sign of a full disk (setItem returns
// normally though nothing reaches the disk), so this check is what tells it. When the room is too
// little the page shows the notice of a full disk (what the web engine or a file write stores now
// may not be kept); a later check that finds room again takes it away.
import { create } from 'zustand';
import { errorText, type DiskFullNotice } from './bridge';
import { command } from './commands';
import { registerStore } from './storeRegistry';

/** How often the room is asked during a run (a statfs in the shell: cheap). */
export const DISK_ROOM_CHECK_MS = 45_000;

interface DiskRoomState {
  /** The disk as the last check found it: full (its sizes), or null while there is room (or it was not asked). */
  full: DiskFullNotice | null;
  /** The notice shown: the full disk, until the user dismisses it. */
  notice: DiskFullNotice | null;
  /** The user has read the notice: it stays away while the disk stays full, and comes back once the disk fills again. */
  dismissed: boolean;
  dismiss(): void;
}

export const useDiskRoomStore = create<DiskRoomState>((set) => ({
  full: null,
  notice: null,
  dismissed: false,
  dismiss: () => set({ notice: null, dismissed: true }),
}));
registerStore(useDiskRoomStore, () => ({ full: null, notice: null, dismissed: false }));

/** Asks the shell whether the data folder's disk still has room, and shows or clears the notice. */
export async function checkDiskRoom(): Promise<void> {
  try {
    const room = await command('check_disk_room');
    if (!room.full) {
      useDiskRoomStore.setState({ full: null, notice: null, dismissed: false });
      return;
    }
    const full = { folder: room.folder, freeMiB: room.freeMiB, neededMiB: room.neededMiB };
    useDiskRoomStore.setState((s) => ({ full, notice: s.dismissed ? null : full }));
  } catch (error) {
    // A check that cannot be made changes nothing, as at start.
    console.error('[Storage] Failed to check the free disk space:', errorText(error));
  }
}

/** The disk as the last check found it: its sizes when full, else null. */
export function diskFoundFull(): DiskFullNotice | null {
  return useDiskRoomStore.getState().full;
}

/** Runs a function at a fixed interval until the returned stop is called. */
export type Every = (ms: number, run: () => void) => () => void;

const realEvery: Every = (ms, run) => {
  const id = setInterval(run, ms);
  return () => clearInterval(id);
};
let every: Every = realEvery;

/** Puts another interval in place of the real one (a test's); none puts the real one back. */
export function setDiskRoomInterval(replacement?: Every): void {
  every = replacement ?? realEvery;
}

/** Asks the room every DISK_ROOM_CHECK_MS, one check at a time; returns the stop. */
export function watchDiskRoom(): () => void {
  let running = false;
  return every(DISK_ROOM_CHECK_MS, () => {
    if (running) return;
    running = true;
    void checkDiskRoom().finally(() => {
      running = false;
    });
  });
}
