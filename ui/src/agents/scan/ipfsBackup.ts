// The account's backup on IPFS refreshed after velms came or went (an import from a wallet scan,
// a transfer), without a word to the user: a failure is only logged.
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';

export async function refreshIpfsBackup(userId: string, password: string, failureLog: string): Promise<void> {
  try {
    const reply = await command('export_account_backup_ipfs', { userId, exportPassword: password, masterPassword: password, walletSig: null });
    if (reply?.success === false) console.error(failureLog, reply.error ?? '');
  } catch (error) {
    console.error(failureLog, errorText(error));
  }
}
