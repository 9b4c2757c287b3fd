// "Restore from Backup" on the dashboard: velms added to the signed-in account from a backup
// file, an IPFS backup (the pinning account's list or a content id) or a wallet scan, each with
// the wallet's signature.
import { useState } from 'react';
import { Dialog } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import { GlassInput } from '../../common/GlassInput';
import { useAuthStore } from '../../shell/AuthStore';
import { useVelmStore } from '../../shell/VelmStore';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { BackupList } from './BackupList';
import { DashboardWalletBox } from './DashboardWalletBox';
import { RestoreProgress, type RestoreProgressValue, type StepLabel } from './RestoreProgress';
import type { WalletVelmInfo } from '../../shell/generated/commands';
import { importScannedVelms, pickBackupFile, scanWalletVelms } from './restoreFlows';
import { usePinataBackups } from './usePinataBackups';
import { useRestoreSteps } from './useRestoreSteps';
import { createWalletSignatureStore } from './walletSignature';
import { useSingleRun } from './useSingleRun';
import { failureText } from '../../common/plainError';

export const DASHBOARD_SCAN_STEPS: StepLabel[] = [
  { step: 'downloading', icon: '⬇️', label: (p) => `Downloading & decrypting (${p.current}/${p.total})` },
  { step: 'uploading', icon: '☁️', label: () => 'Uploading to your Pinata backup...' },
  { step: 'done', icon: '✅', label: () => 'All done' },
];

type Mode = 'jwt' | 'cid' | 'scan';
const MODES: Array<[Mode, string]> = [
  ['jwt', 'Pinata Account'],
  ['cid', 'Direct CID'],
  ['scan', 'Scan Wallet'],
];

export function fileName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export function blockCount(length: number | null | undefined): string {
  const n = length && length > 0 ? length : 1;
  return `${n} block${n === 1 ? '' : 's'}`;
}

