// "Restore from Local File" on the sign-in screen: a backup file, the wallet's signature, the
// backup's master password and a new one for this device; the restored account then fills the
// sign-in form.
import { useState } from 'react';
import { Dialog } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import { GlassInput } from '../../common/GlassInput';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { EMPTY_FILE_RESTORE, useKeptRestoreForms, type FileRestoreForm } from './keptRestoreForms';
import { LoginWalletBlock } from './LoginWalletBlock';
import { importCounts, newPasswordProblem, pickBackupFile, RESTORE_USER } from './restoreFlows';
import { useLoginSignature } from './walletSignature';
import { useSingleRun } from './useSingleRun';

export interface LoginRestoreProps {
  onClose: () => void;
  /** Fills the sign-in form with the restored account. */
  onRestored: (userId: string, password: string) => void;
}

export function LoginRestoreFile({ onClose, onRestored }: LoginRestoreProps) {
  // The chosen file and the typed passwords stay for the next opening of the dialog.
  const [form, setFormState] = useState<FileRestoreForm>(() => useKeptRestoreForms.getState().file);
  const [error, setError] = useState('');
  const [restoring, setRestoring] = useState(false);
  const signature = useLoginSignature((s) => s.signature);
  const single = useSingleRun();
  const setForm = (next: Partial<FileRestoreForm>) =>
    setFormState((f) => {
      const file = { ...f, ...next };
      useKeptRestoreForms.setState({ file });
      return file;
    });

  const browse = async () => {
    try {
      const file = await pickBackupFile('Select Account Backup');
      if (file) setForm({ file });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const restore = async () => {
    if (restoring || !form.file || !form.oldPassword || !form.password) return;
    const problem = newPasswordProblem(form.password, form.confirm);
    if (problem) return setError(problem);
    setRestoring(true);
    setError('');
    const { signature: walletSig, address } = useLoginSignature.getState();
    try {
      const reply = await command('import_account_backup', {
        userId: RESTORE_USER,
        importPath: form.file,
        importPassword: form.oldPassword,
        masterPassword: form.password,
        walletSig,
        walletAddress: address || null,
      });
      if (reply.success) {
        const password = form.password;
        window.alert(`Account restored successfully!\n\n${importCounts(reply)}\n\nPlease sign in with your master password.`);
        useKeptRestoreForms.setState({ file: EMPTY_FILE_RESTORE });
        useLoginSignature.getState().clear();
        if (reply.user_id) onRestored(reply.user_id, password);
        onClose();
      } else {
        setError(reply.error || 'Restore failed');
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRestoring(false);
    }
  };

  const cancel = () => {
    useLoginSignature.getState().clear();
    onClose();
  };
  const ready = !!form.file && !!form.oldPassword && !!form.password && !!form.confirm && !!signature && !restoring;

  return (
    <Dialog label="Restore from Local File" onClose={cancel} busy={restoring}>
      <div className="modal-card glass-card backup-dialog">
        <h3 className="modal-heading">Restore from Local File</h3>
        <p className="modal-text">
          Restore your entire account from a <code>.velm-backup</code> file. This will set up your account and import all Velms from the backup.
        </p>
        <label className="backup-label">Backup File</label>
        <div className="backup-file-row">
          <input className="glass-input" readOnly value={form.file || 'No file selected'} aria-label="Backup File" />
          <GlassButton size="sm" variant="secondary" disabled={restoring} onClick={() => void browse()}>
            Browse
          </GlassButton>
        </div>
        <LoginWalletBlock />
        <GlassInput
          label="Master Password (from original device)"
          type="password"
          placeholder="Master password you used to log in"
          value={form.oldPassword}
          onChange={(e) => setForm({ oldPassword: e.target.value })}
          disabled={restoring}
        />
        <GlassInput
          label="Master Password"
          type="password"
          placeholder="Master password for this device"
          value={form.password}
          onChange={(e) => setForm({ password: e.target.value })}
          disabled={restoring}
        />
        <GlassInput
          label="Confirm Master Password"
          type="password"
          placeholder="Confirm master password"
          value={form.confirm}
          onChange={(e) => setForm({ confirm: e.target.value })}
          disabled={restoring}
        />
        {error && (
          <p className="backup-error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={restoring} onClick={cancel}>
            Cancel
          </GlassButton>
          <GlassButton size="sm" disabled={!ready} onClick={() => void single(restore)}>
            {restoring ? 'Restoring...' : 'Restore Account'}
          </GlassButton>
        </div>
      </div>
    </Dialog>
  );
}
