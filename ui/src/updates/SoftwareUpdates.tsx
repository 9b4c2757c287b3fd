// "🔄 Software Updates": the update state lives with the settings tab (its checks start when the
// tab is created, open or closed), the section's body shows it.
import { createContext, useContext, useRef, type ReactNode } from 'react';
import { FOCUS_NEXT, useFocusKept } from '../common/focus';
import { GlassButton } from '../common/GlassButton';
import { MissedUpdates } from '../common/MissedUpdates';
import { writeLabels } from '../common/writeLabel';
import { useSoftwareUpdate, type SoftwareUpdate } from './useSoftwareUpdate';
import type { HeavyStatus } from './updateCalls';
import './softwareUpdates.css';

const UpdateContext = createContext<SoftwareUpdate | null>(null);

export function SoftwareUpdateState({ children }: { children?: ReactNode }) {
  const update = useSoftwareUpdate(true);
  return <UpdateContext.Provider value={update}>{children}</UpdateContext.Provider>;
}

function useUpdate(): SoftwareUpdate {
  const value = useContext(UpdateContext);
  if (!value) throw new Error('useUpdate must be used within SoftwareUpdateState');
  return value;
}

const HEAVY_LABELS: Record<HeavyStatus, string> = {
  idle: 'Downloading...',
  downloading: 'Downloading...',
  verifying: 'Verifying...',
  installing: 'Installing...',
  restarting: 'Restarting...',
};

export const INSTALLING_NOTE =
  'Replacing the installed files. If Velms is closed now, it first finishes or undoes the part being replaced, so it always starts again.';

/** What the installation or the restart waits for before it stops the backend. */
export function waitingNote(names: string[], heavyStatus: HeavyStatus): string {
  const before = heavyStatus === 'installing' ? 'installing the update' : 'restarting';
  return `Waiting for ${writeLabels(names)} to finish before ${before}. Nothing of the kind can be started meanwhile.`;
}

export function installLabel(isDownloading: boolean, isHeavy: boolean, heavyStatus: HeavyStatus): string {
  if (!isDownloading) return 'Install Now';
  return isHeavy ? HEAVY_LABELS[heavyStatus] : 'Downloading...';
}

function UpdatePanel({ u }: { u: SoftwareUpdate }) {
  const progress = u.downloadProgress;
  const showBar = u.isDownloading && !!progress && progress.total > 0;
  const fraction = showBar ? Math.min(1, progress.downloaded / progress.total) : 0;
  return (
    <div className="update-panel" data-update-panel>
      <div className="update-panel-row">
        <div>
          <div className="update-panel-title">Update Available!</div>
          <div className="update-panel-line">
            Version {u.updateStatus?.newVersion} is ready to install
            {u.updateSize ? ` (${u.updateSize} download)` : ''}
          </div>
        </div>
        <div className="update-panel-actions">
          <GlassButton variant="secondary" size="sm" disabled={u.isDownloading} onClick={u.dismissUpdate}>
            Later
          </GlassButton>
          <GlassButton size="sm" disabled={u.isDownloading} onClick={() => void u.installUpdate()}>
            {installLabel(u.isDownloading, u.isHeavy, u.heavyStatus)}
          </GlassButton>
        </div>
      </div>
      {u.isDownloading && u.waitingFor.length > 0 && (
        <p className="update-note" role="status" data-waiting-note>
          {waitingNote(u.waitingFor, u.heavyStatus)}
        </p>
      )}
      {u.isDownloading && u.isHeavy && u.heavyStatus === 'installing' && (
        <p className="update-note" data-install-note>
          {INSTALLING_NOTE}
        </p>
      )}
      {showBar && (
        <>
          <div className="update-progress" role="progressbar" aria-valuenow={Math.round(fraction * 100)} aria-valuemin={0} aria-valuemax={100}>
            <div className="update-progress-fill" style={{ width: `${fraction * 100}%` }} />
          </div>
          {u.isHeavy && <div className="update-progress-percent">{Math.round(fraction * 100)}%</div>}
        </>
      )}
      {u.isDownloading && u.missedUpdates !== undefined && <MissedUpdates count={u.missedUpdates} of="this update" />}
    </div>
  );
}

export function SoftwareUpdatesSection() {
  const u = useUpdate();
  const current = u.updateStatus?.currentVersion || 'Unknown';
  const checkFailed = !u.isChecking ? u.updateStatus?.checkFailed : undefined;
  // A check started (by "Check for Updates" or "Retry") takes both buttons away while it runs:
  // the focus then waits for the check's end on "Retry" when it failed again, else on "Check for
  // Updates".
  const body = useRef<HTMLDivElement>(null);
  useFocusKept(body, FOCUS_NEXT.updates);
  return (
    <div ref={body} className="update-body">
      <p className="text-secondary">Keep Velms up to date with the latest features and security fixes.</p>
      {u.updateProblem && (
        <p className="update-error" role="alert" data-update-problem>
          {u.updateProblem}
        </p>
      )}
      {u.updateAvailable && u.updateStatus && <UpdatePanel u={u} />}
      <div className="update-version-row">
        <div>
          <div className="update-version-label">Current Version</div>
          <div className="update-version" data-current-version>
            {current}
          </div>
        </div>
        <GlassButton
          variant="secondary"
          size="sm"
          className="update-check-button"
          disabled={u.isChecking || u.isDownloading}
          onClick={() => void u.checkForUpdates()}
        >
          {u.isChecking ? 'Checking...' : 'Check for Updates'}
        </GlassButton>
      </div>
      {checkFailed && (
        <div className="update-check-failed" data-check-failed>
          <p className="update-error">Could not check for updates: {checkFailed}</p>
          <GlassButton variant="secondary" size="sm" disabled={u.isDownloading} onClick={() => void u.checkForUpdates()}>
            Retry
          </GlassButton>
        </div>
      )}
      {u.error && <p className="update-error">Error: {u.error}</p>}
      {u.updateStatus && !u.updateStatus.available && !checkFailed && !u.error && !u.isChecking && (
        <p className="update-latest">✓ You're running the latest version</p>
      )}
    </div>
  );
}
