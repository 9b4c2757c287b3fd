// The calls of the restores and the listing, shared by the sign-in screen and the dashboard.
import { errorText, openDialog } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { ImportAccountBackupResponse, PinataBackup, WalletVelmInfo } from '../../shell/generated/commands';
import { unreadAsEmpty } from '../../shell/readers';

/** The user id restores run under before anybody is signed in. */
export const RESTORE_USER = '_restore';
export const BACKUP_FILTERS = [{ name: 'Velm Backup', extensions: ['velm-backup'] }];

/** Why the new master password cannot be taken (a mismatch first), or null. */
export function newPasswordProblem(password: string, confirm: string): string | null {
  if (password !== confirm) return 'Master passwords do not match.';
  if (password.length < 8) return 'Master password must be at least 8 characters.';
  return null;
}

export type { WalletVelmInfo } from '../../shell/generated/commands';

/** The backup's size in KB with one decimal. */
export function sizeKb(bytes: number): string {
  return (Number(bytes) / 1024).toFixed(1);
}

/** Asks for one backup file; null when cancelled. */
export async function pickBackupFile(title?: string): Promise<string | null> {
  const picked = await openDialog({ title, multiple: false, directory: false, filters: BACKUP_FILTERS });
  return typeof picked === 'string' ? picked : null;
}

/** The pinning account's backups; an empty list, a failed reply and a failed call give an error. */
export async function listPinataBackups(jwt: string): Promise<{ backups: PinataBackup[] } | { error: string }> {
  try {
    const reply = await command('list_account_backups_pinata', { userId: RESTORE_USER, pinataJwt: jwt.trim() });
    if (reply?.success && Array.isArray(reply.backups)) {
      if (reply.backups.length === 0) return { error: 'No Velms backups found in this Pinata account.' };
      return { backups: unreadAsEmpty<PinataBackup>(reply.backups) };
    }
    return { error: reply?.error || 'Failed to list backups' };
  } catch (error) {
    return { error: errorText(error) };
  }
}

/** The velms a wallet holds; a failed reply gives its error ("Scan failed" without one). */
export async function scanWalletVelms(userId: string, walletAddress: string): Promise<{ velms: WalletVelmInfo[] } | { error: string }> {
  const reply = await command('scan_wallet', { userId, walletAddress });
  if (reply?.success && Array.isArray(reply.velms)) return { velms: reply.velms };
  return { error: reply?.error || 'Scan failed' };
}

/**
 * Imports the scanned velms one at a time, in order, reporting each before its call; a velm whose
 * import fails is passed over. Gives the ids (or names) of those imported.
 */
export async function importScannedVelms(
  userId: string,
  password: string,
  velms: WalletVelmInfo[],
  progress: (current: number, total: number) => void,
): Promise<string[]> {
  const imported: string[] = [];
  for (let i = 0; i < velms.length; i++) {
    const v = velms[i];
    progress(i + 1, velms.length);
    try {
      const reply = await command('import_from_wallet', { userId, walletWif: '', categoryId: v.category_id, password });
      if (reply?.success) imported.push(reply.velm_id ?? v.velm_id ?? v.velm_name);
    } catch (error) {
      console.error(`Failed to import ${v.velm_name}:`, errorText(error));
    }
  }
  return imported;
}

/** "{n} Velm(s) imported, {m} skipped." of a restore's reply. */
export function importCounts(reply: ImportAccountBackupResponse): string {
  return `${reply.imported_count ?? 0} Velm(s) imported, ${reply.skipped_count ?? 0} skipped.`;
}
