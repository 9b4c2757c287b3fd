// A velm card's backup of its one velm to IPFS, with the wallet's signature when a wallet is open.
import { useState } from 'react';
import { Dialog } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { VelmIpfsBackupDialogProps } from '../../shell/slotProps';
import { BACKUP_SIGN_LABEL, walletMessages } from './walletSignature';
import './backup.css';
import { failureText } from '../../common/plainError';

async function velmSignature(): Promise<string> {
  try {
    const api = await walletMessages();
    const session = api.getSession();
    return session ? await api.signMessage(BACKUP_SIGN_LABEL, 'Velms is syncing your Velm to IPFS', session.topic) : '';
  } catch (error) {
    console.warn('[IPFS Backup] No wallet sig:', errorText(error));
    return '';
  }
}

export default function VelmIpfsBackupDialog({ velmId, velmName: name, onClose }: VelmIpfsBackupDialogProps) {
  const [uploading, setUploading] = useState(false);
  const backup = async () => {
    const { userId, password } = useAuthStore.getState();
    if (!userId || !password || uploading) return;
    setUploading(true);
    try {
      const walletSig = await velmSignature();
      const reply = await command('sync_velm_to_ipfs_backup', { userId, velmId, exportPassword: password, masterPassword: password, walletSig });
      if (reply?.success) {
        window.alert(`${name} backed up to IPFS!\n\nCID: ${reply.ipfs_cid ?? ''}`);
        onClose();
      } else {
        window.alert(failureText('IPFS backup failed', reply?.error));
      }
    } catch (error) {
      window.alert(failureText('IPFS backup failed', error));
    } finally {
      setUploading(false);
    }
  };
  // Drawn over the whole page, not inside the card (whose faces turn).
  return (
    <Dialog label={`Backup ${name} to IPFS`} onClose={onClose} busy={uploading}>
      <div className="modal-card glass-card backup-dialog">
        <h3 className="modal-heading">☁ Backup {name} to IPFS</h3>
        <p className="modal-text">Uploads this Velm to IPFS, encrypted with your master password.</p>
        <p className="modal-text text-tertiary">
          Stored as <code>velms/{name}_{velmId}.enc</code>
        </p>
        {uploading && <p className="modal-text">Uploading to IPFS...</p>}
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={uploading} onClick={onClose}>
            Cancel
          </GlassButton>
          <GlassButton size="sm" disabled={uploading} onClick={() => void backup()}>
            {uploading ? 'Uploading...' : 'Backup to IPFS'}
          </GlassButton>
        </div>
      </div>
    </Dialog>
  );
}
