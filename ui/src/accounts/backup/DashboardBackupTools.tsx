// The dashboard's backup buttons with their dialogs, and its automatic IPFS backups.
import { useState } from 'react';
import { Dialog } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import { backupAccountToFile, backupAccountToIpfs, useBackupActivity } from './accountBackup';
import { BACKUP_TOOL_LABELS } from './backupToolLabels';
import { DashboardRestoreDialog } from './DashboardRestoreDialog';
import { useAutoBackup } from './useAutoBackup';
import type { DashboardBackupToolsProps } from '../../shell/slotProps';
import './backup.css';

export default function DashboardBackupTools({ pinataConfigured }: DashboardBackupToolsProps) {
  useAutoBackup(pinataConfigured);
  const { syncing, backingUp, lastSync, ipfsDialogOpen } = useBackupActivity();
  const [fileOpen, setFileOpen] = useState(false);
  const [restoreOpen, setRestoreOpen] = useState(false);
  const ipfsTitle =
    pinataConfigured === false
      ? '⚠️ Pinata API key required — add in Settings → API Keys'
      : `Backup all Velms to IPFS${lastSync ? ` · Last: ${lastSync.toLocaleTimeString()}` : ''}`;

  return (
    <>
      <GlassButton
        variant="secondary"
        size="sm"
        title={ipfsTitle}
        disabled={syncing || pinataConfigured === false}
        onClick={() => useBackupActivity.setState({ ipfsDialogOpen: true })}
      >
        {syncing ? '☁ Syncing...' : BACKUP_TOOL_LABELS[0]}
      </GlassButton>
      <GlassButton variant="secondary" size="sm" title="Backup your entire account and all Velms to an encrypted file" onClick={() => setFileOpen(true)}>
        {BACKUP_TOOL_LABELS[1]}
      </GlassButton>
      <GlassButton variant="secondary" size="sm" title="Import Velms from a backup file — existing Velms won't be affected" onClick={() => setRestoreOpen(true)}>
        {BACKUP_TOOL_LABELS[2]}
      </GlassButton>
      {/* The dialogs are drawn over the whole window, not inside the toolbar. */}
      {ipfsDialogOpen && (
        <Dialog label="☁ IPFS Backup" onClose={() => useBackupActivity.setState({ ipfsDialogOpen: false })} busy={syncing}>
          <div className="modal-card glass-card backup-dialog">
            <h3 className="modal-heading">☁ IPFS Backup</h3>
            <p className="modal-text">Upload all Velms + account credentials to IPFS via Pinata. Each Velm gets its own folder. One CID to restore everything.</p>
            <p className="modal-text text-tertiary">Encrypted with your master password.</p>
            {syncing && <p className="modal-text">Uploading to IPFS...</p>}
            {lastSync && <p className="modal-text text-tertiary">Last sync: {lastSync.toLocaleString()}</p>}
            <div className="modal-actions">
              <GlassButton variant="ghost" size="sm" disabled={syncing} onClick={() => useBackupActivity.setState({ ipfsDialogOpen: false })}>
                Cancel
              </GlassButton>
              <GlassButton size="sm" disabled={syncing} onClick={() => void backupAccountToIpfs(false)}>
                {syncing ? 'Uploading...' : 'Backup Now'}
              </GlassButton>
            </div>
          </div>
        </Dialog>
      )}
      {fileOpen && (
        <Dialog label="Backup" onClose={() => setFileOpen(false)} busy={backingUp}>
          <div className="modal-card glass-card backup-dialog">
            <h3 className="modal-heading">Backup</h3>
            <p className="modal-text">
              Export your entire account (credentials + all Velms) to a portable <code>.velm-backup</code> file. Encrypted with your master password. Wallet signature required to restore.
            </p>
            <div className="modal-actions">
              <GlassButton variant="ghost" size="sm" disabled={backingUp} onClick={() => setFileOpen(false)}>
                Cancel
              </GlassButton>
              <GlassButton size="sm" disabled={backingUp} onClick={() => void backupAccountToFile().then((saved) => saved && setFileOpen(false))}>
                {backingUp ? 'Backing up...' : 'Create Backup'}
              </GlassButton>
            </div>
          </div>
        </Dialog>
      )}
      {restoreOpen && <DashboardRestoreDialog pinataConfigured={pinataConfigured} onClose={() => setRestoreOpen(false)} />}
    </>
  );
}
