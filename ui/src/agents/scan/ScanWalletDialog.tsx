// The dashboard's "Scan Wallet" dialog (its state and steps: useWalletScan).
import { GlassButton } from '../../common/GlassButton';
import { Dialog } from '../../common/Dialog';
import { useFeatureApi } from '../../shell/featureApis';
import type { WalletVelmInfo } from '../../shell/generated/commands';
import { Slot } from '../../shell/slots';
import type { ImportProgress, ImportStep, WalletScanState } from './useWalletScan';
import '../transfer/transfer.css';

const STEPS: Array<{ step: ImportStep; icon: string; line: (p: ImportProgress) => string }> = [
  { step: 'downloading', icon: '⬇️', line: (p) => `Downloading & decrypting from IPFS (${p.current}/${p.total})` },
  { step: 'uploading', icon: '☁️', line: () => 'Uploading to your Pinata backup...' },
  { step: 'done', icon: '✅', line: () => 'All done — Velm(s) ready' },
];

/** The bar's width: the whole when done, 80% while uploading, else the share of velms begun, up to 60%. */
export function progressPercent(p: ImportProgress): number {
  if (p.step === 'done') return 100;
  if (p.step === 'uploading') return 80;
  return Math.round((p.current / p.total) * 60);
}

function blockCount(v: WalletVelmInfo): string {
  const n = v.chain_length || 1;
  return `${n} block${n === 1 ? '' : 's'}`;
}

export function ImportProgressView({ progress }: { progress: ImportProgress }) {
  const at = STEPS.findIndex((s) => s.step === progress.step);
  return (
    <div className="scan-progress" role="status" aria-label="Import progress">
      <div className="scan-progress-bar">
        <div className="scan-progress-fill" style={{ width: `${progressPercent(progress)}%` }} />
      </div>
      <ul className="scan-progress-steps">
        {STEPS.map((s, i) => (
          <li key={s.step} className={i < at ? 'is-done' : i === at ? 'is-current' : 'is-later'}>
            {i < at ? '✓' : i === at ? s.icon : '○'} {s.line(progress)}
            {i === at && s.step !== 'done' && <span className="scan-pulse">...</span>}
          </li>
        ))}
      </ul>
      {progress.step === 'downloading' && <p className="scan-note text-tertiary">{progress.name}</p>}
    </div>
  );
}

export function ScannedVelmList({ results }: { results: WalletVelmInfo[] }) {
  const all = results.length > 0 && results.every((v) => v.already_imported);
  return (
    <div>
      <h4 className="modal-heading">
        Found {results.length} Velm(s) in wallet{all ? ' — all already imported' : ''}
      </h4>
      <ul className="scan-list">
        {results.map((v) => (
          <li key={v.velm_id} className={`scan-entry${v.already_imported ? ' is-imported' : ''}`} data-velm-id={v.velm_id}>
            <div>
              <div>
                {v.velm_name} {v.already_imported && <span className="text-tertiary">(already imported)</span>}
              </div>
              <div className="scan-entry-id font-mono text-tertiary">{v.velm_id}</div>
            </div>
            <span className="text-tertiary">{blockCount(v)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function ScanWalletDialog({ state }: { state: WalletScanState }) {
  const wallet = useFeatureApi('wallet-connection');
  const { scanning, importing, results, note, outcome, outcomeImported, progress } = state;
  // The outcome's first line counts the imported velms; the lines after it name the failures.
  const [outcomeHead, ...outcomeFailures] = (outcome ?? '').split('\n');
  const left = results.filter((v) => !v.already_imported).length;
  const canScan = wallet.connected && !!wallet.address && !scanning && results.length === 0 && !importing;

  return (
    <Dialog label="Scan Wallet" onClose={state.close} busy={importing}>
      <div className="modal-card glass-card transfer-card">
        <h3 className="modal-heading">Scan Wallet</h3>
        <p className="modal-text">
          Connect your wallet to scan for Velms and import them all at once. Your master password decrypts the data — no private key needed.
        </p>
        <section className="transfer-section">
          <h4>Connect Wallet</h4>
          <Slot name="wallet-connect-panel" />
        </section>
        {canScan && (
          <GlassButton size="sm" dialogFocus onClick={() => void state.scan(wallet.address ?? '')}>
            Scan for Velms
          </GlassButton>
        )}
        {scanning && (
          <p className="scan-note" role="status">
            Scanning wallet for Velms<span className="scan-pulse">...</span>
          </p>
        )}
        {note && <p className="scan-note text-secondary">{note}</p>}
        {results.length > 0 && <ScannedVelmList results={results} />}
        {progress && <ImportProgressView progress={progress} />}
        {outcome &&
          (outcomeImported > 0 ? (
            <>
              <p className="scan-note scan-outcome" role="status">
                ✅ {outcomeHead}
              </p>
              {outcomeFailures.length > 0 && (
                <p className="scan-failures" role="alert">
                  {outcomeFailures.join('\n')}
                </p>
              )}
            </>
          ) : (
            <p className="scan-failures" role="alert">
              {outcome}
            </p>
          ))}
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={importing} onClick={state.close}>
            {outcome ? 'Close' : 'Cancel'}
          </GlassButton>
          {results.length > 0 && (
            <GlassButton size="sm" disabled={importing || left === 0} onClick={() => void state.importAll()}>
              {importing ? 'Importing...' : left === 0 ? 'All Imported' : `Import (${left})`}
            </GlassButton>
          )}
        </div>
      </div>
    </Dialog>
  );
}
