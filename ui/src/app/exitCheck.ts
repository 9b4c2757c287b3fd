import type { DiskFullNotice } from '../shell/bridge';
import { command } from '../shell/commands';
import { checkDiskRoom, diskFoundFull } from '../shell/DiskRoomStore';
import { featureApi } from '../shell/featureApis';
import type { Velm } from '../shell/generated/commands';
import { isUnread } from '../shell/readers';
import { runningWrites } from '../common/runningWrites';
import { lostStorageKeys, storageSettled } from './storageRewrite';

/** Ends the program. The call never answers when it works; a failure goes to `failed` (else ignored). */
export function forceExit(failed: (error: unknown) => void = () => undefined): void {
  command('force_exit', {}).catch(failed);
}

/** Ends the program now, cutting off the backend calls still running. */
export function quitAnyway(): void {
  command('force_exit', { quitAnyway: true }).catch(() => undefined);
}

export { runningWrites } from '../common/runningWrites';
export { writeLabel } from '../common/writeLabel';

/** What a close now would lose: the records kept nowhere that lasts, and the page's storage on a full disk. */
export interface NotKept {
  /** How many unfinished mint or transfer records are kept nowhere that lasts. */
  records: number;
  /** How many records of spends on the network, still to be entered in a wallet's history, are kept nowhere that lasts. */
  spends?: number;
  /** The disk found full at the close (the page's storage may have lost what it was given since); null with room. */
  disk: DiskFullNotice | null;
  /** On a full disk, the storage keys whose value could not be kept until there is room: lost at the close. */
  lostValues?: string[];
  /** On a full disk, how many more such keys were lost whose names could not be kept either. */
  lostUnnamed?: number;
}

/**
 * How many unfinished broadcast records are kept nowhere that lasts (not in the records file, and
 * the page's storage refused them or sits on a full disk): they end with the page.
 */
export function unkeptRecords(): number {
  return (featureApi('unfinished-broadcasts')?.keptNowhere() ?? []).filter((r) => r.kind !== 'spend').length;
}

/** How many records of spends still to be recorded are kept nowhere that lasts. */
export function unkeptSpends(): number {
  return (featureApi('unfinished-broadcasts')?.keptNowhere() ?? []).filter((r) => r.kind === 'spend').length;
}

/** Whether any record is missing from the records file (kept in the page's storage or nowhere). */
const anyNotInFile = () => (featureApi('unfinished-broadcasts')?.useRecords.getState().notInFile.length ?? 0) > 0;

/**
 * The last step of every exit: while writes are running, `showRunning` gets their names (the
 * running-writes dialog waits for them or quits anyway); otherwise the program ends. With
 * `askNotKept`, the disk's room is asked first and the records file tried once more: when the disk
 * is full or records are kept nowhere, `askNotKept` gets what would be lost and the end waits for
 * the user.
 */
export async function exitWhenIdle(
  showRunning: (names: string[]) => void,
  failed?: (error: unknown) => void,
  askNotKept?: (what: NotKept) => void,
): Promise<void> {
  if (askNotKept) {
    // A full disk is told now, not only after a write failed: the page's storage says nothing.
    await checkDiskRoom();
    // With room again, what the page stored while the disk was full is written again before the end.
    await storageSettled();
    if (anyNotInFile()) await featureApi('unfinished-broadcasts')?.reload();
    const disk = diskFoundFull();
    const lost = disk ? await lostStorageKeys() : { keys: [], unnamed: 0 };
    const what: NotKept = { records: unkeptRecords(), spends: unkeptSpends(), disk, lostValues: lost.keys, lostUnnamed: lost.unnamed };
    if (what.records > 0 || (what.spends ?? 0) > 0 || what.disk) {
      askNotKept(what);
      return;
    }
  }
  const names = await runningWrites();
  if (names.length > 0) showRunning(names);
  else forceExit(failed);
}

/**
 * Asks velm by velm, in list order, whether a session is open, and stops at the first one; a
 * failing call counts as none. `checked` receives each answer (velms not asked stay absent).
 */
export async function findOpenSession(userId: string, velms: Velm[], checked: Record<string, boolean> = {}): Promise<boolean> {
  for (const velm of velms) {
    try {
      const reply = await command('check_sessions', { userId, velmId: velm.velm_id });
      // An answer that did not read may hide an open session: the exit dialog asks rather than
      // let it go unsaved.
      const open = reply?.has_session === true || isUnread(reply?.has_session);
      checked[velm.velm_id] = open;
      if (open) return true;
    } catch (error) {
      console.error('Failed to check sessions for velm:', velm.velm_id, error);
    }
  }
  return false;
}

export interface ExitCheckInputs {
  isLocked: boolean;
  /** The signed-in user's id; empty when nobody is signed in (only the running writes are looked at). */
  userId: string;
  velms: Velm[];
  openDialog: (sessionChecks: Record<string, boolean>) => void;
  showRunning: (names: string[]) => void;
  /** Asks whether to quit though the disk is full or records are kept nowhere; absent: not asked. */
  askUnkept?: (what: NotKept) => void;
}

/** Runs when the main window is asked to close or the shell asks the interface to exit. */
export async function exitCheck({ isLocked, userId, velms, openDialog, showRunning, askUnkept }: ExitCheckInputs): Promise<void> {
  if (isLocked || !userId) {
    await exitWhenIdle(showRunning, undefined, askUnkept);
    return;
  }
  const checked: Record<string, boolean> = {};
  if (await findOpenSession(userId, velms, checked)) openDialog(checked);
  else await exitWhenIdle(showRunning, undefined, askUnkept);
}
