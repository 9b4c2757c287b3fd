// "Restore from IPFS" on the sign-in screen: a backup found through the pinning account, a typed
// content id, or the velms a wallet scan finds; the restored account then fills the sign-in form.
import { useState } from 'react';
import { Dialog } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import { GlassInput } from '../../common/GlassInput';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { WalletVelmInfo } from '../../shell/generated/commands';
import type { LoginRestoreProps } from './LoginRestoreFile';
import { keepIpfsRestore, useKeptRestoreForms } from './keptRestoreForms';
import { LoginWalletBlock } from './LoginWalletBlock';
import { RestoreProgress, type RestoreProgressValue, type StepLabel } from './RestoreProgress';
import { BackupList } from './BackupList';
import {
  importCounts,
  importScannedVelms,
  newPasswordProblem,
  RESTORE_USER,
  scanWalletVelms,
} from './restoreFlows';
import { useLoginSignature } from './walletSignature';
import { usePinataBackups } from './usePinataBackups';
import { useSingleRun } from './useSingleRun';

type Tab = 'pinata' | 'cid' | 'scan';
const TABS: Array<[Tab, string]> = [
  ['pinata', 'Pinata Account'],
  ['cid', 'Enter CID'],
  ['scan', 'Scan Wallet'],
];

export const LOGIN_SCAN_STEPS: StepLabel[] = [
  { step: 'downloading', icon: '⬇️', label: (p) => `Downloading (${p.current}/${p.total})` },
  { step: 'done', icon: '✅', label: () => 'Done — sign in with your master password' },
];

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function LoginRestoreIpfs({ onClose, onRestored }: LoginRestoreProps) {
  const [tab, setTab] = useState<Tab>('pinata');
  // The key field, the typed passwords and the scan results stay between openings.
  const kept = useKeptRestoreForms.getState().ipfs;
  const [jwt, setJwtState] = useState(kept.jwt);
  const [cid, setCid] = useState('');
  const [sourceError, setSourceError] = useState('');
  const { backups, selected, setSelected, listing, list, clear: clearBackups } = usePinataBackups(setSourceError);
  const [restoreError, setRestoreError] = useState('');
  const [restoring, setRestoring] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [scanned, setScannedState] = useState<WalletVelmInfo[]>(kept.scanned);
  const [progress, setProgress] = useState<RestoreProgressValue | null>(null);
  const [pw, setPwState] = useState({ oldPassword: kept.oldPassword, password: kept.password, confirm: kept.confirm });
  const { signature, address } = useLoginSignature();
  const single = useSingleRun();

  const setJwt = (value: string) => {
    keepIpfsRestore({ jwt: value });
    setJwtState(value);
  };
  const setScanned = (value: WalletVelmInfo[]) => {
    keepIpfsRestore({ scanned: value });
    setScannedState(value);
  };
  const setPw = (next: Partial<typeof pw>) =>
    setPwState((p) => {
      const passwords = { ...p, ...next };
      keepIpfsRestore(passwords);
      return passwords;
    });

  const toImport = scanned.filter((v) => !v.already_imported);
  const theCid = tab === 'cid' ? cid.trim() : selected;
  const sourceChosen = tab === 'scan' ? scanned.length > 0 : !!theCid;

  const switchTab = (next: Tab) => {
    setTab(next);
    setSourceError('');
    if (next === 'scan') {
      setScanned([]);
      setProgress(null);
    }
  };

  const find = () => {
    if (!restoring) void list(jwt);
  };

  const scan = async () => {
    if (scanning) return;
    setScanning(true);
    setScanned([]);
    setSourceError('');
    try {
      const result = await scanWalletVelms(RESTORE_USER, address);
      if ('velms' in result) {
        setScanned(result.velms);
        if (result.velms.length === 0) setSourceError('No Velms found for this wallet address.');
      } else {
        setSourceError(result.error);
      }
    } catch (e) {
      setSourceError(errorText(e));
    } finally {
      setScanning(false);
    }
  };

  const clearAfterSuccess = () => {
    setJwt('');
    setCid('');
    clearBackups();
    setPw({ oldPassword: '', password: '', confirm: '' });
    useLoginSignature.getState().clear();
  };

  const restoreIpfs = async () => {
    if (restoring || !theCid || !pw.oldPassword || !pw.password) return;
    const problem = newPasswordProblem(pw.password, pw.confirm);
    if (problem) return setRestoreError(problem);
    setRestoring(true);
    setRestoreError('');
    try {
      const reply = await command('import_account_backup_ipfs', {
        userId: RESTORE_USER,
        ipfsCid: theCid,
        importPassword: pw.oldPassword,
        masterPassword: pw.password,
        walletSig: signature,
        walletAddress: address || null,
      });
      if (reply.success) {
        const password = pw.password;
        window.alert(`Account restored from IPFS!\n\n${importCounts(reply)}\n\nPlease sign in with your master password.`);
        clearAfterSuccess();
        if (reply.user_id) onRestored(reply.user_id, password);
        onClose();
      } else {
        setRestoreError(reply.error || 'IPFS restore failed');
      }
    } catch (e) {
      setRestoreError(errorText(e));
    } finally {
      setRestoring(false);
    }
  };

  const importFromWallet = async () => {
    if (restoring || toImport.length === 0 || !pw.password) return;
    const problem = newPasswordProblem(pw.password, pw.confirm);
    if (problem) return setRestoreError(problem);
    setRestoring(true);
    setRestoreError('');
    setProgress(null);
    try {
      const password = pw.password;
      const imported = await importScannedVelms(RESTORE_USER, password, toImport, (current, total) =>
        setProgress({ current, total, step: 'downloading' }),
      );
      if (imported.length > 0) {
        setProgress({ current: imported.length, total: toImport.length, step: 'done' });
        await sleep(1200);
        window.alert(`${imported.length} Velm(s) imported from wallet.\n\nPlease sign in with your master password.`);
        onRestored(RESTORE_USER, password);
        onClose();
      } else {
        setRestoreError('No new Velms were imported.');
      }
    } catch (e) {
      setRestoreError(errorText(e));
    } finally {
      setRestoring(false);
    }
  };

  const cancel = () => {
    setTab('pinata');
    useLoginSignature.getState().clear();
    onClose();
  };

  const canRestore =
    !restoring && !!signature && !!pw.password && !!pw.confirm && (tab === 'scan' ? toImport.length > 0 : !!pw.oldPassword);

  return (
    <Dialog label="Restore from IPFS" onClose={cancel} busy={restoring}>
      <div className="modal-card glass-card backup-dialog">
        <h3 className="modal-heading">Restore from IPFS</h3>
        <p className="modal-text">Find your backup via Pinata account or enter a CID directly.</p>
        <div className="backup-tabs" role="tablist">
          {TABS.map(([key, label]) => (
            <button key={key} type="button" role="tab" aria-selected={tab === key} className={`backup-tab${tab === key ? ' is-current' : ''}`} onClick={() => switchTab(key)}>
              {label}
            </button>
          ))}
        </div>
        {tab === 'pinata' && (
          <div className="backup-row">
            <GlassInput label="Pinata JWT API Key" type="password" placeholder="eyJhbGciOi..." value={jwt} onChange={(e) => setJwt(e.target.value)} disabled={listing || restoring} />
            <GlassButton size="sm" variant="secondary" disabled={!jwt.trim() || listing || restoring} onClick={find}>
              {listing ? '...' : 'Find'}
            </GlassButton>
          </div>
        )}
        {tab === 'cid' && <GlassInput label="IPFS CID" placeholder="Qm... or bafy..." value={cid} onChange={(e) => setCid(e.target.value)} disabled={restoring} />}
        {tab === 'scan' &&
          (signature ? (
            <div className="backup-scan">
              {scanning ? (
                <p>Scanning wallet for Velms...</p>
              ) : scanned.length === 0 ? (
                <GlassButton size="sm" variant="secondary" onClick={() => void scan()}>
                  🔍 Scan Wallet for Velms
                </GlassButton>
              ) : (
                <>
                  <p>Found {scanned.length} Velm(s)</p>
                  <ul className="backup-scan-list">
                    {scanned.map((v) => (
                      <li key={v.category_id}>
                        {v.velm_name} {v.already_imported && <span className="text-tertiary">(already imported)</span>}
                      </li>
                    ))}
                  </ul>
                </>
              )}
              {progress && <RestoreProgress progress={progress} steps={LOGIN_SCAN_STEPS} />}
            </div>
          ) : (
            <p className="text-tertiary">Connect your wallet below first, then scan.</p>
          ))}
        {sourceError && (
          <p className="backup-error" role="alert">
            {sourceError}
          </p>
        )}
        {tab === 'pinata' && backups.length > 0 && <BackupList backups={backups} selected={selected} onSelect={setSelected} localDate separator="•" label="Select Backup" />}
        <LoginWalletBlock />
        {sourceChosen && (
          <>
            {tab !== 'scan' && (
              <GlassInput
                label="Master Password (from original device)"
                type="password"
                placeholder="Master password you used to log in"
                value={pw.oldPassword}
                onChange={(e) => setPw({ oldPassword: e.target.value })}
                disabled={restoring}
              />
            )}
            <GlassInput label="New Master Password" type="password" placeholder="Master password for this device" value={pw.password} onChange={(e) => setPw({ password: e.target.value })} disabled={restoring} />
            <GlassInput label="Confirm Master Password" type="password" placeholder="Confirm master password" value={pw.confirm} onChange={(e) => setPw({ confirm: e.target.value })} disabled={restoring} />
          </>
        )}
        {restoreError && (
          <p className="backup-error" role="alert">
            {restoreError}
          </p>
        )}
        {restoring && tab !== 'scan' && <p className="text-tertiary">Downloading from IPFS and restoring...</p>}
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={restoring || listing} onClick={cancel}>
            Cancel
          </GlassButton>
          {(tab === 'scan' ? toImport.length > 0 : sourceChosen) && (
            <GlassButton size="sm" disabled={!canRestore} onClick={() => void single(tab === 'scan' ? importFromWallet : restoreIpfs)}>
              {restoring ? 'Restoring...' : tab === 'scan' ? 'Import from Wallet' : 'Restore Account'}
            </GlassButton>
          )}
        </div>
      </div>
    </Dialog>
  );
}
