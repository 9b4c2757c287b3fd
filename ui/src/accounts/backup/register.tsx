// The backups' place in the signed-in frame: the dashboard's backup buttons and dialogs, a velm
// card's IPFS backup, and the silent IPFS backup other screens may start. Loaded when first shown.
import { lazy, Suspense } from 'react';
import { GlassButton } from '../../common/GlassButton';
import { registerFeatureApi } from '../../shell/featureApis';
import { registerSlot } from '../../shell/slots';
import { BACKUP_TOOL_LABELS } from './backupToolLabels';
import type { DashboardBackupToolsProps, VelmIpfsBackupDialogProps } from '../../shell/slotProps';

const Tools = lazy(() => import('./DashboardBackupTools'));
const VelmBackup = lazy(() => import('./VelmIpfsBackupDialog'));

/** What other screens may ask of the account backups (useFeatureApi('account-backup')). */
export interface AccountBackupApi {
  /** One IPFS backup of the account; a silent one (after a transfer or a wallet import) shows nothing. */
  backupAccountToIpfs(silent: boolean): Promise<void>;
}

declare module '../../shell/featureApis' {
  interface FeatureApis {
    'account-backup': AccountBackupApi;
  }
}

registerFeatureApi('account-backup', {
  backupAccountToIpfs: (silent) => import('./accountBackup').then((m) => m.backupAccountToIpfs(silent)),
});
// While their code loads, the toolbar holds the buttons' places: nothing beside them moves.
function BackupToolsLoading() {
  return (
    <>
      {BACKUP_TOOL_LABELS.map((label) => (
        <GlassButton key={label} variant="secondary" size="sm" disabled>
          {label}
        </GlassButton>
      ))}
    </>
  );
}

registerSlot('dashboard-backup-tools', (props: DashboardBackupToolsProps) => (
  <Suspense fallback={<BackupToolsLoading />}>
    <Tools {...props} />
  </Suspense>
));
registerSlot('velm-ipfs-backup-dialog', (props: VelmIpfsBackupDialogProps) => (
  <Suspense fallback={null}>
    <VelmBackup {...props} />
  </Suspense>
));
