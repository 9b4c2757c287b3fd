import { useState } from 'react';
import { errorText } from '../shell/bridge';
import { Dialog } from '../common/Dialog';
import type { ExitDialogProps } from '../shell/slotProps';
import { anchorAtExit, anchorProgressText, discardAtExit, type AnchorProgress, type ExitFailure } from './exitSessions';
import './memory.css';

export type SaveConversationDialogProps = ExitDialogProps;

type Busy = 'anchor' | 'discard' | null;

/** The exit dialog: anchors or discards the open sessions, then hands back to the frame. */
export function SaveConversationDialog({ userId, password, velms, sessionChecks, onComplete, onCancel }: SaveConversationDialogProps) {
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const [failures, setFailures] = useState<ExitFailure[]>([]);
  const [progress, setProgress] = useState<AnchorProgress | null>(null);

  const anchor = async () => {
    setBusy('anchor');
    setError(null);
    try {
      const failed = await anchorAtExit({ userId, password, velms, sessionChecks, onProgress: setProgress });
      setProgress(null);
      if (failed.length === 0) onComplete();
      else {
        // Nothing is lost unasked: the user sees which sessions stay open and decides.
        setFailures(failed);
        setBusy(null);
      }
    } catch (e) {
      console.error('Failed to anchor sessions:', e);
      setProgress(null);
      setError(errorText(e));
      setBusy(null);
    }
  };

  const discard = async () => {
    setBusy('discard');
    setError(null);
    try {
      await discardAtExit({ userId, password, velms });
      onComplete();
    } catch (e) {
      console.error('Failed to discard sessions:', e);
      setError(errorText(e));
      setBusy(null);
    }
  };

  const disabled = busy !== null;
  return (
    <Dialog className="exit-overlay" label="SaveConversationDialog" onClose={onCancel} busy={disabled}>
      <div className="glass-card modal-card exit-card">
        <h2 className="modal-heading">Save Your Conversation?</h2>
        <p className="modal-text">
          You have active session blocks. Would you like to save them to permanent memory or discard them?
        </p>
        <div className="exit-choice">
          <h3 className="exit-choice-anchor">💾 Anchor (Save)</h3>
          <p>Saves session blocks to permanent memory. Your conversation history will be encrypted and stored on the blockchain.</p>
        </div>
        <div className="exit-choice">
          <h3 className="exit-choice-discard">🗑️ Discard</h3>
          <p>Deletes all session blocks. Your conversation will be lost permanently.</p>
        </div>
        {busy === 'anchor' && (
          <div className="exit-progress" role="status">
            <p>{progress ? anchorProgressText(progress) : 'Looking for open sessions...'}</p>
            {progress && (
              <div className="exit-progress-bar" aria-hidden="true">
                <div style={{ width: `${((progress.position - 1) / progress.total) * 100}%` }} />
              </div>
            )}
          </div>
        )}
        {error && <div className="exit-error" role="alert">{error}</div>}
        {failures.length > 0 ? (
          <>
            <div className="exit-error" role="alert">
              <p>These sessions could not be anchored and are still open:</p>
              <ul>
                {failures.map((f) => (
                  <li key={f.velmId}>
                    {f.name}: {f.error}
                  </li>
                ))}
              </ul>
            </div>
            <div className="modal-actions">
              <button type="button" className="glass-button glass-button-danger" onClick={onComplete}>
                Exit Anyway
              </button>
              <button type="button" className="glass-button glass-button-ghost" onClick={onCancel}>
                Stay
              </button>
            </div>
          </>
        ) : (
          <div className="modal-actions">
            <button type="button" className="glass-button exit-anchor" disabled={disabled} onClick={() => void anchor()}>
              {busy === 'anchor' ? 'Saving...' : 'Anchor'}
            </button>
            <button type="button" className="glass-button glass-button-danger" disabled={disabled} onClick={() => void discard()}>
              {busy === 'discard' ? 'Discarding...' : 'Discard'}
            </button>
            <button type="button" className="glass-button glass-button-ghost" disabled={disabled} onClick={onCancel}>
              Cancel
            </button>
          </div>
        )}
      </div>
    </Dialog>
  );
}
