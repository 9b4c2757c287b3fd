// The signed-in account's backups: to IPFS (by hand, after each anchoring, on an interval, after
// a transfer) and to a file. One backup at a time: a silent run that comes while another backup
// runs is skipped.
import { create } from 'zustand';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText, saveDialog } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { resolveFeatureApi } from '../../shell/featureApis';
import { mintInProgress } from '../../shell/mintActivity';
import { BACKUP_FILTERS } from './restoreFlows';
import { BACKUP_SIGN_LABEL, walletMessages } from './walletSignature';
import { failureText } from '../../common/plainError';

export interface BackupActivity {
  /** An IPFS backup run is going. */
  syncing: boolean;
  /** A file backup is going. */
  backingUp: boolean;
  /** When the last IPFS backup of this page succeeded. */
  lastSync: Date | null;
  ipfsDialogOpen: boolean;
}

export const useBackupActivity = create<BackupActivity>()(() => ({ syncing: false, backingUp: false, lastSync: null, ipfsDialogOpen: false }));

/** The wallet's signature over the backup label when a wallet session is open, else the empty text. */
async function backupSignature(prompt: string, warning: string): Promise<string> {
  try {
    const api = await walletMessages();
    const session = api.getSession();
    return session ? await api.signMessage(BACKUP_SIGN_LABEL, prompt, session.topic) : '';
  } catch (error) {
    console.warn(warning, errorText(error));
    return '';
  }
}

/**
 * Backs the whole account up to IPFS. Silent runs show nothing and are skipped while another
 * backup runs; a run by hand reports its outcome in a message box.
 */
export async function backupAccountToIpfs(silent: boolean): Promise<void> {
  const { userId, password } = useAuthStore.getState();
  if (!userId || !password) return;
  const activity = useBackupActivity.getState();
  if (activity.syncing || (silent && activity.backingUp)) return;
  useBackupActivity.setState({ syncing: true });
  try {
    const walletSig = await backupSignature('Velms is syncing your backup to IPFS', '[IPFS Backup] No wallet sig, using master-password-only backup:');
    const reply = await command('export_account_backup_ipfs', { userId, exportPassword: password, masterPassword: password, walletSig });
    if (reply?.success) {
      useBackupActivity.setState({ lastSync: new Date(), ipfsDialogOpen: false });
      if (!silent) {
        window.alert(
          `All Velms backed up to IPFS!\n\n${reply.velm_count ?? 0} Velm(s) uploaded.\nCID: ${reply.ipfs_cid ?? ''}\n\nYou can restore using your Pinata account or this CID.`,
        );
      }
    } else if (!silent) {
      window.alert(failureText('IPFS backup failed', reply?.error));
    }
  } catch (error) {
    if (!silent) window.alert(failureText('IPFS backup failed', error));
    else console.error('IPFS backup failed:', errorText(error));
  } finally {
    useBackupActivity.setState({ syncing: false });
  }
}

/** The backup file's name: the user id, or "velms", and "-backup.velm-backup". */
export function backupFileName(userId: string | null): string {
  return `${userId || 'velms'}-backup.velm-backup`;
}

/** Where the save dialog opens: the program's backups folder, else the data folder's, else the bare name. */
export async function defaultBackupPath(userId: string | null, dataDir: string | null): Promise<string> {
  const name = backupFileName(userId);
  try {
    return `${await command('get_bundle_dir')}/backups/${name}`;
  } catch {
    return dataDir ? `${dataDir}/backups/${name}` : name;
  }
}

/** Writes the account to a backup file the user chooses; true when the backup was saved. */
export async function backupAccountToFile(): Promise<boolean> {
  const { userId, password, dataDir } = useAuthStore.getState();
  if (!password || !userId || useBackupActivity.getState().backingUp) return false;
  const path = await saveDialog({ title: 'Save Account Backup', defaultPath: await defaultBackupPath(userId, dataDir), filters: BACKUP_FILTERS });
  if (!path) return false;
  useBackupActivity.setState({ backingUp: true });
  try {
    if (mintInProgress()) {
      console.warn('Cleanup before backup skipped: a mint is in progress');
    } else if (await resolveFeatureApi('unfinished-broadcasts').hasUnfinished(userId)) {
      // A broadcast mint's velm is one whose creation has not finished: the clean-up would remove it.
      console.warn('Cleanup before backup skipped: a broadcast mint or transfer is not finalized yet');
    } else {
      try {
        const cleaned = await command('cleanup_incomplete_velms', { userId, masterPassword: password });
        if (cleaned?.success && (cleaned.deleted_count ?? 0) > 0) console.log(`Cleaned up ${cleaned.deleted_count} incomplete velm directories`);
      } catch (error) {
        console.warn('Cleanup before backup failed (non-fatal):', errorText(error));
      }
    }
    const reply = await command('export_account_backup', {
      userId,
      exportPath: path,
      exportPassword: password,
      masterPassword: password,
      walletSig: null,
    });
    if (reply.success) {
      window.alert(`Account backup saved!\n\n${reply.velm_count ?? 0} Velm(s) exported to:\n${reply.file_path ?? path}`);
      return true;
    }
    window.alert(failureText('Backup failed', reply.error));
  } catch (error) {
    console.error('Backup failed:', errorText(error));
    window.alert(failureText('Backup failed', error));
  } finally {
    useBackupActivity.setState({ backingUp: false });
  }
  return false;
}

