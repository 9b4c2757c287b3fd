// The velm was deleted, or handed over by a finalized transfer, through this program: the backend
// answered that very command with success. The shell's record of approvals lets go of all of the
// velm's marks then (an approval still under way in a run that runs excepted); a failure leaves them
// standing, told in the log.
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';

export async function forgetVelmApprovals(userId: string, velmId: string): Promise<void> {
  try {
    await command('forget_velm_approvals', { userId, velmId });
  } catch (error) {
    console.error('[Approvals] Failed to let go of the marks of a velm deleted or handed over:', errorText(error));
  }
}
