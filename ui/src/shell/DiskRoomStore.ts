// The room left on the disk that holds the program's data, asked of the shell again during a run:
// after a file write failed and at each sign-in. When it is too little the page shows the notice
// of a full disk (what the web engine or a file write stores now may not be kept); a later check
// that finds room again takes it away.
import { create } from 'zustand';
import { errorText, type DiskFullNotice } from './bridge';
import { command } from './commands';
import { registerStore } from './storeRegistry';

interface DiskRoomState {
  /** The disk found full during this run; null while there is room (or it was not asked). */
  notice: DiskFullNotice | null;
  /** The user has read the notice; a later check that finds the disk full shows it again. */
  dismiss(): void;
}

export const useDiskRoomStore = create<DiskRoomState>((set) => ({
  notice: null,
  dismiss: () => set({ notice: null }),
}));
registerStore(useDiskRoomStore, () => ({ notice: null }));

/** Asks the shell whether the data folder's disk still has room, and shows or clears the notice. */
export async function checkDiskRoom(): Promise<void> {
  try {
    const room = await command('check_disk_room');
    useDiskRoomStore.setState({ notice: room.full ? { folder: room.folder, freeMiB: room.freeMiB, neededMiB: room.neededMiB } : null });
  } catch (error) {
    // A check that cannot be made changes nothing, as at start.
    console.error('[Storage] Failed to check the free disk space:', errorText(error));
  }
}
