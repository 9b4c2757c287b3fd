import { command } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';
import type { CheckSessionsReply } from './replies';

/** Ends the program. The call never answers when it works; a failure is ignored. */
export function forceExit(): void {
  command('force_exit').catch(() => undefined);
}

/**
 * Asks velm by velm, in list order, whether a session is open, and stops at the first one; a
 * failing call counts as none. `checked` receives each answer (velms not asked stay absent).
 */
export async function findOpenSession(userId: string, velms: Velm[], checked: Record<string, boolean> = {}): Promise<boolean> {
  for (const velm of velms) {
    try {
      const reply = (await command('check_sessions', { userId, velmId: velm.velm_id })) as CheckSessionsReply | null;
      const open = Boolean(reply?.has_session);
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
  userId: string;
  velms: Velm[];
  openDialog: (sessionChecks: Record<string, boolean>) => void;
}

/** Runs when the main window is asked to close or the shell asks the interface to exit. */
export async function exitCheck({ isLocked, userId, velms, openDialog }: ExitCheckInputs): Promise<void> {
  if (isLocked) {
    forceExit();
    return;
  }
  const checked: Record<string, boolean> = {};
  if (await findOpenSession(userId, velms, checked)) openDialog(checked);
  else forceExit();
}
