import { command } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';
import type { CheckSessionsReply } from './replies';

/** Ends the program. The call never answers when it works; a failure is ignored. */
export function forceExit(): void {
  command('force_exit').catch(() => undefined);
}

/** Asks velm by velm, in list order, whether a session is open; a failing call counts as none. */
export async function findOpenSession(userId: string, velms: Velm[]): Promise<boolean> {
  for (const velm of velms) {
    try {
      const reply = (await command('check_sessions', { userId, velmId: velm.velm_id })) as CheckSessionsReply | null;
      if (reply?.has_session === true) return true;
    } catch (error) {
      console.error('Failed to check sessions for velm:', velm.velm_id, error);
    }
  }
  return false;
}

export interface ExitCheckInputs {
  isLocked: boolean;
  userId: string;
  velms: Velm[];
  openDialog: () => void;
}

/** Runs when the main window is asked to close or the shell asks the interface to exit. */
export async function exitCheck({ isLocked, userId, velms, openDialog }: ExitCheckInputs): Promise<void> {
  if (isLocked) {
    forceExit();
    return;
  }
  if (await findOpenSession(userId, velms)) openDialog();
  else forceExit();
}
