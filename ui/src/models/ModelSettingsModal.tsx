import { Placeholder } from '../common/Placeholder';
import type { ModelSettingsDialogProps } from './slots';

/** Stand-in for a velm's model settings dialog. */
export function ModelSettingsModal({ isOpen, velmId, velmName, currentModel, onClose }: ModelSettingsDialogProps) {
  if (!isOpen) return null;
  return (
    <div className="modal-overlay" role="dialog" aria-label="ModelSettingsModal">
      <Placeholder name="ModelSettingsModal" inputs={{ velmId, velmName, currentModel }}>
        <div className="placeholder-actions">
          <button type="button" className="glass-button glass-button-ghost glass-button-sm" onClick={onClose}>
            Close
          </button>
        </div>
      </Placeholder>
    </div>
  );
}