export function DashboardRestoreDialog({ pinataConfigured, onClose }: { pinataConfigured: boolean | null; onClose: () => void }) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const masterPassword = useAuthStore((s) => s.password) ?? '';
  const [wallet] = useState(createWalletSignatureStore);
  const { signature, address } = wallet();
  const [source, setSource] = useState<'local' | 'ipfs'>('local');
  const [mode, setMode] = useState<Mode>('jwt');
  const [file, setFile] = useState('');
  const [password, setPassword] = useState('');
  const [jwt, setJwt] = useState('');
  const [cid, setCid] = useState('');
  const [listError, setListError] = useState('');
  const { backups, selected: chosen, setSelected: setChosen, listing, list: listBackups } = usePinataBackups(setListError);
  const [restoring, setRestoring] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState<WalletVelmInfo[]>([]);
  const [progress, setProgress] = useState<RestoreProgressValue | null>(null);
  const steps = useRestoreSteps(pinataConfigured);
  const single = useSingleRun();

  const toImport = scanned.filter((v) => !v.already_imported);
  const theCid = mode === 'cid' ? cid.trim() : chosen;
  const walletArgs = { walletSig: signature || null, walletAddress: signature ? address || null : null };

  const browse = async () => {
    try {
      const picked = await pickBackupFile();
      if (picked) setFile(picked);
    } catch (e) {
      window.alert(failureText('Restore failed', e));
    }
  };

  const restoreFile = async () => {
    if (!file) return window.alert('Please select a backup file');
    if (!password) return window.alert('Please enter the backup password');
    setRestoring(true);
    try {
      const reply = await command('import_account_backup', { userId, importPath: file, importPassword: password, masterPassword, ...walletArgs });
      if (reply.success) {
        const imported = reply.imported_count ?? 0;
        const skipped = reply.skipped_count ?? 0;
        window.alert(`Restore complete!\n\n${imported} Velm(s) imported${skipped > 0 ? `\n${skipped} already existed (skipped)` : ''}`);
        onClose();
        if (imported > 0) {
          window.dispatchEvent(new CustomEvent('velm-created'));
          useVelmStore.getState().reload();
        }
      } else {
        window.alert(failureText('Restore failed', reply.error));
      }
    } catch (e) {
      console.error('Restore failed:', errorText(e));
      window.alert(failureText('Restore failed', e));
    } finally {
      setRestoring(false);
    }
  };

  const restoreIpfs = async () => {
    if (!theCid || !password) return;
    setRestoring(true);
    try {
      const reply = await command('import_account_backup_ipfs', { userId, ipfsCid: theCid, importPassword: password, masterPassword, ...walletArgs });
      if (reply.success) {
        window.alert(`Restored from IPFS! ${reply.imported_count ?? 0} Velm(s) imported, ${reply.skipped_count ?? 0} skipped.`);
        onClose();
        if ((reply.imported_count ?? 0) > 0) useVelmStore.getState().reload();
      } else {
        window.alert(failureText('IPFS Restore failed', reply.error));
      }
    } catch (e) {
      window.alert(failureText('IPFS Restore error', e));
    } finally {
      setRestoring(false);
    }
  };

  const scan = async () => {
    setScanning(true);
    setScanned([]);
    try {
      const result = await scanWalletVelms(userId, address);
      if ('velms' in result) {
        setScanned(result.velms);
        if (result.velms.length === 0) window.alert('No Velms found for this wallet address.');
      } else {
        window.alert(failureText('Scan failed', result.error));
      }
    } catch (e) {
      window.alert(failureText('Scan failed', e));
    } finally {
      setScanning(false);
    }
  };

  const importFromWallet = async () => {
    if (toImport.length === 0 || !masterPassword) return;
    setRestoring(true);
    setProgress(null);
    try {
      const imported = await steps.importAll(userId, masterPassword, toImport, setProgress, importScannedVelms);
      if (imported > 0) onClose();
      else window.alert('No new Velms were imported.');
    } catch (e) {
      window.alert(failureText('Restore failed', e));
    } finally {
      setRestoring(false);
    }
  };

  const canRestoreIpfs = !restoring && !!signature && (mode === 'scan' ? toImport.length > 0 : !!password && !!theCid);
  const allImported = scanned.length > 0 && toImport.length === 0;

  return (
    <Dialog label="Restore from Backup" onClose={onClose} busy={restoring}>
      <div className="modal-card glass-card backup-dialog">
        <div className="backup-row backup-head">
          <h3 className="modal-heading">Restore from Backup</h3>
          <button type="button" className="velm-card-icon-button" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="backup-tabs" role="tablist">
          {(['local', 'ipfs'] as const).map((s) => (
            <button key={s} type="button" role="tab" aria-selected={source === s} className={`backup-tab${source === s ? ' is-current' : ''}`} onClick={() => setSource(s)}>
              {s === 'local' ? 'Local File' : 'IPFS'}
            </button>
          ))}
        </div>
        {source === 'local' ? (
          <>
            <p className="modal-text">
              Import Velms from a <code>.velm-backup</code> file into your account. Velms that already exist will be skipped.
            </p>
            <label className="backup-label">Backup File</label>
            <GlassButton size="sm" variant="secondary" onClick={() => void browse()}>
              {file ? fileName(file) : 'Choose .velm-backup file...'}
            </GlassButton>
            <GlassInput label="Master Password" type="password" placeholder="Master password used to encrypt the backup" value={password} onChange={(e) => setPassword(e.target.value)} />
            <DashboardWalletBox store={wallet} hint="Connect your wallet to prove ownership. Required for all restores." />
            <div className="modal-actions">
              <GlassButton variant="ghost" size="sm" disabled={restoring} onClick={onClose}>
                Cancel
              </GlassButton>
              <GlassButton size="sm" disabled={restoring || !file || !password || !signature} onClick={() => void single(restoreFile)}>
                {restoring ? 'Restoring...' : 'Restore'}
              </GlassButton>
            </div>
          </>
        ) : (
          <>
            <p className="modal-text">Restore Velms from an IPFS backup using your Pinata account or a direct CID.</p>
            <div className="backup-tabs" role="tablist">
              {MODES.map(([key, label]) => (
                <button
                  key={key}
                  type="button"
                  role="tab"
                  aria-selected={mode === key}
                  className={`backup-tab${mode === key ? ' is-current' : ''}`}
                  onClick={() => {
                    setMode(key);
                    if (key === 'scan') {
                      setScanned([]);
                      setProgress(null);
                    }
                  }}
                >
                  {label}
                </button>
              ))}
            </div>
            {mode === 'jwt' && (
              <>
                <div className="backup-row">
                  <GlassInput label="Pinata JWT" type="password" placeholder="eyJhbGciOi..." value={jwt} onChange={(e) => setJwt(e.target.value)} />
                  <GlassButton size="sm" variant="secondary" disabled={!jwt.trim() || listing} onClick={() => void listBackups(jwt)}>
                    {listing ? 'Listing...' : 'List Backups'}
                  </GlassButton>
                </div>
                {listError && (
                  <p className="backup-error" role="alert">
                    {listError}
                  </p>
                )}
                {backups.length > 0 && <BackupList backups={backups} selected={chosen} onSelect={setChosen} localDate={false} separator="·" />}
              </>
            )}
            {mode === 'cid' && <GlassInput label="IPFS CID" placeholder="Qm... or bafyb..." value={cid} onChange={(e) => setCid(e.target.value)} />}
            {mode === 'scan' &&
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
                      <p>
                        Found {scanned.length} Velm(s){allImported ? ' — all already imported' : ''}
                      </p>
                      <ul className="backup-scan-list">
                        {scanned.map((v) => (
                          <li key={v.category_id} className={v.already_imported ? 'text-tertiary' : ''}>
                            {v.velm_name} {v.already_imported && '(already imported)'} · {blockCount(v.chain_length)}
                          </li>
                        ))}
                      </ul>
                    </>
                  )}
                  {progress && <RestoreProgress progress={progress} steps={DASHBOARD_SCAN_STEPS} />}
                </div>
              ) : (
                <p className="text-tertiary">Connect your wallet using the section below, then scan.</p>
              ))}
            {mode !== 'scan' && (
              <GlassInput label="Master Password" type="password" placeholder="Master password used to encrypt the backup" value={password} onChange={(e) => setPassword(e.target.value)} />
            )}
            <DashboardWalletBox store={wallet} hint="Connect your wallet to authenticate backup access. Required for all restores." />
            <div className="modal-actions">
              <GlassButton variant="ghost" size="sm" disabled={restoring} onClick={onClose}>
                Cancel
              </GlassButton>
              <GlassButton size="sm" disabled={!canRestoreIpfs} onClick={() => void single(mode === 'scan' ? importFromWallet : restoreIpfs)}>
                {restoring ? 'Restoring...' : mode === 'scan' ? 'Import from Wallet' : 'Restore from IPFS'}
              </GlassButton>
            </div>
          </>
        )}
      </div>
    </Dialog>
  );
}
