// The dialog in which the velm's introduction is composed, edited and sent.
import { useId } from 'react';
import { Dialog } from '../../common/Dialog';
import type { RegistryEntry } from './registry';

export interface IntroductionDialogProps {
  entry: RegistryEntry;
  message: string;
  aiGenerated: boolean;
  composing: boolean;
  loading: boolean;
  onChange(message: string): void;
  onCancel(): void;
  onSend(): void;
}

export function IntroductionDialog(p: IntroductionDialogProps) {
  const fieldId = useId();
  return (
    <Dialog className="rel-modal-backdrop" onClose={p.onCancel} busy={p.loading}>
      <div className="rel-modal" role="dialog" aria-modal="true" aria-label={`Send Introduction to ${p.entry.name}`}>
        <h3>Send Introduction to {p.entry.name}</h3>
        <label className="rel-modal-label" htmlFor={fieldId}>
          Introduction Message {p.aiGenerated && <span className="rel-badge is-success">AI Generated</span>}
        </label>
        {p.composing ? (
          <p className="rel-pulse">Your Velm is crafting a personalized introduction...</p>
        ) : (
          <textarea id={fieldId} rows={4} value={p.message} placeholder="Your Velm's introduction message..." onChange={(e) => p.onChange(e.target.value)} />
        )}
        {p.aiGenerated && !p.composing && <p className="rel-muted">You can edit this message before sending if you'd like.</p>}
        <div className="rel-modal-actions">
          <button type="button" className="rel-button" onClick={p.onCancel}>Cancel</button>
          <button type="button" className="rel-button is-primary" disabled={p.loading || p.composing || p.message.trim() === ''} onClick={p.onSend}>
            Send Introduction
          </button>
        </div>
      </div>
    </Dialog>
  );
}
